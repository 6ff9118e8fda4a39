#!/usr/bin/env bash
# A soak of velmora-cli service, run unattended as a unit would run it: the
# simulator streams at the line's full rate (unpaced, with corrected bit
# flips, junk and unknown frames) and is unplugged and returned every few
# minutes; the service records and publishes with --reconnect to a mosquitto
# restarted every few minutes; a subscriber keeps every value message (as
# one key a report); the service is killed with kill -9 and restarted once
# per hour of soak (once in the middle of a shorter one). Pieces are checked
# and removed as the soak goes (a failing one is kept). At the end
# scripts/soak_report.py sets
# what was written, recorded, published and received against the
# simulator's own record and explains every difference; the run fails when
# something is missing that no unplug, kill or start explains, when a piece
# does not decode to its table, or when the service ended by itself.
#   scripts/soak.sh [--minutes M] [--rate HZ] [--build DIR] [--keep]
set -uo pipefail
cd "$(dirname "$0")/.."

minutes=2
rate=43
build=build
keep=0
usage() { echo "usage: scripts/soak.sh [--minutes M] [--rate HZ] [--build DIR] [--keep]"; }
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --rate) rate=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --build) build=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "soak: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
if ! [[ $minutes =~ ^[1-9][0-9]*$ ]] || ! [[ $rate =~ ^[1-9][0-9]*$ ]]; then
  echo "soak: --minutes and --rate are whole numbers from 1" >&2
  exit 2
fi
sim_program=$build/tools/velmora-sim
cli_program=$build/tools/velmora-cli
for program in "$sim_program" "$cli_program"; do
  [ -x "$program" ] || { echo "soak: $program is not built (cmake --build $build)" >&2; exit 2; }
