#!/usr/bin/env bash
# Builds, starts the instrument simulator on COM9 and then the console window.
# Without a display it starts the simulator's value stream instead and shows
# the console's readings and deviations in the terminal, refreshed every
# second, until Ctrl-C. Either way the simulator ends with the script.
# Installs missing Debian packages first when run as root.
#   VELMORA_BUILD_DIR   build directory (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VELMORA_BUILD_DIR:-build}
ready_seconds=10   # how long the simulator may take to publish its port

has_display() {
  [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]
}

scripts/install-deps.sh
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_GUI=ON
targets=(velmora-sim velmora-cli)
has_display && targets+=(velmora-client)
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

sim_program=$build_dir/tools/velmora-sim
cli=$build_dir/tools/velmora-cli
client=$build_dir/src/view/velmora-client

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-run.XXXXXX")
sim=""
monitor=""

# Ends what this script started, on every way out (normal end, error, Ctrl-C).
stop_children() {
  local pid
  for pid in $monitor $sim; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $monitor $sim; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_children EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# --- the simulator, and its announcement that COM9 is there ---
"$sim_program" --port 9 >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
deadline=$((SECONDS + ready_seconds))
until grep -q '^velmora-sim: COM9 -> ' "$work/sim.out"; do
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "run.sh: velmora-sim ended before publishing COM9:" >&2
    cat "$work/sim.err" >&2
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "run.sh: velmora-sim did not publish COM9 within ${ready_seconds} s." >&2
    cat "$work/sim.err" >&2
    exit 1
  fi
  sleep 0.05
done
cat "$work/sim.out"

if has_display; then
  status=0
  "$client" || status=$?
  exit "$status"
fi

# --- no display: the stream, and the console's readings in the terminal ---
echo "No display: the window needs a desktop (or QT_QPA_PLATFORM=offscreen)."
echo "Starting the instrument's stream (Cntns 1) and showing what the console reads instead."
if ! "$cli" send --port 9 9 1 >"$work/send.out" 2>&1; then
  echo "run.sh: starting the stream failed:" >&2
  cat "$work/send.out" >&2
  exit 1
fi

# The monitor is the console reading the line; it also records every byte,
# and decoding that record gives the readings and running deviations the
# console has at that moment. (Decode reads the whole record each time, so
# after an hour or so a refresh takes some seconds.)
"$cli" monitor --port 9 --capture "$work/line.bin" >/dev/null 2>"$work/monitor.err" &
monitor=$!

# The table: the sixteen "A/D-n read R stdev D" lines at the end of decode's
# output, the value reports it showed and the latest comment. The channels
# are named as the window's labels name them (A/D-0 ... A/D-9, A/D-A ... A/D-F).
table() {
  "$cli" decode "$work/line.bin" 2>/dev/null | awk '
    BEGIN { n = 0; reports = 0 }
    /^\[comresp\] Values  Seq-nr: / { reports++ }
    /^\[comments\] / { comment = substr($0, 12) }
    /^A\/D-[0-9]+ read / { channel[n] = sprintf("A/D-%X", substr($1, 5) + 0); reading[n] = $3; deviation[n] = $5; n++ }
    END {
      printf "value reports: %d", reports
      if (comment != "") printf "   last comment: %s", comment
      printf "\n\n  %-8s %10s %12s\n", "channel", "reading", "stdev"
      for (i = 0; i < n; i++)
        printf "  %-8s %10s %12s\n", channel[i], reading[i], deviation[i]
    }' || true
}

stop=0
trap 'stop=1' INT TERM HUP
[ -t 1 ] && printf '\033[2J'
while [ "$stop" -eq 0 ]; do
  if ! kill -0 "$monitor" 2>/dev/null; then
    [ "$stop" -ne 0 ] && break   # Ctrl-C reached the monitor first
    echo "run.sh: the console stopped reading:" >&2
    cat "$work/monitor.err" >&2
    exit 1
  fi
  shown=$(table)
  [ -t 1 ] && printf '\033[H\033[J'
  echo "velmora-sim on COM9, stream on; the console's readings (Ctrl-C ends)"
  echo "$shown"
  sleep 1 || true
done

# The figures of everything the console read before it disconnected.
kill -TERM "$monitor" 2>/dev/null || true
wait "$monitor" 2>/dev/null || true
monitor=""
shown=$(table)
[ -t 1 ] && printf '\033[H\033[J'
echo "Stopped. The console's readings when it disconnected:"
echo "$shown"
