#!/usr/bin/env bash
# The main job: builds the library and runs the road of a query on a new
# database in a temporary folder (or in the folder given as $1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target road_of_a_query -j "$(nproc)" >/dev/null
exec build/release/bin/road_of_a_query "$@"
