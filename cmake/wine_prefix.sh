#!/usr/bin/env bash
# The Wine session of a test run, for CTest's fixture wine_prefix:
#
#   wine_prefix.sh begin WINE...   makes the prefix ready, starts the session
#   wine_prefix.sh end WINE...     ends the session
#
# WINE is the command that runs a program in the tests' prefix (the build's
# CMAKE_CROSSCOMPILING_EMULATOR: env WINEPREFIX=... LOADER); the wineserver
# beside LOADER serves the session.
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
# The session: the first Wine process of a session starts the system
# processes (services.exe, explorer.exe, ...), which inherit its output
# handles and keep them until the session ends. Were that process a test,
# CTest would wait on its output for as long as the session lasts, and
# count that against its timeout. So the session is begun here, with the
# output going to a file, and kept for the run: the server outlives its last
# client by 60 s, and the fixture's cleanup ends it when the run is done.
set -u
mode=$1
shift
wine=("$@")
server=("${wine[@]:0:${#wine[@]}-1}" "$(dirname "${wine[-1]}")/wineserver")
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
run() {
  if ! "$@" </dev/null >"$log" 2>&1; then
    echo "wine_prefix.sh: failed ($?): $*"
    cat "$log"
    exit 1
  fi
}
case $mode in
  begin)
    run "${wine[@]}" wineboot --init
    run "${wine[@]}" reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f
    # The session that made the prefix ends (the registry is saved), and the
    # tests' session begins with its system processes.
    run "${server[@]}" -w
    run "${server[@]}" -p60
    run "${wine[@]}" reg query 'HKCU\Software\Wine' /v ShowDotFiles
    echo "Wine prefix ready, session begun"
    ;;
  end)
    # No server left is fine: the session may have ended by itself.
    "${server[@]}" -k </dev/null >/dev/null 2>&1
    echo "Wine session ended"
    ;;
  *)
    echo "usage: $0 begin|end WINE..." >&2
    exit 2
    ;;
esac
