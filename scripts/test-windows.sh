#!/usr/bin/env bash
# Runs the Windows build under Wine, in a private prefix under
# build-windows/: the core unit tests and the Win32 COM port tests, velmora-cli.exe
# decode on the committed captures (the same output as on Linux), and
# velmora-cli.exe send, monitor (with --health) and record (decoded on Linux)
# against velmora-sim (the Linux one, from build/) through the prefix's
# dosdevices link com12 -> the simulator's pseudo-terminal: a COM number
# above 9, which Windows opens only by its device path; monitor and record
# with --reconnect across a simulator ended and started again; doctor and
# ports --details; and the Win32 console window (client_dialog_win32_test,
# tool_windows_win32_test, its reconnect across the simulator's restart,
# trends_window_win32_test, alarm_windows_win32_test: Channels, Alarms,
# stale readings) on a private virtual X display; velmora-cli.exe publish,
# fleet (--once, and redrawn) and service (recording and publishing at
# once) against a mosquitto broker the script starts on a loopback port and
# stops, watched with mosquitto_sub; --credentials against a broker with a
# password; mqtts:// refused. Builds first
# (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-windows.sh
# The broker and its clients for the publishing checks; python3 compares.
scripts/install-deps.sh mosquitto mosquitto-clients python3

# The window's test runs on an Xvfb of its own.
. scripts/wine-env.sh

work=$(mktemp -d)
trap wine_cleanup EXIT

start_xvfb "$work" 1280x1024x24

# A server left running by an interrupted run would never end the wait below.
wineserver -k 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
# Windows inside one virtual desktop, which Wine draws itself with their
# frames: without a window manager on the display, Wine would wait on one
# for seconds at every window that closes.
if ! grep -q 'Wine\\\\Explorer\\\\Desktops' "$WINEPREFIX/user.reg" 2>/dev/null; then
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"Desktop"="Default"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"Default"="1024x768"\n' \
    >"$work/desktop.reg"
  "$wine" regedit /S "$work/desktop.reg" >/dev/null 2>&1
fi
wineserver -w
# One Wine server for the whole run (ended by cleanup) instead of one
# started, with its services, for every program. The services and the
# desktop start here, away from ctest's output pipes: started by the first
# test, they would hold its pipe open for the rest of the run.
wineserver -p >/dev/null 2>&1
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null

# The Linux simulator: the plain build's, built here when missing.
sim=build/tools/velmora-sim
if [ ! -x "$sim" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target velmora-sim
fi

failed=0
check() {  # check NAME COMMAND...: runs it, reports it
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failed=$((failed + 1)); fi
}

# A fresh simulator on COM12 of a private port directory, linked into the
# prefix as com12.
start_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work/ports"; mkdir -p "$work/ports"
  VELMORA_PORTS=$work/ports "$sim" --port 12 "$@" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [ -e "$work/ports/COM12" ] && break; sleep 0.05; done
  [ -e "$work/ports/COM12" ] || { echo "velmora-sim did not start:"; cat "$work/sim.log"; return 1; }
  ln -sfn "$(readlink -f "$work/ports/COM12")" "$WINEPREFIX/dosdevices/com12"
}

echo "== unit tests (wine)"
start_sim
check "unit tests" env VELMORA_TEST_COM=12 \
  ctest --test-dir build-windows --output-on-failure --timeout 300

echo "== velmora-cli.exe decode"
cli=build-windows/velmora-cli.exe
data=tests/data
decode_equal() {  # decode_equal EXPECTED ARGS...
  "$wine" "$cli" decode "$data/sample_capture.bin" "${@:2}" >"$work/decoded" 2>"$work/decode.err" &&
    cmp -s "$work/decoded" "$data/$1" || { diff "$data/$1" "$work/decoded" | head -20; cat "$work/decode.err"; return 1; }
}
check "decode = sample_capture.txt" decode_equal sample_capture.txt
check "decode --chunk 8 = sample_capture.txt" decode_equal sample_capture.txt --chunk 8
check "decode --chunk 3 = sample_capture.chunk3.txt" decode_equal sample_capture.chunk3.txt --chunk 3
check "decode --json = sample_capture.jsonl" decode_equal sample_capture.jsonl --json
check "decode --json --chunk=3 = sample_capture.chunk3.jsonl" decode_equal sample_capture.chunk3.jsonl --json --chunk=3

