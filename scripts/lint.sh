#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy, every warning an error) over the C++ sources
# of src/ and sqlite3vb/, one process per file, QUINTERA_JOBS at a time
# (default: the number of processors). Reads the debug build's
# compile_commands.json, configuring the debug preset when it is missing.
# Exits non-zero when clang-tidy reports anything.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh
root=$(pwd)

tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
if [ -z "$tidy" ]; then
  echo "lint: run-clang-tidy not found (scripts/install-deps.sh installs clang-tidy)" >&2
  exit 1
fi
if [ ! -f build/debug/compile_commands.json ]; then
  cmake --preset debug >/dev/null
fi
# The sources of the build only; the SQLite amalgamation is not ours.
# The build's flags are GCC's; clang does not know some of them. Only the
# findings are shown, not each command or the count of suppressed warnings.
set +e
"$tidy" -p build/debug -j "$QUINTERA_JOBS" -quiet \
  -extra-arg=-Wno-unknown-warning-option \
  "^$root/src/.*\.cpp\$" "^$root/sqlite3vb/.*\.cpp\$" 2>&1 |
  grep -v -E '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|Suppressed [0-9]+ warnings|Use -header-filter)'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -eq 0 ]; then
  echo "lint: no findings"
else
  echo "lint: clang-tidy reported findings (above)"
fi
exit "$status"
