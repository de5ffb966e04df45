#!/usr/bin/env bash
# Compares the ABI of libquintera.so with the stored baseline,
# tests/abi/libquintera.abi: the exported symbols and every type the
# installed headers reach (class layouts included), as abidw records them
# from the debug preset's build (which carries the debug information) with
# the installed headers as the public set. Any difference fails; the
# message says whether it is incompatible (then SOVERSION must change, see
# docs/versions.md) or an addition.
#   bash scripts/abi-check.sh           # check (what CI runs)
#   bash scripts/abi-check.sh --update  # rewrite the baseline from this tree
# Ends with "abi: N passed, N failed". QUINTERA_JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib-jobs.sh

baseline=tests/abi/libquintera.abi
update=0
[ "${1:-}" = --update ] && update=1

for tool in abidw abidiff; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not found: bash scripts/install-deps.sh installs abigail-tools" >&2
    echo "abi: 0 passed, 1 failed"
    exit 1
  fi
done

cmake --preset debug >/dev/null
# What the install rules copy (the library itself is what is compared).
cmake --build --preset debug -j "$QUINTERA_JOBS" \
  --target quintera Quintera SQLite3VB quintera-regsvr >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/quintera-abi.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The installed headers, exactly as the install rules lay them out.
cmake --install build/debug --prefix "$work/prefix" >/dev/null
library=$(find "$work/prefix" -name 'libquintera.so.*.*' | head -n 1)

# No paths or source locations in the record, so it is the same on any
# machine and in any folder.
abidw --headers-dir "$work/prefix/include" --drop-private-types \
  --no-show-locs --no-corpus-path --no-comp-dir-path \
  --out-file "$work/now.abi" "$library"

if [ "$update" -eq 1 ]; then
  cp "$work/now.abi" "$baseline"
  echo "abi: $baseline rewritten from $(basename "$library")"
  echo "abi: 1 passed, 0 failed"
  exit 0
fi

set +e
abidiff --no-show-locs "$baseline" "$work/now.abi" >"$work/report.txt"
status=$?
set -e
if [ "$status" -eq 0 ]; then
  echo "abi: $(basename "$library") matches $baseline"
  echo "abi: 1 passed, 0 failed"
  exit 0
fi
cat "$work/report.txt"
# abidiff's status is a bit set: 1 error, 2 usage, 4 a change, 8 an
# incompatible change.
if [ $((status & 3)) -ne 0 ]; then
  echo "abi: abidiff failed (status $status)"
elif [ $((status & 8)) -ne 0 ]; then
  echo "abi: INCOMPATIBLE change against $baseline: raise QUINTERA_SOVERSION" \
    "(docs/versions.md), then bash scripts/abi-check.sh --update"
else
  echo "abi: a change abidiff judges compatible (an addition) against $baseline:" \
    "if intended, bash scripts/abi-check.sh --update"
fi
echo "abi: 0 passed, 1 failed"
exit 1
