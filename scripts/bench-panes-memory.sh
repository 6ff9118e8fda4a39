#!/usr/bin/env bash
# The panes' memory at a million lines, the Qt window's and the Win32
# window's in one run: both fill their three panes to 1,000,000 lines each
# and are fed M minutes of full-rate reports (default 10), then print their
# resident memory (Linux) / working set (Wine) against the pane text held,
# goal <= text + 64 MiB. The Win32 run also prints its push at 1,000,000 /
# 1,000 lines and the baseline of one EDIT control holding a full pane.
#   scripts/bench-panes-memory.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELMORA_GUI=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target window_push_bench >/dev/null
[ -f build-windows/CMakeCache.txt ] || cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON >/dev/null
cmake --build build-windows -j "$(nproc)" --target pane_memory_win32_bench >/dev/null

echo "== Qt window (off-screen)"
QT_QPA_PLATFORM=offscreen build-bench/bench/window_push_bench --minutes "$minutes" --memory-only

echo "== Win32 window (Wine, private X display)"
. scripts/wine-env.sh
work=$(mktemp -d)
trap wine_cleanup EXIT
start_xvfb "$work" 1280x1024x24
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
# One virtual desktop, as scripts/test-windows.sh sets it: no window manager here.
if ! grep -q 'Wine\\\\Explorer\\\\Desktops' "$WINEPREFIX/user.reg" 2>/dev/null; then
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\n"Desktop"="Default"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\n"Default"="1024x768"\n' \
    >"$work/desktop.reg"
  "$wine" regedit /S "$work/desktop.reg" >/dev/null 2>&1
fi
"$wine" build-windows/pane_memory_win32_bench.exe --minutes "$minutes"
