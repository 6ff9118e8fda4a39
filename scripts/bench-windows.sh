#!/usr/bin/env bash
# The Trends window's figures on both windows in one run, side by side: the
# Qt window (window_trends_bench, off-screen) and the Win32 window
# (trends_win32_bench.exe under Wine, on a private Xvfb in a virtual desktop
# large enough for the same full-HD window), each over the same 24 hours of
# sixteen channels: the repaint at every zoom (goal 16 ms of CPU) and the
# CPU of the console with Trends open against closed at the line's full
# rate (velmora-sim at 57600 baud; goal at most twice). Builds both first
# (build-bench, build-windows; JOBS=N caps the build's jobs, as in
# scripts/build-windows.sh). About 3 minutes after the builds.
#   scripts/bench-windows.sh            24 hours, 15 repaints a zoom, 24 s of CPU turns
#   scripts/bench-windows.sh --quick    6 hours, 5 repaints, 12 s
set -euo pipefail
cd "$(dirname "$0")/.."

args=(--hours 24 --repaints 15 --cpu-seconds 24)
[ "${1:-}" = "--quick" ] && args=(--hours 6 --repaints 5 --cpu-seconds 12)

scripts/install-deps.sh
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_GUI=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target window_trends_bench velmora-sim
scripts/build-windows.sh >/dev/null

out=$(mktemp -d)
echo "=== Qt: window_trends_bench ${args[*]}"
QT_QPA_PLATFORM=offscreen "$build/bench/window_trends_bench" "${args[@]}" 2>&1 | grep -v '^QStandardPaths:' |
  tee "$out/qt.txt"

. scripts/wine-env.sh
work=$out
trap wine_cleanup EXIT
start_xvfb "$work" 2560x1440x24
wineserver -k 2>/dev/null || true
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p >/dev/null 2>&1
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null

# The line at its full rate behind COM12.
mkdir -p "$work/ports"
VELMORA_PORTS=$work/ports "$build/tools/velmora-sim" --port 12 --stream-at-start --rate 0 --baud 57600 \
  >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ports/COM12" ] && break; sleep 0.05; done
ln -sfn "$(readlink -f "$work/ports/COM12")" "$WINEPREFIX/dosdevices/com12"

echo
echo "=== Win32 (Wine): trends_win32_bench.exe ${args[*]} --port 12"
# A desktop of its own, larger than the tests' 1024x768, for a 1920x1080 window.
"$wine" explorer /desktop=velmora-bench,2200x1300 build-windows/trends_win32_bench.exe "${args[@]}" --port 12 2>&1 |
  tr -d '\r' | tee "$out/win.txt"

# The repaint tables after 24 hours (not the baselines), zoom by zoom.
table() {  # table FILE: "name|strips cpu|one plot cpu" per zoom
  awk -v qt="$2" '/^== repaint: /{on=1; next} /^ *(slowest|==)/{on=0} on && /ms/ {
      name=substr($0,3,30); sub(/ +$/,"",name); n=split(substr($0,33),f," ")
      if (qt) print name "|" f[3] "|" f[9]; else print name "|" f[1] "|" f[5] }' "$1"
}
echo
echo "=== side by side: repaint CPU in ms after the whole history (strips / one plot)"
printf '  %-30s %-18s %-18s\n' zoom "Qt" "Win32 (Wine)"
paste -d'|' <(table "$out/qt.txt" 1) <(table "$out/win.txt" 0) |
  awk -F'|' '{printf "  %-30s %6s / %-9s %6s / %-9s\n", $1, $2, $3, $5, $6}'
echo "  (Qt's $(grep -o 'plot [0-9]*x[0-9]*' "$out/qt.txt" | tail -1), Win32's $(grep -o 'plot [0-9]*x[0-9]*' "$out/win.txt" | tail -1):" \
  "the same 1920x1080 window, laid out by each)"
echo
echo "=== side by side: the goals"
for side in qt win; do
  label=Qt; [ $side = win ] && label="Win32 (Wine)"
  sed -n '/^== goals/,$p' "$out/$side.txt" | grep -E 'repaint at any zoom|open / closed' | sed "s/^ */  $label: /"
done
