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
# stale readings) on a private virtual X display. Builds first
# (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-windows.sh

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
    ! grep -q -- "--all" "$work/cli-help.out"
}
check "velmora-cli.exe --help: ports as on Windows" cli_usage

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
