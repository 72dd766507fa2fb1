#!/usr/bin/env bash
# Quick start on one Linux machine: the project's report receiver, the device simulator (a code
# scanner and an IR thermometer on pseudo-terminals, a document reader behind the simulated HID
# library) and the quick start's build of the service in terminal mode with a generated config
# wired to them. The simulator's demo runs once: a valid code, an invalid code, a measurement, a
# passport. Ctrl+C stops everything this script started. With --server the service posts to
# that server instead of the receiver.
#
# On a terminal the simulator then takes typed commands (a code, 't 24.5 33.1 36.6', 'doc td1',
# 'unplug', 'plug', 'demo', 'help'). Without a terminal (CI) the script stops once the demo's
# results are in or after --duration seconds, and exits 0 only when they all were seen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<EOF
Usage: scripts/run.sh [options]
  --port N        port of the report receiver on 127.0.0.1 (default 8080; 0 picks a free one)
  --server URL    post to your own server at URL (written as serverURL in config.ini) instead
                  of the receiver; its certificate is verified (checkCertificate = true)
  --insecure      with --server https://...: do not verify the certificate
  --client-id ID  the clientID the reports carry (default quickstart)
  --duration S    stop after S seconds (default: on a terminal never, else 60 at most)
  --desko         a USB document reader attached to this machine instead of the simulated one
                  (the product build of the service, with the system's hidapi)
  --state DIR     folder for the generated config, links, socket and logs (default build/quickstart)
  --bin DIR       use the service program in DIR (valdorin-client-service-quickstart, or
                  valdorin-client-service with --desko); skips set-up and build
  -h, --help      this text
EOF
}

# A value for config.ini in back-quotes, which keep '#' and ';' as they are; refused when the
# quoting cannot hold it.
ini_value() { # what value
  case "$2" in
    *'`'*|*$'\n'*|*$'\r'*|*'%('*)
      echo "run.sh: $1 must not contain a back-quote, a line break or '%(': $2" >&2
      return 2 ;;
  esac
  printf '`%s`' "$2"
}

port=8080
server=""
insecure=false
client_id=quickstart
duration=""
desko=false
state="$root/build/quickstart"
bin=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=${2:?--port needs a number}; shift 2 ;;
    --server) server=${2:?--server needs a URL}; shift 2 ;;
    --insecure) insecure=true; shift ;;
    --client-id) client_id=${2?--client-id needs an id}; shift 2 ;;
    --duration) duration=${2:?--duration needs seconds}; shift 2 ;;
    --desko) desko=true; shift ;;
    --state) state=${2:?--state needs a folder}; shift 2 ;;
    --bin) bin=${2:?--bin needs a folder}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

case "$server" in
  ""|http://?*|https://?*) ;;
  *) echo "run.sh: --server needs an http:// or https:// URL, not '$server'" >&2; exit 2 ;;
