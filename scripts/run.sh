#!/usr/bin/env bash
# Builds, starts the instrument simulator on COM9 and then the console.
# Installs missing Debian packages first when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_GUI=ON
cmake --build build -j "$(nproc)"

build/tools/velmora-sim --port 9 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 0.3

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: velmora-client needs a desktop (or QT_QPA_PLATFORM=offscreen)." >&2
  echo "Without one, talk to the simulator with: build/tools/velmora-cli monitor --port 9" >&2
  echo "  or: build/tools/velmora-cli send --port 9 H" >&2
  exit 1
fi
build/src/view/velmora-client
