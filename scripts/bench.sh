#!/usr/bin/env bash
# Builds the release benchmarks and runs the statement-execution benchmark:
# W1-W3 through the object model against the raw SQLite C API (same SQLite
# build) and Python's sqlite3, medians of several runs, one table at the end.
# Arguments go to execute_bench, e.g. --reps 9, --only w1, --no-python,
# --dir FOLDER (where the database file goes; default: a temporary folder).
# QUINTERA_JOBS sets the build's jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh

cmake --preset release >/dev/null
# Only the benchmark and the engine library it loads: the rest of the tree
# has its own scripts.
cmake --build --preset release --target execute_bench -- -j "$QUINTERA_JOBS" >/dev/null

args=("$@")
if ! command -v python3 >/dev/null 2>&1; then
  echo "python3 not found: running without the Python column" >&2
  args+=(--no-python)
fi
exec build/release/bin/execute_bench "${args[@]}"
