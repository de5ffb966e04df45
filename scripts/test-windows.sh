#!/usr/bin/env bash
# Cross-builds the Windows DLLs and tests for x64 and x86 with mingw-w64 and
# runs the tests under Wine, each build in its own prefix inside its build
# folder (build/win-x64-release, ...): the Windows part of scripts/test.sh,
# through the same loop (scripts/lib-windows.sh).
#
# Usage: scripts/test-windows.sh [x64-release|x86-release|x64|x86 ...]
# (default: the two release builds, what ships; x64 and x86 are the Debug
# presets)
# Installs missing dependencies first (scripts/install-windows-deps.sh;
# needs root only when something is missing). Prints each CTest summary and
# "N passed, N failed"; exits non-zero when any build or test fails.
# QUINTERA_JOBS sets the parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-ctest.sh
. scripts/lib-windows.sh

sh scripts/install-windows-deps.sh
if [ $# -eq 0 ]; then
  set -- x64-release x86-release
fi
run_windows "$@"
print_totals
