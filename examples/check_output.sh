#!/usr/bin/env bash
# Runs an example program the way a user would and compares what it prints
# with the lines it is expected to print, for CTest.
#
#   check_output.sh EXPECTED SCRATCH PROGRAM [ARGS...]
#
# SCRATCH is emptied and given to the program, ending in "/", as its last
# argument (the folder for its database). Passes when the program exits 0
# and prints exactly the lines of EXPECTED.
set -u
expected=$1
scratch=$2
shift 2
rm -rf "$scratch"
mkdir -p "$scratch" || exit 1
"$@" "$scratch/" >"$scratch/output.txt" 2>&1
rc=$?
cat "$scratch/output.txt"
status=0
if ! diff -u "$expected" "$scratch/output.txt"; then
  echo "check_output: $(basename "$1") printed other lines than $(basename "$expected")"
  status=1
fi
if [ $rc -ne 0 ]; then
  echo "check_output: $(basename "$1") exited $rc"
  status=1
fi
exit $status
