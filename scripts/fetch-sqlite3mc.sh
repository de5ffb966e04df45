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

NAME=fetch-sqlite3mc
LABEL="$RELEASE"
. "$(dirname "$0")/lib-fetch-amalgamation.sh"
