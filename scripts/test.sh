#!/usr/bin/env bash
# Builds every form of the product and runs every test: the Linux library,
# module and engine (debug preset), then the Windows DLLs for x64 and x86
# under Wine. Installs what it needs first (apt-get, and npm for SQLite's
# amalgamation). Ends with "N passed, N failed".
#
# QUINTERA_SKIP_WINDOWS=1 runs the Linux part only.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-ctest.sh

bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
run_ctest linux-debug --preset debug -j "$jobs"

if [ "${QUINTERA_SKIP_WINDOWS:-0}" != 1 ] && [ -f scripts/test-windows.sh ]; then
  # shellcheck source=/dev/null
  . scripts/test-windows.sh
fi

print_totals