done
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
for program in "$mosquitto" mosquitto_sub python3; do
  command -v "$program" >/dev/null || { echo "soak: $program is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done

total=$((minutes * 60))
# Short soaks squeeze the cycles so that each still happens more than once.
if [ "$total" -le 300 ]; then unplug_every=40; broker_every=45; else unplug_every=180; broker_every=150; fi
unplugged_for=3
broker_down_for=3
kills=$((minutes / 60)); [ "$kills" -ge 1 ] || kills=1
kill_at=()
for ((k = 0; k < kills; k++)); do kill_at+=($((total * (2 * k + 1) / (2 * kills)))); done

work=$(mktemp -d /tmp/velmora-soak.XXXXXX)
export VELMORA_PORTS=$work/ports
mkdir -p "$VELMORA_PORTS" "$work/broker"
events=$work/events.log
now() { date +%s.%N; }
event() { echo "$(now) $*" >>"$events"; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/broker/mosquitto.conf" <<EOF
listener $port 127.0.0.1
allow_anonymous true
persistence true
persistence_location $work/broker/
max_queued_messages 0
max_inflight_messages 1000
EOF
# Started as root, mosquitto would become the user mosquitto, who may not
# write the persistence into this private directory.
[ "$(id -u)" -eq 0 ] && echo "user root" >>"$work/broker/mosquitto.conf"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  if [ "$keep" -eq 0 ] && [ "${failed:-1}" -eq 0 ]; then rm -rf "$work"; else echo "soak: files kept in $work"; fi
}
trap cleanup EXIT

broker_pid=
start_broker() {
  "$mosquitto" -c "$work/broker/mosquitto.conf" >>"$work/broker/log" 2>&1 &
  broker_pid=$!
  pids+=("$broker_pid")
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  event broker-up
}
stop_broker() { event broker-down; kill -TERM "$broker_pid"; wait "$broker_pid" 2>/dev/null; }

sims=0
sim_pid=
sim_until=0
start_sim() {  # start_sim SECONDS: streams, then hangs up as if unplugged and ends
  sims=$((sims + 1))
  event sim-start "$sims" "$1"
  "$sim_program" --port 9 --seed "$sims" --rate "$rate" --stream-at-start --flip 0.01 --junk 0.01 \
    --unknown 0.01 --hangup-after "$1" --record "$work/sim-$sims.jsonl" >>"$work/sim.log" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
}

service_pid=
runs=0
start_service() {
  runs=$((runs + 1))
  event service-start "$runs"
  "$cli_program" service --port 9 --record "$work/rec" --rotate 1M --publish "mqtt://127.0.0.1:$port" \
    --instrument soak --reconnect --status-every 10 2>"$work/service-$runs.err" &
  service_pid=$!
  pids+=("$service_pid")
}

resources() {  # resources WHEN: the service's resident memory, descriptors and threads
  local rss threads fds
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$service_pid/status" 2>/dev/null)
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$service_pid/status" 2>/dev/null)
  fds=$(ls "/proc/$service_pid/fd" 2>/dev/null | wc -l)
  echo "$1 pid=$service_pid rss_kib=${rss:-?} fds=$fds threads=${threads:-?}" >>"$work/resources.log"
}

echo "soak: $minutes min, $rate reports/s, unplug every ${unplug_every}s, broker restart every ${broker_every}s," \
  "kill -9 at ${kill_at[*]}s; files in $work"
start_broker
# The value messages reach the report as one key a report (the messages of
# an hour at full rate would fill many gigabytes): the subscriber writes into
# a pipe that scripts/soak_report.py --values reads.
mkfifo "$work/values.pipe"
python3 scripts/soak_report.py --values "$work/values.keys" <"$work/values.pipe" &
reducer_pid=$!
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -c -i soak-values -t velmora/soak/values -F '%p' \
  >"$work/values.pipe" 2>"$work/sub.err" &
values_sub_pid=$!
pids+=("$values_sub_pid" "$reducer_pid")
# Pieces are checked (each decodes to its own table) and reduced to their
# reports' keys as soon as a later one begins, and removed once they pass:
# an hour at full rate would leave some 30 GB of them.
python3 scripts/soak_report.py --pieces "$work" "$cli_program" &
pieces_pid=$!
pids+=("$pieces_pid")
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -t velmora/soak/status -F '%U %p' >"$work/status.txt" 2>>"$work/sub.err" &
pids+=($!)
sleep 1
start_sim "$unplug_every"
start_service

start=$SECONDS
next_broker=$broker_every
next_kill=0
sampled_start=0
sampled_middle=0
failed=0
while :; do
  sleep 1
  elapsed=$((SECONDS - start))
  if [ "$sampled_start" -eq 0 ] && [ "$elapsed" -ge 10 ]; then resources start; sampled_start=1; fi
  if [ "$sampled_middle" -eq 0 ] && [ "$elapsed" -ge $((total / 2 - 3)) ]; then resources middle; sampled_middle=1; fi
  # The simulator hangs up by itself; it returns a few seconds later.
  if [ -n "$sim_pid" ] && ! kill -0 "$sim_pid" 2>/dev/null; then
    wait "$sim_pid" 2>/dev/null
    event sim-end "$sims"
    sim_pid=
    sim_until=$((elapsed + unplugged_for))
  fi
  if [ -z "$sim_pid" ] && [ "$elapsed" -ge "$sim_until" ] && [ $((total - elapsed)) -ge 10 ]; then
    left=$((total - elapsed))
    start_sim $((left < unplug_every ? left : unplug_every))
  fi
  if [ "$elapsed" -ge "$next_broker" ] && [ $((total - elapsed)) -ge 10 ]; then
    stop_broker
    sleep "$broker_down_for"
    start_broker
    next_broker=$((next_broker + broker_every))
  fi
  if [ "$next_kill" -lt "${#kill_at[@]}" ] && [ "$elapsed" -ge "${kill_at[$next_kill]}" ]; then
    event service-kill "$runs"
    kill -KILL "$service_pid"
    wait "$service_pid" 2>/dev/null
    next_kill=$((next_kill + 1))
    sleep 1
    start_service
  elif ! kill -0 "$service_pid" 2>/dev/null; then
    # It ended by itself: a unit would restart it (status 1: the port was
    # not there, as while unplugged); the report counts it.
    wait "$service_pid"
    code=$?
    event service-ended "$runs" "$code"
    sleep 2
    start_service
  fi
  [ "$elapsed" -ge "$total" ] && [ -z "$sim_pid" ] && break
  [ "$elapsed" -ge $((total + unplug_every + 30)) ] && { echo "soak: the simulator did not end"; failed=1; break; }
done
resources end
event service-stop "$runs"
kill -TERM "$service_pid"
wait "$service_pid"
code=$?
event service-stopped "$runs" "$code"
sleep 2  # the subscriber takes what is still on its way
kill -TERM "$values_sub_pid"
wait "$reducer_pid"
touch "$work/pieces.stop"
wait "$pieces_pid"
echo "soak: done after $((SECONDS - start)) s"

python3 scripts/soak_report.py "$work" "$cli_program"
[ $? -eq 0 ] && [ "$failed" -eq 0 ] && failed=0 || failed=1
exit "$failed"
