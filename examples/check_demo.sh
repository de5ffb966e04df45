#!/usr/bin/env bash
# check_demo.sh PROGRAM WORK: runs the road of a query as scripts/demo.sh
# does, in a folder given with a trailing slash and in a temporary folder,
# and checks what a user sees: every line of the table (header, rule and
# rows, CJK names among them) takes the same number of terminal columns
# (counted by Python's unicodedata, East Asian wide and full-width as two),
# the database's path has no doubled separator, and a temporary folder is
# said to be removed and is gone.
set -uo pipefail
program=$(realpath "$1") work=$2
rm -rf "$work"
mkdir -p "$work/kept"
status=0
kept=$("$program" "$work/kept/") || { echo "the demo failed on $work/kept/"; exit 1; }
echo "$kept"
if ! echo "$kept" | grep -qx "database: $work/kept/orders.db (handle [0-9]*)"; then
  echo "FAIL: the path printed is not $work/kept/orders.db"
  status=1
fi
widths=$(echo "$kept" | grep -E '^[^ ].* \| |^-+\+' | python3 -c '
import sys, unicodedata
def cols(line):
    n = 0
    for ch in line:
        if unicodedata.combining(ch) or ch in "\u200b\u200c\u200d\u200e\u200f":
            continue
        n += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return n
print(" ".join(str(cols(l.rstrip("\n"))) for l in sys.stdin))')
echo "table line widths: $widths"
if [ "$(echo "$widths" | tr ' ' '\n' | sort -u | wc -l)" -ne 1 ] ||
    [ "$(echo "$widths" | wc -w)" -lt 8 ]; then
  echo "FAIL: the table's lines differ in width"
  status=1
fi
temporary=$(cd "$work" && TMPDIR=$work "$program") || { echo "the demo failed in a temporary folder"; exit 1; }
folder=$(echo "$temporary" | sed -n 's/^removed the temporary folder //p')
if [ -z "$folder" ] || [ -e "$folder" ] ||
    ! echo "$temporary" | grep -q 'in a temporary folder, removed when the demo ends'; then
  echo "$temporary"
  echo "FAIL: the temporary folder is not announced as removed, or is still there"
  status=1
fi
[ "$status" -eq 0 ] && echo "demo output: aligned, one separator, temporary folder removed"
exit $status
