#!/bin/sh
# changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER [DATE]
# Writes the Debian changelog of PACKAGE (source name) on stdout from the
# project's CHANGELOG.md: one entry per dated section "## X.Y.Z - YYYY-MM-DD",
# newest first, each bullet an item. When VERSION has no dated section (a
# build between releases), the "Unreleased" items come first as VERSION,
# distribution UNRELEASED, dated DATE (seconds since 1970; default: now).
set -eu
changelog=$1 package=$2 version=$3 maintainer=$4
date=${5:-$(date +%s)}
awk -v package="$package" -v version="$version" -v maintainer="$maintainer" \
    -v now="$date" '
function rfc2822(d,   cmd, out) {
  cmd = "LC_ALL=C date -u -R -d " d
  cmd | getline out
  close(cmd)
  return out
}
function rfc2822_epoch(s,   cmd, out) {
  cmd = "LC_ALL=C date -u -R -d @" s
  cmd | getline out
  close(cmd)
  return out
}
function flush() {
  if (item != "") { items[n_items++] = item; item = "" }
}
function close_entry() {
  flush()
  if (entry_version == "") return
  if (printed) print ""
  printed = 1
  printf "%s (%s) %s; urgency=medium\n\n", package, entry_version, dist
  if (n_items == 0) print "  * No changes for users."
  for (i = 0; i < n_items; i++) {
    # Wrapped at 78 columns, continuation lines indented under the text.
    text = items[i]
    gsub(/`/, "", text)
    line = "  *"
    nwords = split(text, words, " ")
    for (w = 1; w <= nwords; w++) {
      if (length(line) + 1 + length(words[w]) > 78 && line != "  *" && line != "   ") {
        print line
        line = "   "
      }
      line = line " " words[w]
    }
    print line
  }
  printf "\n -- %s  %s\n", maintainer, when
  entry_version = ""
  n_items = 0
}
/^## / {
  if (uitem != "") { unreleased_items[n_unreleased++] = uitem; uitem = "" }
  close_entry()
  if ($0 ~ /^## Unreleased/) {
    unreleased = 1
    next
  }
  unreleased = 0
  v = $2
  gsub(/[][]/, "", v)
  if (match($0, /[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/)) {
    d = substr($0, RSTART, RLENGTH)
    if (!started && v != version) {
      # Between releases: the unreleased items as VERSION first.
      entry_version = version; dist = "UNRELEASED"; when = rfc2822_epoch(now)
      for (i = 0; i < n_unreleased; i++) items[n_items++] = unreleased_items[i]
      close_entry()
    }
    started = 1
    entry_version = v; dist = "unstable"; when = rfc2822(d)
  }
  next
}
/^### / { next }
/^- / {
  if (unreleased) {
    if (uitem != "") unreleased_items[n_unreleased++] = uitem
    uitem = substr($0, 3)
    next
  }
  flush()
  item = substr($0, 3)
  next
}
/^  +[^ ]/ {
  sub(/^ +/, "")
  if (unreleased) { if (uitem != "") uitem = uitem " " $0; next }
  if (item != "") item = item " " $0
  next
}
/^$/ {
  if (unreleased && uitem != "") { unreleased_items[n_unreleased++] = uitem; uitem = "" }
  next
}
END {
  close_entry()
  if (uitem != "") unreleased_items[n_unreleased++] = uitem
  if (!started) {
    entry_version = version; dist = "UNRELEASED"; when = rfc2822_epoch(now)
    for (i = 0; i < n_unreleased; i++) items[n_items++] = unreleased_items[i]
    close_entry()
  }
}' "$changelog"
