#!/usr/bin/env bash
# Builds every form of the product and runs every test: the Linux library,
# module and engine (debug preset), then the release Windows DLLs (what
# ships: optimized, stripped) for x64 and x86 under Wine. Installs what it
# needs first (apt-get, and npm for SQLite's amalgamation). Ends with
# "N passed, N failed".
#
# QUINTERA_SKIP_WINDOWS=1 runs the Linux part only; QUINTERA_JOBS sets the
# parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-ctest.sh

bash scripts/install-deps.sh
jobs=$QUINTERA_JOBS

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
run_ctest linux-debug --preset debug -j "$jobs"

if [ "${QUINTERA_SKIP_WINDOWS:-0}" != 1 ]; then
  sh scripts/install-windows-deps.sh
  for arch in x64 x86; do
    # The x86 build runs the side-by-side test with the x64 build's DLLs
    # and package too.
    peer=()
    [ "$arch" = x86 ] && peer=(-DQUINTERA_X64_BUILD_DIR="$PWD/build/win-x64-release")
    if cmake --preset "win-$arch-release" "${peer[@]}" >/dev/null &&
        cmake --build "build/win-$arch-release" -j "$jobs"; then
      run_ctest "windows-$arch" --preset "win-$arch-release" -j "$jobs"
    else
      echo "windows-$arch: BUILD FAILED"
      FAILED_RUNS="$FAILED_RUNS windows-$arch"
      TOTAL_FAILED=$((TOTAL_FAILED + 1))
    fi
  done
fi

print_totals
