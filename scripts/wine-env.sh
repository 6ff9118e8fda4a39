# Sourced by the scripts that run the Windows build under Wine: the private
# prefix under build-windows/, quiet, no Mono or Gecko prompts, never the
# desktop's own display, and $wine, the program that runs a .exe.
export WINEPREFIX=$PWD/build-windows/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine

# start_xvfb DIR WxHxD: a display of its own (the first free number, which
# Xvfb picks and writes to the descriptor); sets DISPLAY and xvfb_pid, logs
# to DIR/xvfb.log.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.05; done
  [ -s "$1/display" ] || { echo "Xvfb did not start:"; cat "$1/xvfb.log"; return 1; }
  export DISPLAY=:$(cat "$1/display")
}

# What a run leaves to end: the simulator ($sim_pid), a broker
# ($broker_pid) and its subscriber ($subscriber_pid), the prefix's com12
# link, Wine's processes (while their display is still there), the display
# ($xvfb_pid) and the work folder ($work). For trap ... EXIT.
sim_pid=
broker_pid=
subscriber_pid=
xvfb_pid=
wine_cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "$subscriber_pid" ] && kill "$subscriber_pid" 2>/dev/null && wait "$subscriber_pid" 2>/dev/null
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/com12"
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
