#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix. The prefix is made on
# first use and a persistent wineserver is kept so each later run starts quickly.
set -u
: "${VC_WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix}"
export WINEPREFIX=$VC_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
(
  flock 9
  # "wineserver -p" answers 2 when this prefix's server already runs. When it starts a new
  # one, Wine's helper programs (services.exe, winedevice.exe, ...) are started here too, with
  # their output on /dev/null: started by the program's own run they would inherit the
  # caller's pipes and hold them open as long as the server lives. Neither the server nor the
  # helpers may inherit the lock descriptor, or they would hold the lock for good.
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
