#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix.
# The first run starts a persistent wineserver and brings the prefix up with every output sent to
# /dev/null: Wine's helper processes (services.exe, winedevice.exe, ...) then never hold the
# caller's pipes open, and each later run starts quickly.
set -u
: "${VC_WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix}"
export WINEPREFIX=$VC_WINEPREFIX
export WINEDEBUG=${VC_WINEDEBUG:--all}  # VC_WINEDEBUG: a test that reads a Wine trace channel
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
(
  flock 9
  # Exit status 0: a new persistent server was started (2: one is running already).
  # The first program run on a new server makes (or updates) the prefix and starts its one
  # services.exe; a second wineboot would start another with a service list of its own.
  if timeout 30 wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
