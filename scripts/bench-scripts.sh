#!/usr/bin/env bash
# The script path through the COM adapter, under Wine: VBScript and JScript
# benchmarks run by cscript (bench/scripts/value_bench.*) that alternate the
# component's Value("name"), the same call on the bench's own do-nothing
# objects (bench/scripts/bench_objects.cpp, registered for the run) and
# Scripting.Dictionary's Item("name") within each round, a C++ probe of
# IDispatch::GetIDsOfNames and Invoke, and, as a second opinion, the floor
# of a script's call with the objects as named items
# (bench/scripts/script_floor.cpp: both script engines hosted in one
# process calling an object that does nothing); then W2 from a
# script (bench/command/w2.vbs: one command.ExecuteRows of 100k rows against
# the same array handed to the bench objects' RawRows, whose loop binds the
# same VARIANTs straight through the SQLite C API of the build's own SQLite,
# and against 100k db.Execute calls, ROUNDS rounds of all three) and, as a
# second opinion, the same INSERTs from a program of their own
# (bench/command/w2_raw.cpp). Uses the release DLL of one architecture
# (default x64), registered in that build's own Wine prefix; not run by
# CTest.
#
# Usage: scripts/bench-scripts.sh [x64|x86] [CALLS] [ROUNDS] [ROWS]
# (defaults: x64, 200000 calls per loop, 5 rounds, 100000 rows in the walk)
# QUINTERA_BENCH=values runs the first part only, QUINTERA_BENCH=w2 the
# second only (default: both).
# QUINTERA_JOBS sets the build's jobs (default: the number of processors).
# QUINTERA_DLL_DIR registers the Quintera.dll of another folder instead (an
# older build, for a before/after comparison in the same prefix).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh
arch=${1:-x64}
calls=${2:-200000}
rounds=${3:-5}
rows=${4:-100000}

preset=win-$arch-release
build=build/$preset
case $arch in
  x64) wine=wine64 winearch=win64 cxx=x86_64-w64-mingw32-g++ ;;
  x86) wine=wine winearch=win32 cxx=i686-w64-mingw32-g++ ;;
  *) echo "usage: $0 [x64|x86] [CALLS] [ROUNDS] [ROWS]" >&2; exit 2 ;;
esac
# The loader as the toolchain finds it: on the path, or in Wine's folder.
wine=$(command -v "$wine" || echo "/usr/lib/wine/$wine")

cmake --preset "$preset" >/dev/null
parts=${QUINTERA_BENCH:-all}
case $parts in
  all | values | w2) ;;
  *) echo "QUINTERA_BENCH must be values or w2, not '$parts'" >&2; exit 2 ;;
esac
cmake --build "$build" --target Quintera SQLite3VB -- -j "$QUINTERA_JOBS" >/dev/null
mkdir -p "$build/bench"
"$cxx" -O2 -std=c++20 -static -o "$build/bench/idispatch_probe.exe" \
  bench/scripts/idispatch_probe.cpp -lole32 -loleaut32 -luuid
"$cxx" -O2 -std=c++20 -static -o "$build/bench/script_floor.exe" \
  bench/scripts/script_floor.cpp -lole32 -loleaut32 -luuid
# The floors of W2 (w2_raw, the bench objects' RawRows) link the static
# SQLite the engine library is built from.
sqlite_dir=$(sed -n 's/^QUINTERA_SQLITE_ENGINE_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
"$cxx" -O2 -std=c++20 -static -shared -I"$sqlite_dir" -Ibench/command \
  -o "$build/bench/bench_objects.dll" \
  bench/scripts/bench_objects.cpp bench/scripts/bench_objects.def \
  "$build/sqlite3vb/libquintera_sqlite_engine.a" \
  -Wl,--kill-at -Wl,--enable-stdcall-fixup -lole32 -loleaut32 -luuid -ladvapi32
"$cxx" -O2 -std=c++20 -static -I"$sqlite_dir" -Ibench/command \
  -o "$build/bench/w2_raw.exe" \
  bench/command/w2_raw.cpp "$build/sqlite3vb/libquintera_sqlite_engine.a" \
  -loleaut32

prefix=$PWD/$build/wineprefix
run() {
  env WINEPREFIX="$prefix" WINEARCH=$winearch WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= "$wine" "$@"
}
# A Unix path as Wine shows it to Windows programs (drive Z: is the root).
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

scratch=$(mktemp -d)
out=$scratch/out.txt
trap 'rm -rf "$scratch"' EXIT
# Wine programs write to a file, not a pipe: a reader of the pipe would
# wait for the background processes the first Wine process starts.
dll_dir=${QUINTERA_DLL_DIR:-$build/bin}
if ! (cd "$dll_dir" && run regsvr32 /s Quintera.dll >"$out" 2>&1); then
  tr -d '\r' <"$out" >&2
  echo "regsvr32 /s Quintera.dll failed" >&2
  exit 1
fi
if ! (cd "$build/bench" && run regsvr32 /s bench_objects.dll >"$out" 2>&1); then
  tr -d '\r' <"$out" >&2
  echo "regsvr32 /s bench_objects.dll failed" >&2
  exit 1
fi
if [ "$parts" != w2 ]; then
  for script in value_bench.vbs value_bench.js; do
    echo "== $script ($arch, $calls calls per loop, $rounds rounds)"
    run cscript //nologo "$(winpath "$PWD/bench/scripts/$script")" \
      "$(winpath "$scratch")" "$calls" "$rounds" "$rows" >"$out" 2>&1
    tr -d '\r' <"$out"
  done
  echo "== idispatch_probe.exe ($arch)"
  run "$build/bench/idispatch_probe.exe" 1000000 "$(winpath "$scratch")" \
    >"$out" 2>&1
  tr -d '\r' <"$out"
  echo "== script_floor.exe ($arch, $calls calls per loop, $rounds rounds)"
  run "$build/bench/script_floor.exe" "$(winpath "$scratch")" "$calls" \
    "$rounds" >"$out" 2>&1
  tr -d '\r' <"$out"
fi
if [ "$parts" != values ]; then
  echo "== w2.vbs ($arch, $rounds rounds)"
  run cscript //nologo "$(winpath "$PWD/bench/command/w2.vbs")" \
    "$(winpath "$scratch")" "$rounds" >"$out" 2>&1
  tr -d '\r' <"$out"
  echo "== w2_raw.exe ($arch, the floor: SQLite's C API, $rounds rounds)"
  run "$build/bench/w2_raw.exe" "$(winpath "$scratch")" 100000 "$rounds" \
    >"$out" 2>&1
  tr -d '\r' <"$out"
fi
