#!/bin/sh
# Installs, with apt-get only, what the Windows cross build and its Wine
# tests need: the mingw-w64 compilers and tools (windres, widl), Wine for
# 64-bit and 32-bit programs, Wine's IDL files and type libraries, and the
# GoogleTest source tree the cross build compiles, and msitools/wixl, which
# build the MSI packages (faketime gives them fixed times inside).
#
# Run as root. Idempotent: when the i386 architecture is enabled and every
# package is installed already, it changes nothing and touches no network.
# Waits for another apt/dpkg run to finish instead of failing on its lock.
set -eu

PACKAGES="cmake ninja-build googletest
mingw-w64 mingw-w64-tools msitools wixl faketime
wine wine64 wine32:i386 libwine-dev"

missing() {
  for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || echo "$p"
  done
}

need_arch=1
if dpkg --print-foreign-architectures | grep -qx i386; then
  need_arch=0
fi
todo=$(missing)

if [ "$need_arch" -eq 0 ] && [ -z "$todo" ]; then
  echo "install-windows-deps: everything is installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-windows-deps: missing:" $todo "(run as root)" >&2
  exit 1
fi

# apt-get fails at once on a held lock; another install may be running.
apt_busy() {
  if command -v fuser >/dev/null 2>&1 &&
      fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock \
        /var/lib/apt/lists/lock >/dev/null 2>&1; then
    return 0
  fi
  command -v pgrep >/dev/null 2>&1 &&
    { pgrep -x apt-get >/dev/null 2>&1 || pgrep -x dpkg >/dev/null 2>&1; }
}
wait_for_apt() {
  n=0
  while apt_busy; do
    [ "$n" -eq 0 ] && echo "install-windows-deps: waiting for another apt run"
    n=$((n + 1))
    [ "$n" -gt 1800 ] && { echo "install-windows-deps: apt still busy" >&2; exit 1; }
    sleep 2
  done
}

export DEBIAN_FRONTEND=noninteractive
wait_for_apt
if [ "$need_arch" -eq 1 ]; then
  dpkg --add-architecture i386
fi
apt-get -o DPkg::Lock::Timeout=3600 update
wait_for_apt
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=3600 install -y $PACKAGES

todo=$(missing)
if [ -n "$todo" ]; then
  echo "install-windows-deps: still missing:" $todo >&2
  exit 1
fi
echo "install-windows-deps: done"
