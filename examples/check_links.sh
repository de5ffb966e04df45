#!/usr/bin/env bash
# Every relative link in the given Markdown files leads somewhere: the file
# exists, and a #fragment names a heading of the file it points into (as
# the usual Markdown renderers make anchors: lower case, punctuation
# dropped, spaces as hyphens). Links to web addresses are not followed.
# For CTest.
#
#   check_links.sh FILE.md...
set -u
status=0
checked=0

# The anchors of the headings of a Markdown file, one a line (headings
# inside code blocks are skipped).
anchors() {
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

for doc in "$@"; do
  dir=$(dirname "$doc")
  # Links outside code blocks and inline code.
  links=$(awk '/^```/ { code = !code; next } !code' "$doc" | sed 's/`[^`]*`//g' |
    grep -o '\](\([^)]*\))' | sed 's/^](\(.*\))$/\1/' | grep -v '^[a-z]*:' || true)
  for link in $links; do
    path=${link%%#*}
    fragment=
    [[ $link == *#* ]] && fragment=${link#*#}
    target=$doc
    [ -n "$path" ] && target=$dir/$path
    checked=$((checked + 1))
    if [ ! -e "$target" ]; then
      echo "FAIL $doc: $link: no such file"
      status=1
    elif [ -n "$fragment" ] && ! anchors "$target" | grep -qx -- "$fragment"; then
      echo "FAIL $doc: $link: no heading with that anchor"
      status=1
    fi
  done
done
echo "$checked links checked"
[ "$checked" -gt 0 ] || status=1
exit $status
