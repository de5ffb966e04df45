#!/usr/bin/env bash
# Rows the way scripts work, from VBScript under Wine (bench/command/rows.vbs):
# a CSV import through ExecuteValues against 7 Parameter writes and Execute
# per line, and a walk through Step and Column against hasNext and Value.
# Uses the release DLL of one architecture (default x64), registered in
# that build's own Wine prefix; prints each part's median per variant. Not
# run by CTest.
#
# Usage: scripts/bench-rows.sh [x64|x86] [LINES] [ROWS] [ROUNDS]
# (defaults: x64, 50000 lines, 100000 rows, 5 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh
arch=${1:-x64}
lines=${2:-50000}
rows=${3:-100000}
rounds=${4:-5}
preset=win-$arch-release
build=build/$preset
case $arch in
  x64) wine=wine64 winearch=win64 ;;
  x86) wine=wine winearch=win32 ;;
  *) echo "usage: $0 [x64|x86] [LINES] [ROWS] [ROUNDS]" >&2; exit 2 ;;
esac
wine=$(command -v "$wine" || echo "/usr/lib/wine/$wine")
cmake --preset "$preset" >/dev/null
cmake --build "$build" --target Quintera SQLite3VB -- -j "$QUINTERA_JOBS" >/dev/null
prefix=$PWD/$build/wineprefix
run() {
  env WINEPREFIX="$prefix" WINEARCH=$winearch WINEDEBUG=-all \
    WINEDLLOVERRIDES=mscoree,mshtml= "$wine" "$@"
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build/bin" && run regsvr32 /s Quintera.dll)
cp bench/command/rows.vbs "$scratch/"
out=$(cd "$scratch" && run cscript //nologo rows.vbs "Z:${scratch//\//\\}\\" \
  "$lines" "$rows" "$rounds" | tr -d '\r')
echo "$out" | grep -q '^END$' || { echo "$out"; echo "rows.vbs did not finish" >&2; exit 1; }
echo "$out" | awk -v lines="$lines" -v rows="$rows" '
  $1 == "import" || $1 == "walk" { key = $1 " " $2; t[key] = t[key] " " $4; n[key]++ }
  END {
    for (key in t) {
      m = split(substr(t[key], 2), v, " ")
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
      med = (m % 2) ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
      split(key, parts, " ")
      per = parts[1] == "import" ? lines : rows
      printf "%-28s median %7.0f ms over %d rounds (%.2f us a %s)\n", key, med, m, med * 1000 / per, parts[1] == "import" ? "line" : "row"
    }
  }' | sort
