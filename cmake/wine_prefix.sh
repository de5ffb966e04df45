#!/bin/sh
# wine_prefix.sh WINE...: makes the tests' Wine prefix ready. WINE is the
# command that runs a program in it (the build's CMAKE_CROSSCOMPILING_EMULATOR).
#
# wineboot --init creates the prefix, or brings one left half made up to
# date, and returns when it is complete; no other Wine process may start on
# the prefix before then (a program started while system32 is being filled
# fails to load kernel32.dll or crashes), which is why every test under Wine
# requires this fixture. Then Unix dot files are shown as ordinary files:
# Wine reports them as hidden unless ShowDotFiles is set, and a hidden file
# counts as missing to the existence test, while on Windows a file named
# ".db" is an ordinary file.
#
# Wine programs write to a file, not to CTest's pipe: the background
# processes the first Wine process starts inherit its handles and would
# hold the pipe open.
set -u
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
run() {
  if ! "$@" >"$log" 2>&1; then
    echo "wine_prefix.sh: failed ($?): $*"
    cat "$log"
    exit 1
  fi
}
run "$@" wineboot --init
run "$@" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f
echo "Wine prefix ready"
