#!/usr/bin/env bash
# Builds the release benchmarks and runs the statement-execution benchmark:
# W1 (at 10k, 100k, 1M and 4M rows), W2, W3, W4 (1 MiB texts) and W5 (wide
# tables) through the object model and W1 late-bound through the component
# module, against the raw SQLite C API (same SQLite build; a table with a
# header row, and a streaming loop) and Python's sqlite3: medians and paired
# ratios of several runs, instructions from one callgrind run per variant,
# one table of ratios and goals at the end (bench/README.md).
# Arguments go to execute_bench, e.g. --reps 9, --sizes 100000, --only w1,
# --no-python, --no-late, --no-instructions, --instructions-max N,
# --long-rows N, --wide-rows N, --wide-columns N,N,..., --dir FOLDER (where
# the database files go; default: a temporary folder).
# QUINTERA_JOBS sets the build's jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh

cmake --preset release >/dev/null
# Only the benchmark and the engine library it loads: the rest of the tree
# has its own scripts.
cmake --build --preset release --target execute_bench Quintera -- -j "$QUINTERA_JOBS" >/dev/null

args=("$@")
if ! command -v python3 >/dev/null 2>&1; then
  echo "python3 not found: running without the Python column" >&2
  args+=(--no-python)
fi
exec build/release/bin/execute_bench "${args[@]}"
