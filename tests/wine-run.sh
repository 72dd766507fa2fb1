#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix.
# The first run starts a persistent wineserver and brings the prefix up with every output sent to
# /dev/null: Wine's helper processes (services.exe, winedevice.exe, ...) then never hold the
# caller's pipes open, and each later run starts quickly. It also waits until the prefix's
# system services run (those services.exe starts by itself, and the RPC service that programs
# start on demand): a system process started later, while a test holds a connection, would
# otherwise come up in the middle of the tests. tests/wine-prefix.sh ends the server.
set -u
: "${VC_WINEPREFIX:=$(cd "$(dirname "$0")/.." && pwd)/build/windows/wineprefix}"
export WINEPREFIX=$VC_WINEPREFIX
export WINEDEBUG=${VC_WINEDEBUG:--all}  # VC_WINEDEBUG: a test that reads a Wine trace channel
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$WINEPREFIX"

# The services that must run before any test: the prefix's automatic ones and RpcSs.
VC_WINE_SERVICES="PlugPlay Eventlog MountMgr nsiproxy RpcSs"

service_running() {
  wine sc query "$1" </dev/null 2>/dev/null 9>&- | grep -q 'STATE *: *4 '
}

(
  flock 9
  # Exit status 0: a new persistent server was started (2: one is running already).
  # The first program run on a new server makes (or updates) the prefix and starts its one
  # services.exe; a second wineboot would start another with a service list of its own.
  if timeout 30 wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
    wine sc start RpcSs </dev/null >/dev/null 2>&1 9>&-
    for service in $VC_WINE_SERVICES; do
      tries=0
      until service_running "$service"; do
        tries=$((tries + 1))
        if [ $tries -gt 120 ]; then
          echo "wine-run.sh: the prefix's service $service did not start within 60 s" \
               "(WINEPREFIX=$WINEPREFIX; end its server with 'wineserver -k' and run again)" >&2
          break
        fi
        sleep 0.5
      done
    done
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
