#!/usr/bin/env bash
# The main job: builds the library and runs the road of a query on a new
# database in a temporary folder, removed when the demo ends, or in FOLDER
# when given (created when missing, kept; running again on the same FOLDER
# starts its tables afresh). The table is aligned for a terminal (wide
# characters take two columns).
# Usage: scripts/demo.sh [FOLDER]    QUINTERA_JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh
echo "demo: checking the build dependencies (scripts/install-deps.sh)"
bash scripts/install-deps.sh
echo "demo: configuring the release build in build/release"
cmake --preset release >/dev/null
echo "demo: building road_of_a_query and the engine library ($QUINTERA_JOBS jobs;" \
  "the first build compiles SQLite, about a minute)"
cmake --build --preset release --target road_of_a_query -j "$QUINTERA_JOBS"
echo "demo: running build/release/bin/road_of_a_query $*"
echo
exec build/release/bin/road_of_a_query "$@"