echo "== velmora-cli.exe send and monitor on COM12 (velmora-sim)"
contains() {  # contains FILE TEXT
  grep -qF -- "$2" "$1" || { echo "missing: $2"; sed -n '1,40p' "$1"; return 1; }
}
start_sim
send_hello() {
  "$wine" "$cli" send --port 12 H >"$work/send.out" 2>&1 &&
    contains "$work/send.out" "[comresp] Com port opened" &&
    contains "$work/send.out" "[comresp] 129 70 37 241  has been written (4 bytes)" &&
    contains "$work/send.out" "[messages] Response Success:86 101 108 109 111 114 97 83 105 109 32 49 46 48  (VelmoraSim 1.0)" &&
    contains "$work/send.out" "[messages] Port closed"
}
check "send H" send_hello

monitor_stream() {
  "$wine" "$cli" send --port 12 --wait 200 9 1 >/dev/null 2>&1 &&
    "$wine" "$cli" monitor --port 12 --seconds 2 >"$work/monitor.out" 2>&1 &&
    contains "$work/monitor.out" "[comresp] Com port opened" &&
    contains "$work/monitor.out" "Values  Seq-nr:" &&
    contains "$work/monitor.out" "[messages] Port closed" &&
    contains "$work/monitor.out" "A/D-15 read"
}
check "monitor" monitor_stream

missing_port() {
  ! "$wine" "$cli" send --port 13 H >"$work/missing.out" 2>&1 &&
    contains "$work/missing.out" "Error creating file for port."
}
check "send on a COM port that is not there" missing_port

# The usage lists the commands as Windows has them.
cli_usage() {
  "$wine" "$cli" --help >"$work/cli-help.out" &&
    contains "$work/cli-help.out" "  ports [--details]" &&
    ! grep -qF -- "ports [--all]" "$work/cli-help.out" &&
    contains "$work/cli-help.out" "  publish --port N --broker mqtt://HOST[:PORT] [--instrument NAME] [--allow-commands]" &&
    contains "$work/cli-help.out" "  fleet --broker mqtt://HOST[:PORT] [--once]" &&
    contains "$work/cli-help.out" "        record, publish and watch the line at once until Ctrl-C" &&
    "$wine" "$cli" service --help >"$work/service-help.out" &&
    contains "$work/service-help.out" "On Windows the systemd parts do not apply" &&
    contains "$work/service-help.out" "TLS (mqtts://, --cafile) is not built into the Windows programs"
}
check "velmora-cli.exe --help: ports and service as on Windows, publish and fleet there" cli_usage

echo "== velmora-client.exe --version, --help and a wrong option"
# A window program: its text goes to the standard handles it inherited.
client_command_line() {
  local version
  version=$("$wine" "$cli" --version) &&
    "$wine" build-windows/velmora-client.exe --version >"$work/client.out" &&
    [ "$(cat "$work/client.out")" = "velmora-client ${version#velmora-cli }"$'\r' ] &&
    "$wine" build-windows/velmora-client.exe --help >"$work/client.out" &&
    contains "$work/client.out" "Usage: velmora-client [--port N] [--connect] [--trends] [--config FILE] [--version] [--help]" &&
    contains "$work/client.out" "  --connect  press Connect once the window is up" || { cat "$work/client.out"; return 1; }
  "$wine" build-windows/velmora-client.exe --port x >/dev/null 2>"$work/client.err"
  [ $? -eq 2 ] && contains "$work/client.err" "Try 'velmora-client --help'." || return 1
  # A channel file that does not read ends the start with the key at fault.
  printf '{"channels": {"3": {"scale": {"table": [[5, 0], [2, 1]]}}}}' >"$work/bad-channels.json"
  "$wine" build-windows/velmora-client.exe --config "Z:${work//\//\\}\\bad-channels.json" >/dev/null 2>"$work/client.err"
  [ $? -eq 2 ] && contains "$work/client.err" "channels.3.scale.table: raw values must increase" ||
    { cat "$work/client.err"; return 1; }
}
check "velmora-client.exe --version, --help, --port x, --config with a bad file" client_command_line

