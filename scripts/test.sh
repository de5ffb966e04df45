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
export QUINTERA_DEPS_CHECKED=1  # for the scripts this one runs
jobs=$QUINTERA_JOBS

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
run_ctest linux-debug --preset debug -j "$jobs"

if [ "${QUINTERA_SKIP_WINDOWS:-0}" != 1 ]; then
  sh scripts/install-windows-deps.sh
  . scripts/lib-windows.sh
  run_windows x64-release x86-release
fi

print_totals
