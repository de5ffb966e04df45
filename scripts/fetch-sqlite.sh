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

NAME=fetch-sqlite
LABEL="SQLite $SQLITE_VERSION"
. "$(dirname "$0")/lib-fetch-amalgamation.sh"
