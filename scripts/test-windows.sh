#!/bin/sh
# Cross-builds the Windows DLLs and tests for x64 and x86 with mingw-w64 and
# runs the tests under Wine, each build in its own prefix inside its build
# folder (build/win-x64-release, ...).
#
# Usage: scripts/test-windows.sh [x64-release|x86-release|x64|x86 ...]
# (default: the two release builds, what ships; x64 and x86 are the Debug
# presets)
# Installs missing dependencies first (scripts/install-windows-deps.sh;
# needs root only when something is missing). Prints each CTest summary and
# exits non-zero when any build or test fails. QUINTERA_JOBS sets the
# parallel jobs (default: the number of processors).
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
. scripts/lib-jobs.sh
archs=${*:-x64-release x86-release}

"$root/scripts/install-windows-deps.sh" || exit 1

status=0
summaries=""
for arch in $archs; do
  preset=win-$arch
  log="$root/build/$preset/ctest.log"
  echo "== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null ||
      ! cmake --build "$root/build/$preset" -j "$QUINTERA_JOBS"; then
    summaries="$summaries
$preset: BUILD FAILED"
    status=1
    continue
  fi
  echo "== $preset: ctest"
  ctest --preset "$preset" -j "$QUINTERA_JOBS" >"$log" 2>&1
  rc=$?
  [ "$rc" -eq 0 ] || status=1
  # Failures in full, then the summary lines.
  grep -E '\*\*\*|Failed|Not Run|Timeout' "$log" | grep -v '^ *Start' || true
  summary=$(grep -E 'tests passed|Total Test time' "$log")
  summaries="$summaries
$preset: $(echo "$summary" | tr '\n' ' ')"
done

echo
echo "== summaries$summaries"
exit $status
