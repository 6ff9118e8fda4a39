#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench) and runs them all: the
# receive path against its plain reference, the pane prepend, the console
# core end to end against velmora-sim, the alarms' cost to the reader and
# (where libmosquitto and mosquitto are there) their latency to the broker,
# and the window and its trends (when Qt is there).
# Every figure is a ratio or a share measured in this run, printed with its
# goal; a summary of the goal lines comes last. About 5 minutes after the
# build.
#   scripts/bench.sh            all benchmarks
#   scripts/bench.sh --quick    shorter runs (fewer reports, shorter waits)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/install-deps.sh
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_GUI=ON -DVELMORA_TESTS=OFF >/dev/null

targets=(receive_path_bench pane_prepend_bench end_to_end_bench record_cost_bench alarm_cost_bench)
# Read the whole target list first: grep -q stops reading early, and under
# pipefail the broken pipe would make the test fail and skip the target.
target_list=$(cmake --build "$build" --target help)
# The alarms' latency to a broker, where publishing is built.
if grep -q 'alarm_latency_bench' <<<"$target_list"; then
  targets+=(alarm_latency_bench velmora-cli velmora-sim)
fi
if grep -q 'window_push_bench' <<<"$target_list"; then
  targets+=(window_push_bench)
fi
if grep -q 'window_trends_bench' <<<"$target_list"; then
  targets+=(window_trends_bench)
fi
# The Python module, where Python 3 and pybind11 are found.
python_bench=0
if grep -q '_velmora' <<<"$target_list"; then
  targets+=(_velmora velmora-cli velmora-sim)
  python_bench=1
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {
  local name=$1
  shift
  printf '\n=== %s ===\n' "$name"
  "$build/bench/$name" "$@" 2>&1 | grep -v '^QStandardPaths:' | tee "$out/$name.txt"
}

run pane_prepend_bench
run receive_path_bench
if [ $quick -eq 1 ]; then
  run alarm_cost_bench --quick
else
  run alarm_cost_bench
fi
if [ -x "$build/bench/alarm_latency_bench" ]; then
  if [ $quick -eq 1 ]; then
    run alarm_latency_bench --seconds 8
  else
    run alarm_latency_bench --seconds 20
  fi
fi
if [ $quick -eq 1 ]; then
  run end_to_end_bench --reports 5000 --paced-seconds 5 --idle-seconds 2
else
  run end_to_end_bench --reports 20000 --paced-seconds 10 --idle-seconds 5
fi
if [ $quick -eq 1 ]; then
  run record_cost_bench --seconds 6 --reports 5000
else
  run record_cost_bench --seconds 12 --reports 20000
fi
if [ -x "$build/bench/window_push_bench" ]; then
  if [ $quick -eq 1 ]; then
    run window_push_bench --minutes 10 --ticks 40
  else
    run window_push_bench --minutes 60 --ticks 100
  fi
else
  printf '\n(window_push_bench not built: no Qt 6 Widgets)\n'
fi
if [ -x "$build/bench/window_trends_bench" ]; then
  if [ $quick -eq 1 ]; then
    run window_trends_bench --hours 6 --repaints 5 --cpu-seconds 12
  else
    run window_trends_bench
  fi
fi

if [ $python_bench -eq 1 ]; then
  printf '\n=== python_read_bench ===\n'
  read_args=(--reports 500000)
  [ $quick -eq 1 ] && read_args=(--reports 100000 --decode-mb 20 --recording-reports 50000)
  PYTHONPATH="$build/python" /usr/bin/python3 bench/python_read_bench.py "${read_args[@]}" \
    --cli "$build/tools/velmora-cli" --sim "$build/tools/velmora-sim" 2>&1 | tee "$out/python_read_bench.txt"
  printf '\n=== python_values_bench ===\n'
  values_reports=100000
  [ $quick -eq 1 ] && values_reports=30000
  PYTHONPATH="$build/python" /usr/bin/python3 bench/python_values_bench.py --reports $values_reports \
    --cli "$build/tools/velmora-cli" --sim "$build/tools/velmora-sim" 2>&1 | tee "$out/python_values_bench.txt"
fi

printf '\n=== summary: every figure with its goal ===\n'
for f in "$out"/*.txt; do
  name=$(basename "$f" .txt)
  grep -E 'goal' "$f" | grep -v '^ *==' | sed -e 's/^ *//' -e "s/^/$name: /"
done