echo "== velmora-cli.exe record and monitor --health on COM12 (velmora-sim)"
# A Windows path with backslashes and folders still to make; the recording
# decodes on Linux to its own value table.
start_sim --stream-at-start
record_decodes() {
  rm -rf "$work/rec"
  "$wine" "$cli" record --port 12 --dir "Z:$(echo "$work" | tr / '\\')\\rec\\new" --seconds 3 \
    >"$work/record.out" 2>&1 || { cat "$work/record.out"; return 1; }
  local dir=$work/rec/new stem
  stem=$(basename "$(ls "$dir"/*.json)" .json)
  # The four files and nothing else (no temporary or room file left over).
  [ "$(ls -A "$dir" | sort | tr '\n' ' ')" = "$stem.bin $stem.csv $stem.json $stem.times " ] ||
    { ls -A "$dir"; return 1; }
  contains "$dir/$stem.json" '"state": "ended"' &&
    [ "$(wc -l <"$dir/$stem.csv")" -gt 16 ] &&
    build/tools/velmora-cli decode --csv "$dir/$stem.bin" >"$work/rec.decoded" &&
    cmp "$work/rec.decoded" "$dir/$stem.csv"
}
check "record, decoded on Linux = its .csv" record_decodes

monitor_health() {
  "$wine" "$cli" monitor --port 12 --seconds 3 --health=1 >"$work/health.out" 2>&1 &&
    [ "$(grep -c '^\[health\] clean ' "$work/health.out")" -ge 3 ] ||
    { sed -n '/health/p' "$work/health.out" | head; return 1; }
}
check "monitor --health" monitor_health

