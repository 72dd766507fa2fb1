#!/usr/bin/env bash
# The Windows tests' Wine prefix as a CTest fixture:
#   wine-prefix.sh start   brings up its persistent server and system services (tests/wine-run.sh)
#   wine-prefix.sh stop    ends its server and every program it still runs (wineserver -k)
# CTest runs "stop" after the last test that needs the prefix, also when tests failed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
: "${VC_WINEPREFIX:=$(cd "$here/.." && pwd)/build/windows/wineprefix}"
case "${1:-}" in
  start)
    exec "$here/wine-run.sh" cmd /c exit </dev/null ;;
  stop)
    [ -d "$VC_WINEPREFIX" ] || exit 0
    WINEPREFIX=$VC_WINEPREFIX timeout 60 wineserver -k </dev/null >/dev/null 2>&1
    # wineserver -k asks the server to end; wait until it has (status 1 is "no server running").
    WINEPREFIX=$VC_WINEPREFIX timeout 60 wineserver -w </dev/null >/dev/null 2>&1
    exit 0 ;;
  *)
    echo "usage: wine-prefix.sh start|stop" >&2
    exit 2 ;;
esac
