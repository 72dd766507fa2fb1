#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix. The prefix is made on
# first use and a persistent wineserver is kept so each later run starts quickly.
set -u
: "${VC_WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix}"
export WINEPREFIX=$VC_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
  fi
  # The server must not inherit the lock descriptor, or it would hold the lock for good.
  wineserver -p </dev/null >/dev/null 2>&1 9>&- &
) 9>"$WINEPREFIX.lock"
exec wine "$@"
