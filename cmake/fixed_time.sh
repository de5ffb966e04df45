#!/bin/sh
# fixed_time.sh SOURCE_DIR COMMAND [ARG...]: runs COMMAND with the clock
# stopped at SOURCE_DATE_EPOCH (by default the time of the source tree's
# last commit), for tools that write the current time into their output
# and know no SOURCE_DATE_EPOCH (widl stamps the type library with it).
# Without faketime the command runs as it is.
set -eu
source_dir=$1
shift
if ! command -v faketime >/dev/null 2>&1; then
  exec "$@"
fi
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}
TZ=UTC exec faketime -f "$(TZ=UTC date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" "$@"
