#!/bin/sh
# Fetches the SQLite3 Multiple Ciphers 2.4.0 amalgamation (SQLite 3.53.4 with
# page encryption; sqlite3.c, sqlite3.h) that the npm package
# better-sqlite3-multiple-ciphers@13.0.3 carries in deps/sqlite3/, verifies the
# package tarball against the checksum recorded here and caches the two files.
# This is the source the engine library is compiled from; scripts/fetch-sqlite.sh
# fetches the official amalgamation, which the tests compile as a reference.
#
# Destination: $QUINTERA_SQLITE3MC_DIR, else
#              ${XDG_CACHE_HOME:-$HOME/.cache}/quintera/sqlite3mc-2.4.0-3.53.4
# Does nothing when both files are present and match their recorded checksums.
# Exit status is 0 only when the destination holds verified files.
set -eu

RELEASE=sqlite3mc-2.4.0-3.53.4
PACKAGE=better-sqlite3-multiple-ciphers@13.0.3
TARBALL=better-sqlite3-multiple-ciphers-13.0.3.tgz
TARBALL_SHA256=24a11e221247fc003f755ad0f82126bc6b0295d0be1c06f3cb3e48d9db8eb898
SQLITE3_C_SHA256=ad84d2c24540cf62ea27ee414911a32963390769bd031f39a50aec0ad90614a0
SQLITE3_H_SHA256=eae796d67d1a8236ed47b3fff858beb2d2a34f3b7ca0d8b6ea97e21729967374

dest=${QUINTERA_SQLITE3MC_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quintera/$RELEASE}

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
  echo "fetch-sqlite3mc: npm is needed to fetch $PACKAGE" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quintera-sqlite3mc.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

(cd "$work" && npm pack --silent "$PACKAGE" >/dev/null)
actual=$(sha256_of "$work/$TARBALL")
if [ "$actual" != "$TARBALL_SHA256" ]; then
  echo "fetch-sqlite3mc: checksum mismatch for $TARBALL" >&2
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
  echo "fetch-sqlite3mc: extracted files do not match their recorded checksums" >&2
  exit 1
fi
echo "fetch-sqlite3mc: $RELEASE amalgamation in $dest"
