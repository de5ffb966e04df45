#!/bin/sh
# Installs, with apt-get only, what the Linux build, its tests, its fuzzers
# and its benchmarks need. Idempotent: with everything present it touches
# nothing.
# The amalgamations of SQLite are fetched by scripts/fetch-sqlite3mc.sh (the
# engine's, with encryption) and scripts/fetch-sqlite.sh (the official one, the
# tests' reference), both through npm.
# lintian checks the Debian packages (tests/install/run.sh --deb);
# systemd-analyze (systemd) and man (man-db) check the node's unit there.
set -eu

# A script that ran this already exports QUINTERA_DEPS_CHECKED=1 for the
# scripts it runs in turn, so one run checks once.
if [ "${QUINTERA_DEPS_CHECKED:-0}" = 1 ]; then
  exit 0
fi

PACKAGES="cmake ninja-build g++ clang-format clang-tidy libgtest-dev libgmock-dev
libbenchmark-dev libsqlitecpp-dev nodejs npm python3 valgrind dpkg-dev pkgconf clang-14
lintian systemd man-db
libclang-rt-14-dev libdqlite-dev abigail-tools"

missing=""
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing="$missing $p"
done
# Node and npm may come from elsewhere than Debian; what matters is that
# they run.
if command -v npm >/dev/null 2>&1; then
  missing=$(echo "$missing" | tr ' ' '\n' | grep -v -x -e nodejs -e npm | tr '\n' ' ')
fi
missing=$(echo "$missing" | xargs)
if [ -z "$missing" ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing: $missing (run as root)" >&2
  exit 1
fi
echo "install-deps: installing $missing"
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
