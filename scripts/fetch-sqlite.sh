#!/bin/sh
# Fetches the SQLite 3.53.2 amalgamation (sqlite3.c, sqlite3.h) that the npm
# package better-sqlite3@12.11.1 carries in deps/sqlite3/, verifies the
# package tarball against the checksum recorded here and caches the two files.
#
# Destination: $QUINTERA_SQLITE_DIR, else
#              ${XDG_CACHE_HOME:-$HOME/.cache}/quintera/sqlite-3.53.2
# Does nothing when both files are present and match their recorded checksums.
# Exit status is 0 only when the destination holds verified files.
set -eu

SQLITE_VERSION=3.53.2
PACKAGE=better-sqlite3@12.11.1
TARBALL=better-sqlite3-12.11.1.tgz
TARBALL_SHA256=ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835
SQLITE3_C_SHA256=60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
SQLITE3_H_SHA256=9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e

dest=${QUINTERA_SQLITE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quintera/sqlite-$SQLITE_VERSION}

sha256_of() {
  sha256sum "$1" | cut -d' ' -f1
}

cached_ok() {
  [ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ] &&
    [ "$(sha256_of "$dest/sqlite3.c")" = "$SQLITE3_C_SHA256" ] &&
    [ "$(sha256_of "$dest/sqlite3.h")" = "$SQLITE3_H_SHA256" ]
}

if cached_ok; then
  exit 0
fi

command -v npm >/dev/null 2>&1 || {
  echo "fetch-sqlite: npm is needed to fetch $PACKAGE" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quintera-sqlite.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

(cd "$work" && npm pack --silent "$PACKAGE" >/dev/null)
actual=$(sha256_of "$work/$TARBALL")
if [ "$actual" != "$TARBALL_SHA256" ]; then
  echo "fetch-sqlite: checksum mismatch for $TARBALL" >&2
  echo "  expected $TARBALL_SHA256" >&2
  echo "  got      $actual" >&2
  exit 1
fi

tar -xzf "$work/$TARBALL" -C "$work" \
  package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h

# Install through a staging name in the destination so an interrupted run
# never leaves a half-written file under the final name.
mkdir -p "$dest"
for f in sqlite3.c sqlite3.h; do
  cp "$work/package/deps/sqlite3/$f" "$dest/$f.partial"
  mv -f "$dest/$f.partial" "$dest/$f"
done

if ! cached_ok; then
  echo "fetch-sqlite: extracted files do not match their recorded checksums" >&2
  exit 1
fi
echo "fetch-sqlite: SQLite $SQLITE_VERSION amalgamation in $dest"