echo "== --reconnect: the simulator ended and started again behind COM12"
# COM12 linked to the port directory's entry, not to its terminal: the
# next simulator's line is behind the same link, as a device that returns
# under its name; between the two the link leads nowhere, as when unplugged.
start_sim_followed() {
  start_sim "$@" && ln -sfn "$work/ports/COM12" "$WINEPREFIX/dosdevices/com12"
}
wait_for() {  # wait_for FILE TEXT COUNT: until FILE holds TEXT COUNT times (30 s)
  for _ in $(seq 300); do
    [ "$(grep -cF -- "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  echo "not seen $3 times: $2"; sed -n '1,20p' "$1"; return 1
}
monitor_reconnect() {
  start_sim_followed --stream-at-start || return 1
  "$wine" "$cli" monitor --port 12 --seconds 12 --reconnect >"$work/reconnect.out" 2>&1 &
  local monitor=$! seen=0
  wait_for "$work/reconnect.out" "Values  Seq-nr:" 3 && seen=1
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  wait_for "$work/reconnect.out" "Waiting for COM12 to return" 1 || seen=0
  start_sim_followed --stream-at-start || seen=0
  wait "$monitor" && [ "$seen" = 1 ] || { tail -20 "$work/reconnect.out"; return 1; }
  # Opened twice, and values read after the second opening.
  [ "$(grep -c '^\[comresp\] Com port opened' "$work/reconnect.out")" -eq 2 ] &&
    sed -n '/Waiting for COM12 to return/,$p' "$work/reconnect.out" | sed -n '/Com port opened/,$p' |
    grep -c "Values  Seq-nr:" >/dev/null || { grep -n 'opened\|Waiting\|closed' "$work/reconnect.out"; return 1; }
}
check "monitor --reconnect" monitor_reconnect

record_reconnect() {
  start_sim_followed --stream-at-start || return 1
  rm -rf "$work/rec"
  "$wine" "$cli" record --port 12 --dir "$work/rec" --seconds 12 --reconnect >"$work/rec-reconnect.out" 2>&1 &
  local recorder=$!
  for _ in $(seq 300); do [ -s "$(ls "$work"/rec/*.bin 2>/dev/null | head -1)" ] && break; sleep 0.1; done
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  sleep 2
  start_sim_followed --stream-at-start
  wait "$recorder" || { cat "$work/rec-reconnect.out"; return 1; }
  local stem
  stem=$(ls "$work"/rec/*.json) && stem=${stem%.json}
  # One failed read, then reads on the returned line: the counters since
  # that Connect are the newer part of the ones since the start.
  # (The connection's counters come first in the metadata, then the totals.)
  local reads_failed bytes
  reads_failed=$(sed -n 's/^ *"failed_reads": \([0-9]*\),*$/\1/p' "$stem.json" | tr '\n' ' ')
  bytes=($(sed -n 's/^ *"bytes_read": \([0-9]*\),*$/\1/p' "$stem.json"))
  [ "$reads_failed" = "0 1 " ] && [ "${bytes[0]:-0}" -gt 0 ] && [ "${bytes[0]:-0}" -lt "${bytes[1]:-0}" ] ||
    { echo "failed reads: $reads_failed; bytes read: ${bytes[*]}"; return 1; }
  build/tools/velmora-cli decode --csv "$stem.bin" >"$work/rec.decoded" && cmp "$work/rec.decoded" "$stem.csv"
}
check "record --reconnect, decoded on Linux = its .csv" record_reconnect

# The window's reconnect: the test connects, and says when (a file in a
# folder both see); the simulator ends, the test says it waits; the
# simulator starts again, and the test sees the port open within a second.
window_reconnect() {
  start_sim_followed --stream-at-start || return 1
  rm -rf "$work/steps"; mkdir -p "$work/steps"
  VELMORA_TEST_COM=12 VELMORA_TEST_RESTART="Z:$(echo "$work/steps" | tr / '\\')" \
    "$wine" build-windows/tool_windows_win32_test.exe --gtest_filter='*WithinASecondOfItsReturn' \
    >"$work/window-reconnect.out" 2>&1 &
  local test=$!
  for _ in $(seq 300); do [ -e "$work/steps/connected" ] && break; sleep 0.05; done
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
  for _ in $(seq 300); do [ -e "$work/steps/waiting" ] && break; sleep 0.05; done
  sleep 0.5
  start_sim_followed --stream-at-start
  wait "$test" && grep -q '^\[       OK \] .*WithinASecondOfItsReturn' "$work/window-reconnect.out" ||
    { cat "$work/window-reconnect.out"; return 1; }
}
check "velmora-client.exe's reconnect within a second of the port's return" window_reconnect

echo "== velmora-cli.exe publish, fleet and service to a mosquitto broker (127.0.0.1)"
# Debian's mosquitto on a free loopback port with a configuration of its
# own, as the Linux tests start it (tests/support/Broker.cpp); its clients
# (mosquitto_sub) watch what the Windows programs publish.
# start_broker [USER PASSWORD]: with a user, only that user is let in (and
# the script's own clients come as that user).
start_broker() {
  broker_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  rm -rf "$work/broker"; mkdir -p "$work/broker"
  printf 'listener %s 127.0.0.1\npersistence false\nlog_dest stderr\nlog_type error\n' \
    "$broker_port" >"$work/broker/mosquitto.conf"
  broker_auth=()
  if [ $# -eq 2 ]; then
    broker_auth=(-u "$1" -P "$2")
    mosquitto_passwd -c -b "$work/broker/passwords" "$1" "$2" &&
      printf 'allow_anonymous false\npassword_file %s\n' "$work/broker/passwords" >>"$work/broker/mosquitto.conf" ||
      return 1
  else
    echo "allow_anonymous true" >>"$work/broker/mosquitto.conf"
  fi
  # As root, mosquitto would become the user mosquitto otherwise.
  [ "$(id -u)" -eq 0 ] && echo "user root" >>"$work/broker/mosquitto.conf"
  "$(command -v mosquitto || echo /usr/sbin/mosquitto)" -c "$work/broker/mosquitto.conf" >"$work/broker/log" 2>&1 &
  broker_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "mosquitto did not start:"; cat "$work/broker/log"; return 1
}
stop_broker() {
  stop_subscriber
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
  broker_pid=
}
# subscribe NAME FILE: every message under velmora/NAME/ into FILE as
# "RETAINED TOPIC PAYLOAD", once the subscription is known to be in place
# (a probe of its own came back).
subscribe() {
  stop_subscriber
  : >"$2"
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" "${broker_auth[@]}" -q 1 -t "velmora/$1/#" -t "probe/$1" -F '%r %t %p' >"$2" 2>&1 &
  subscriber_pid=$!
  for _ in $(seq 100); do
    mosquitto_pub -h 127.0.0.1 -p "$broker_port" "${broker_auth[@]}" -t "probe/$1" -m ready
    grep -q " probe/$1 ready" "$2" && return 0
    sleep 0.05
  done
  echo "mosquitto_sub did not subscribe"; return 1
}
stop_subscriber() {
  [ -n "$subscriber_pid" ] && kill "$subscriber_pid" 2>/dev/null && wait "$subscriber_pid" 2>/dev/null
  subscriber_pid=
}
# retained TOPIC: what a newcomer is told of TOPIC ("1 PAYLOAD": retained).
retained() {
  mosquitto_sub -h 127.0.0.1 -p "$broker_port" "${broker_auth[@]}" -t "$1" -C 1 -W 5 -F '%r %p' 2>&1
}
# The line numbers in FILE of the messages on TOPIC (with PAYLOAD).
lines_of() {
  grep -n -- "^[01] $2 ${3:-}" "$1" | cut -d: -f1 | tr '\n' ' '
}
# Status: online before the first value, offline after the last one, and
# offline retained at the end; readings and health (with VERDICT) retained.
status_and_retained() {  # status_and_retained FILE NAME VERDICT
  local online offline values
  online=($(lines_of "$1" "velmora/$2/status" online))
  offline=($(lines_of "$1" "velmora/$2/status" offline))
  values=($(lines_of "$1" "velmora/$2/values"))
  [ ${#online[@]} -ge 1 ] && [ ${#values[@]} -ge 1 ] && [ ${#offline[@]} -ge 1 ] &&
    [ "${online[0]}" -lt "${values[0]}" ] && [ "${values[-1]}" -lt "${offline[-1]}" ] &&
    [ "$(grep " velmora/$2/status " "$1" | tail -1)" = "0 velmora/$2/status offline" ] ||
    { echo "status and values out of order:"; grep -v "/values " "$1" | cut -c1-120; return 1; }
  [ "$(retained "velmora/$2/status")" = "1 offline" ] || { echo "retained status: $(retained "velmora/$2/status")"; return 1; }
  # The readings of the reports, not the start texts, as the console's boxes show them.
  local readings
  readings=$(retained "velmora/$2/readings")
  python3 -c 'import json,sys; r=json.loads(sys.argv[1][2:]); sys.exit(not (sys.argv[1][:2]=="1 " and len(r["read"])==16 and len(r["stdev"])==16 and "32768" not in r["read"]))' \
    "$readings" || { echo "retained readings: $readings"; return 1; }
  retained "velmora/$2/health" | grep -q "^1 {\"t\": \"[^\"]*\", \"verdict\": \"$3\"" ||
    { echo "retained health: $(retained "velmora/$2/health" | cut -c1-120)"; return 1; }
}

start_broker
publish_to_broker() {
  start_sim --seed 5 --count 80 --rate 40 --stream-at-start --record "$work/sim.jsonl" &&
    subscribe wina "$work/wina.txt" || return 1
  "$wine" "$cli" publish --port 12 --broker "mqtt://127.0.0.1:$broker_port" --instrument wina --seconds 6 \
    >"$work/publish.out" 2>&1 &
  local publisher=$!
  # While it publishes, fleet --once lists it.
  wait_for "$work/wina.txt" "0 velmora/wina/status online" 1 &&
    "$wine" "$cli" fleet --broker "mqtt://127.0.0.1:$broker_port" --once >"$work/fleet.out" 2>&1 ||
    { kill "$publisher"; cat "$work/fleet.out" "$work/publish.out"; return 1; }
  wait "$publisher" || { cat "$work/publish.out"; return 1; }
  grep -q '^INSTRUMENT  *STATUS  *AGE  *HEALTH' "$work/fleet.out" &&
    grep -q '^wina  *online  .* clean ' "$work/fleet.out" || { cat "$work/fleet.out"; return 1; }
  # The clean end's last message, after the offline status.
  wait_for "$work/wina.txt" '"state":"leaving"' 1 || return 1
  contains "$work/publish.out" "velmora-cli publish: COM12 to 127.0.0.1:$broker_port as velmora/wina/" &&
    contains "$work/publish.out" "velmora-cli publish: connected to 127.0.0.1:$broker_port" &&
    contains "$work/publish.out" "messages delivered, 0 left waiting, 0 dropped from a full queue" &&
    python3 scripts/published_values.py "$work/sim.jsonl" "$work/wina.txt" wina &&
    status_and_retained "$work/wina.txt" wina clean
}
check "publish: every report on values once in order, status online then offline (retained), readings and health; fleet --once lists it" publish_to_broker

service_to_broker() {
  start_sim --seed 7 --count 80 --rate 40 --stream-at-start --flip 0.02 --junk 0.05 --record "$work/sim.jsonl" &&
    subscribe winb "$work/winb.txt" || return 1
  rm -rf "$work/svc"
  "$wine" "$cli" service --port 12 --record "Z:$(echo "$work" | tr / '\\')\\svc" \
    --publish "mqtt://127.0.0.1:$broker_port" --instrument winb --status-every 0.3 >"$work/service.out" 2>&1 &
  local service=$!
  # Ctrl-C (Wine makes SIGINT the console's Ctrl-C) once all 80 are told.
  wait_for "$work/service.out" "; COM12 connected; 80 reports; recording to " 1 || { kill "$service"; return 1; }
  kill -INT "$service"
  wait "$service" || { echo "service: exit status $?"; cat "$work/service.out"; return 1; }
  wait_for "$work/winb.txt" '"state":"leaving"' 1 || return 1
  contains "$work/service.out" "broker connected, " &&
    contains "$work/service.out" "velmora-cli service: ended: " || return 1
  local stem
  stem=$(ls "$work"/svc/*.json) && stem=${stem%.json} || return 1
  contains "$stem.json" '"state": "ended"' &&
    build/tools/velmora-cli decode --csv "$stem.bin" >"$work/svc.decoded" && cmp "$work/svc.decoded" "$stem.csv" &&
    python3 scripts/published_values.py "$work/sim.jsonl" "$work/winb.txt" winb "$stem.csv" &&
    status_and_retained "$work/winb.txt" winb correcting
}
check "service --record --publish: every report published and recorded once in order (bit flips corrected), decoded on Linux = its .csv" service_to_broker

# Without --once the table is redrawn in place (home, clear) until Ctrl-C;
# both instruments stay in it from their retained messages, offline.
fleet_redraws() {
  "$wine" "$cli" fleet --broker "mqtt://127.0.0.1:$broker_port" --interval 0.2 >"$work/fleet-live.out" 2>&1 &
  local fleet=$!
  wait_for "$work/fleet-live.out" "winb " 3 || { kill "$fleet"; return 1; }
  kill -INT "$fleet"
  wait "$fleet" || { echo "fleet: exit status $?"; cat "$work/fleet-live.out"; return 1; }
  [ "$(grep -c $'\e\[H\e\[JINSTRUMENT' "$work/fleet-live.out")" -ge 3 ] &&
    grep -q '^wina  *offline ' "$work/fleet-live.out" && grep -q '^winb  *offline ' "$work/fleet-live.out" ||
    { cat -v "$work/fleet-live.out" | tail -8; return 1; }
}
check "fleet: redrawn in place until Ctrl-C, the ended instruments offline" fleet_redraws

# No TLS in the Windows build: refused before anything starts, with why.
tls_refused() {
  local out=$work/tls.out
  for command in "publish --port 12 --broker mqtts://127.0.0.1:$broker_port --instrument wina" \
    "fleet --broker mqtts://127.0.0.1:$broker_port --once" \
    "service --port 12 --publish mqtts://127.0.0.1:$broker_port --instrument wina"; do
    "$wine" "$cli" $command >"$out" 2>&1
    [ $? -eq 2 ] && contains "$out" "mqtts:// is not available: TLS is not built into the Windows programs (use mqtt://)" ||
      { echo "velmora-cli.exe $command"; cat "$out"; return 1; }
  done
  echo ca >"$work/ca.pem"
  "$wine" "$cli" publish --port 12 --broker "mqtt://127.0.0.1:$broker_port" --instrument wina \
    --cafile "Z:$(echo "$work" | tr / '\\')\\ca.pem" >"$out" 2>&1
  [ $? -eq 2 ] && contains "$out" "a CA file is not available: TLS is not built into the Windows programs"
}
check "mqtts:// and --cafile refused (no TLS on Windows), exit status 2" tls_refused

# The window's "Publish to broker...": connected to this broker with the
# simulator streaming, its values on the broker (the test's own subscriber
# watches), and publishing again at the next start.
window_publish() {
  start_sim_followed --stream-at-start --rate 20 || return 1
  VELMORA_TEST_COM=12 VELMORA_TEST_BROKER_PORT=$broker_port \
    "$wine" build-windows/publish_window_win32_test.exe --gtest_filter='*ToTheBroker*' \
    >"$work/window-publish.out" 2>&1 &&
    grep -q '^\[       OK \] .*PublishesTheReportsToTheBrokerAndAgainAtTheNextStart' "$work/window-publish.out" ||
    { cat "$work/window-publish.out"; return 1; }
}
check "velmora-client.exe's Publish to broker...: connected, the reports' values on the broker, again at the next start" \
  window_publish
stop_broker

# A broker that lets one user in: the credentials file read on Windows; the
# right password connects, a wrong one is refused (service: exit status 4);
# neither password in any output.
start_broker lab 'pw-9Zk-right'
credentials_to_broker() {
  local win_work
  win_work="Z:$(echo "$work" | tr / '\\')"
  printf 'user=lab\r\npassword=pw-9Zk-right\r\n' >"$work/right.creds"
  printf 'user=lab\npassword=pw-9Zk-wrong\n' >"$work/wrong.creds"
  start_sim --stream-at-start --rate 20 && subscribe winc "$work/winc.txt" || return 1
  "$wine" "$cli" publish --port 12 --broker "mqtt://127.0.0.1:$broker_port" --instrument winc --seconds 2 \
    --credentials "$win_work\\right.creds" >"$work/creds.out" 2>&1 || { cat "$work/creds.out"; return 1; }
  contains "$work/creds.out" "velmora-cli publish: connected to 127.0.0.1:$broker_port" || return 1
  "$wine" "$cli" service --port 12 --publish "mqtt://127.0.0.1:$broker_port" --instrument winc \
    --credentials "$win_work\\wrong.creds" >"$work/creds-wrong.out" 2>&1
  [ $? -eq 4 ] && contains "$work/creds-wrong.out" "the broker refused the connection: " ||
    { echo "service with a wrong password:"; cat "$work/creds-wrong.out"; return 1; }
  ! grep -l "pw-9Zk" "$work/creds.out" "$work/creds-wrong.out"
}
check "--credentials: the right password connects, a wrong one is refused (service: status 4), neither in the output" \
  credentials_to_broker
stop_broker

echo "== velmora-cli.exe doctor and ports --details"
start_sim
doctor_findings() {
  "$wine" "$cli" doctor --port 13 >"$work/doctor.out" 2>&1
  [ $? -eq 1 ] && contains "$work/doctor.out" "COM13:" &&
    contains "$work/doctor.out" "  COM13 does not exist: Windows has no port of that number now." &&
    contains "$work/doctor.out" "    fix: Plug the adapter in" || return 1
  "$wine" "$cli" doctor --port 12 >"$work/doctor.out" 2>&1 &&
    [ "$(cat "$work/doctor.out")" = "COM12: all well" ] || { cat "$work/doctor.out"; return 1; }
}
check "doctor: COM13 missing, COM12 all well" doctor_findings
ports_details() {
  "$wine" "$cli" ports --details >"$work/ports.out" 2>&1 &&
    sed -n '/^COM12$/,/^COM/p' "$work/ports.out" | grep -qF "  found as:      Wine link" ||
    { cat "$work/ports.out"; return 1; }
}
check "ports --details lists COM12 (Wine's link)" ports_details

printf 'windows: %d failed\n' "$failed"
[ "$failed" -eq 0 ]