esac
if $insecure && [[ "$server" != https://* ]]; then
  echo "run.sh: --insecure goes with --server https://... (it turns off the certificate check)" >&2
  exit 2
fi
check_certificate=true
$insecure && check_certificate=false
client_value=$(ini_value --client-id "$client_id") || exit 2
server_value=""
if [ -n "$server" ]; then server_value=$(ini_value --server "$server") || exit 2; fi

interactive=false
[ -t 0 ] && interactive=true
if [ -z "$duration" ] && ! $interactive; then duration=60; fi

# The quick start's build reads its documents from the simulator; --desko takes the product
# build, which reads a real reader through the system's hidapi.
program=valdorin-client-service-quickstart
$desko && program=valdorin-client-service
if [ -z "$bin" ]; then
  echo "== checking the machine's packages (scripts/setup.sh)"
  "$root/scripts/setup.sh" --linux-only >/dev/null
  echo "== building the service (build/linux, $program)"
  (cd "$root" && cmake --preset linux >/dev/null && cmake --build build/linux --target "$program" >/dev/null)
  bin="$root/build/linux/bin"
fi
service="$bin/$program"
[ -x "$service" ] || { echo "run.sh: $service not found; build it first (cmake --preset linux)" >&2; exit 1; }

mkdir -p "$state"
state=$(cd "$state" && pwd)
scanner_value=$(ini_value --state "$state/scanner") || exit 2
thermometer_value=$(ini_value --state "$state/thermometer") || exit 2
rm -f "$state/port" "$state/reports.jsonl" "$state/service.log" "$state/service.out" "$state/simulator.log"

receiver_pid="" simulator_pid="" service_pid=""
stopped=false
stop_all() { # stops what this script started, the service first
  $stopped && return
  stopped=true
  local pids=""
  for pid in $service_pid $simulator_pid $receiver_pid; do
    kill -TERM "$pid" 2>/dev/null && pids="$pids $pid"
  done
  for _ in $(seq 50); do
    local alive=""
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive="$alive $pid"; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

# Labels each line with its source; with a file, keeps a copy there too. The filters ignore
# Ctrl+C, so they pass on what the programs write while they stop.
label() { trap '' INT; sed -u "s/^/$1 | /"; }
keep_and_label() { trap '' INT; tee "$1" | label "$2"; }

# Receiver first, so the service's first health report finds it; none with --server.
if [ -z "$server" ]; then
  python3 "$root/tools/receiver/receiver.py" --port "$port" --port-file "$state/port" \
    --log "$state/reports.jsonl" </dev/null > >(label "receiver ") 2>&1 &
  receiver_pid=$!
  for _ in $(seq 100); do
    [ -s "$state/port" ] && break
    kill -0 "$receiver_pid" 2>/dev/null || { wait "$receiver_pid" || true; exit 1; }
    sleep 0.1
  done
  [ -s "$state/port" ] || { echo "run.sh: the receiver did not start" >&2; exit 1; }
  port=$(cat "$state/port")
  server_value="http://127.0.0.1:$port"
fi

# The simulator next, so its ports and the reader's socket exist when the service opens them.
sim_args=(--scanner-link "$state/scanner" --thermometer-link "$state/thermometer" --demo)
$desko || sim_args+=(--reader-socket "$state/reader.sock")
if $interactive; then
  python3 "$root/tools/simulator/simulator.py" "${sim_args[@]}" <&0 \
    > >(keep_and_label "$state/simulator.log" "simulator") 2>&1 &
else
  python3 "$root/tools/simulator/simulator.py" "${sim_args[@]}" --no-stdin </dev/null \
    > >(keep_and_label "$state/simulator.log" "simulator") 2>&1 &
fi
simulator_pid=$!
for _ in $(seq 100); do
  [ -L "$state/scanner" ] && [ -L "$state/thermometer" ] && { $desko || [ -S "$state/reader.sock" ]; } && break
  kill -0 "$simulator_pid" 2>/dev/null || { echo "run.sh: the simulator ended at start" >&2; exit 1; }
  sleep 0.1
done

if [ -n "$server" ]; then target="the server $server"; else target="the report receiver"; fi
cat > "$state/config.ini" <<EOF
; Generated by scripts/run.sh for the quick start: $target and the simulated devices.
[global]
serverURL = $server_value
clientID = $client_value
checkCertificate = $check_certificate

[desko]
enabled = true

[codeReader]
enabled = true
port = $scanner_value

[irtemp]
enabled = true
port = $thermometer_value
EOF

# VC_HIDSIM_SOCKET tells the quick start's simulated HID library where the simulator's reader
# is; the product build does not look at it.
VC_HIDSIM_SOCKET="$state/reader.sock" "$service" -config "$state/config.ini" </dev/null \
  > >(keep_and_label "$state/service.out" "service  ") \
  2> >(keep_and_label "$state/service.log" "service  " >&2) &
service_pid=$!

if [ -n "$server" ]; then
  echo "run.sh: posting to $server as clientID '$client_id', config $state/config.ini; Ctrl+C stops everything"
else
  echo "run.sh: receiver on http://127.0.0.1:$port, config $state/config.ini; Ctrl+C stops everything"
fi

in_file() { grep -q -- "$1" "$state/$2" 2>/dev/null; }

demo_seen() { # every kind reached the receiver (the passport unless --desko), the invalid code was logged
  in_file '"kind": "health"' reports.jsonl &&
    in_file '"kind": "code".*"XP0123456789"' reports.jsonl &&
    in_file '"kind": "temperature".*"tempAmbience": "24.50"' reports.jsonl &&
    { $desko || in_file '"kind": "document".*"number": "AB1234567"' reports.jsonl; } &&
    in_file 'Invalid code scanned: NOT-A-PASS-42' service.log
}

demo_read() { # the simulator's demo is over and the service has read all of it
  in_file '^simulator: demo done' simulator.log &&
    in_file 'Invalid code scanned: NOT-A-PASS-42' service.log &&
    { $desko || in_file '^ReadOK AB1234567$' service.out; }
}

errors_logged() { # the service's error lines (a report it could not post, above all); with
  # --desko, not those of the search for a reader that may well be absent
  grep '^E: ' "$state/service.log" 2>/dev/null |
    { if $desko; then grep -Ev '^E: [0-9:]+ (Find|Open) DESKO reader: '; else cat; fi; } |
    head -n 3 || true
}

# A report is posted within 5 s or its failure is logged: with --server, the demo counts as
# delivered when, this long after the service read its last step, no error has been logged.
post_limit=6
read_at=""
deadline=""
[ -n "$duration" ] && deadline=$((SECONDS + ${duration%.*}))
while kill -0 "$simulator_pid" 2>/dev/null; do # the simulator ends on 'quit'; Ctrl+C reaches the trap
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run.sh: the service ended; see its messages above or $state/service.log" >&2
    exit 1
  fi
  if ! $interactive && [ -n "$server" ]; then
    failures=$(errors_logged)
    if [ -n "$failures" ]; then
      sleep 1 # lets the last lines reach the screen
      echo "run.sh: the service logged errors while posting to $server:" >&2
      echo "$failures" | sed 's/^/  /' >&2
      if [[ "$server" == https://* ]] && ! $insecure; then
        echo "run.sh: a server whose certificate this machine does not trust (self-signed, private CA) needs --insecure, or its CA installed" >&2
      fi
      exit 1
    fi
    [ -z "$read_at" ] && demo_read && read_at=$SECONDS
    if [ -n "$read_at" ] && [ $((SECONDS - read_at)) -ge $post_limit ]; then
      echo "run.sh: demo complete: every report went to $server without an error (its answers are not looked at); the invalid code was refused"
      exit 0
    fi
  elif ! $interactive && demo_seen; then
    sleep 1 # lets the last lines reach the screen
    echo "run.sh: demo complete: the health report, the valid code, the measurement$($desko || echo " and the passport") reached the receiver, the invalid code was refused"
    exit 0
  fi
  if [ -n "$deadline" ] && [ $SECONDS -ge "$deadline" ]; then
    $interactive && exit 0
    echo "run.sh: the demo's results did not all arrive within ${duration}s; see $state/service.log$([ -n "$server" ] || echo " and $state/reports.jsonl")" >&2
    exit 1
  fi
  sleep 0.2
done
$interactive || { echo "run.sh: the simulator ended early" >&2; exit 1; }
