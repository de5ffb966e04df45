#!/usr/bin/env bash
# Every code block that a Markdown file marks with
#   <!-- snippet: PATH -->
# on the line before its opening fence must hold exactly the file PATH
# (relative to the repository root), so a copy in the docs cannot drift from
# the example that the tests run. For CTest.
#
#   check_snippets.sh ROOT FILE.md...
set -u
root=$1
shift
status=0
checked=0
for doc in "$@"; do
  while IFS= read -r path; do
    block=$(awk -v path="$path" '
      $0 == "<!-- snippet: " path " -->" { want = 1; next }
      want == 1 && /^```/ { want = 2; next }
      want == 2 && /^```/ { exit }
      want == 2 { print }
    ' "$doc")
    if [ "$block" == "$(cat "$root/$path")" ]; then
      echo "ok   $doc: $path"
      checked=$((checked + 1))
    else
      echo "FAIL $doc: the block marked $path differs from the file:"
      diff <(printf '%s\n' "$block") "$root/$path"
      status=1
    fi
  done < <(sed -n 's/^<!-- snippet: \(.*\) -->$/\1/p' "$doc")
done
if [ "$checked" -eq 0 ] && [ "$status" -eq 0 ]; then
  echo "no snippet marker found"
  status=1
fi
exit $status
