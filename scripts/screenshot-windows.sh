#!/usr/bin/env bash
# Takes docs/windows.png: velmora-client.exe under Wine, connected through
# COM12 to velmora-sim streaming values, on a private Xvfb display; then
# docs/windows-health.png, its Line health window opened with Ctrl+H. With
# --trends, docs/windows-trends.png instead: the Trends window opened at
# start in front of it, its whole history in view (Home, typed with
# xdotool) and the pointer's cursor on it. Run scripts/test-windows.sh first
# (it builds the programs and the prefix). Needs xvfb, x11-apps (xwd),
# xdotool (the keys) and imagemagick; installs them when missing and this
# runs as root.
#   scripts/screenshot-windows.sh [--trends]
set -euo pipefail
cd "$(dirname "$0")/.."

trends=0
[ "${1:-}" = "--trends" ] && trends=1
scripts/install-deps.sh xvfb x11-apps xdotool imagemagick

. scripts/wine-env.sh
[ -f "$WINEPREFIX/system.reg" ] || { echo "No prefix: run scripts/test-windows.sh first" >&2; exit 1; }
# ImageMagick's own convert (a different one may come first in PATH).
convert=/usr/bin/convert

work=$(mktemp -d)
trap wine_cleanup EXIT

start_xvfb "$work" 1024x768x24

mkdir -p "$work/ports"
VELMORA_PORTS=$work/ports build/tools/velmora-sim --port 12 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ports/COM12" ] && break; sleep 0.05; done
ln -sfn "$(readlink -f "$work/ports/COM12")" "$WINEPREFIX/dosdevices/com12"

# The instrument streams values (continuous mode), a Hello answered in the
# panes, then the window connects.
"$wine" build-windows/velmora-cli.exe send --port 12 --wait 200 9 1 >/dev/null 2>&1
if [ $trends -eq 1 ]; then
  "$wine" build-windows/velmora-client.exe --port 12 --connect --trends >/dev/null 2>&1 &
  sleep "${VELMORA_SCREENSHOT_WAIT:-20}"
  xdotool key Home
  # The pointer over the plot: the cursor and its readout at a reading.
  xdotool mousemove 560 330
  sleep 1
  xwd -root -silent | "$convert" xwd:- -crop 1024x768+0+0 -trim +repage docs/windows-trends.png
  echo "docs/windows-trends.png: $("$convert" docs/windows-trends.png -format '%wx%h' info:)"
else
  "$wine" build-windows/velmora-client.exe --port 12 --connect >/dev/null 2>&1 &
  sleep "${VELMORA_SCREENSHOT_WAIT:-8}"
  xwd -root -silent | "$convert" xwd:- -crop 1024x768+0+0 -trim +repage docs/windows.png
  echo "docs/windows.png: $("$convert" docs/windows.png -format '%wx%h' info:)"

  # Ctrl+H as the keyboard gives it, to Wine's desktop (the console has the
  # focus in it); the counters fill for a few ticks.
  desktop=$(xdotool search --name 'Wine desktop' | head -1)
  xdotool windowfocus --sync "$desktop" key --clearmodifiers ctrl+h
  sleep "${VELMORA_SCREENSHOT_HEALTH_WAIT:-3}"
  xwd -root -silent | "$convert" xwd:- -crop 1024x768+0+0 -trim +repage docs/windows-health.png
  echo "docs/windows-health.png: $("$convert" docs/windows-health.png -format '%wx%h' info:)"
fi
