#!/usr/bin/env bash
# Builds the Debian package from an existing build directory and checks it:
# its fields and dependencies, its contents, and the programs, manual pages
# and desktop entry as they come out of it. Installs nothing system-wide: the
# package is unpacked into a temporary directory and run from there.
#   scripts/check-package.sh [BUILD_DIR]     (default: build)
set -uo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build}
if [ ! -f "$dir/CMakeCache.txt" ] || [ ! -f "$dir/CPackConfig.cmake" ]; then
  echo "check-package: $dir is not a configured build directory (cmake -S . -B $dir first)" >&2
  exit 2
fi

passed=0
failed=0
check() {  # check "what" command...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "ok   - $what"
    passed=$((passed + 1))
  else
    echo "FAIL - $what"
    failed=$((failed + 1))
  fi
}

# --- build the package ---
log="$dir/check-package.log"
rm -f "$dir"/velmora-client_*.deb
if ! { cmake --build "$dir" -j "$(nproc)" && cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir"; } \
     >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "FAIL - the package builds (see $log)"
  echo "package: 0 passed, 1 failed"
  exit 1
fi
debs=("$dir"/velmora-client_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL - one package velmora-client_*.deb in $dir (found: ${debs[*]})"
  echo "package: 0 passed, 1 failed"
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
field() { dpkg-deb -f "$deb" "$1"; }

# --- fields and dependencies ---
check "Package is velmora-client" test "$(field Package)" = velmora-client
check "Version is the project's ($version)" test "$(field Version)" = "$version"
check "Section is science" test "$(field Section)" = science
check "Maintainer is set" test -n "$(field Maintainer)"
check "Description has a summary and a long text" test "$(field Description | wc -l)" -ge 3
depends=$(field Depends)
echo "     Depends: $depends"
check "Depends names libqt6widgets6" grep -Eq '(^|, )libqt6widgets6( |,|$)' <<<"$depends"
check "Depends names libc6" grep -Eq '(^|, )libc6( |,|$)' <<<"$depends"

# --- contents ---
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
has() { grep -qx "./$1" <<<"$contents"; }
for program in velmora-client velmora-sim velmora-cli; do
  check "holds usr/bin/$program" has "usr/bin/$program"
done
check "holds the desktop entry" has usr/share/applications/velmora-client.desktop
for size in 16 32 48; do
  check "holds the ${size}x${size} icon" has "usr/share/icons/hicolor/${size}x${size}/apps/velmora-client.png"
done
for program in velmora-client velmora-sim velmora-cli; do
  check "holds the manual page $program(1)" has "usr/share/man/man1/$program.1.gz"
done
check "holds the documents" has usr/share/doc/velmora-client/README.md
# Publishing to a broker is built where libmosquitto is (always in CI).
# (grep -c reads to the end: a grep -q stopping early would fail the pipeline.)
if [[ $(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/velmora-cli | grep -ac 'velmora-cli publish') -gt 0 ]]; then
  check "holds the systemd unit template velmora-publish@.service" has "usr/lib/systemd/system/velmora-publish@.service"
  check "holds the publishing page" has usr/share/doc/velmora-client/publish.md
  check "holds the systemd unit template velmora@.service" has "usr/lib/systemd/system/velmora@.service"
fi

# --- unpacked and run ---
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
check "velmora-cli --version says $version" test "$("$bin/velmora-cli" --version)" = "velmora-cli $version"
check "velmora-client --version says $version" test "$("$bin/velmora-client" --version)" = "velmora-client $version"
# Outputs are taken whole before they are searched: with pipefail, a grep -q
# that stops reading early would fail the pipeline through SIGPIPE.
sim_help() { local out; out=$("$bin/velmora-sim" --help) && [[ $out == "Usage: velmora-sim"* ]]; }
check "velmora-sim --help" sim_help
decodes() { "$bin/velmora-cli" decode tests/data/sample_capture.bin | cmp -s - tests/data/sample_capture.txt; }
check "the packaged velmora-cli decodes the sample capture as expected" decodes
# The unit's program line names a command and options the packaged program takes.
unit=$root/usr/lib/systemd/system/velmora@.service
if [ -f "$unit" ]; then
  unit_runs() {
    local exec_line out
    exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
    [[ $exec_line == "/usr/bin/velmora-cli service "* ]] || return 1
    out=$("$bin/velmora-cli" service --help) || return 1
    for option in --port --instrument --record --publish --credentials --reconnect; do
      grep -q -- "$option" <<<"$out" || return 1
    done
    grep -q '^Restart=on-failure$' "$unit" && grep -q '^EnvironmentFile=/etc/velmora/%i.env$' "$unit" &&
      grep -q '^SupplementaryGroups=dialout$' "$unit"
  }
  check "the unit velmora@.service runs velmora-cli service, restarts on failure, may reach serial devices" unit_runs
  if command -v systemd-analyze >/dev/null; then
    # An instance of the template, its program taken from the unpacked
    # package (nothing is installed here).
    mkdir -p "$root/verify"
    sed "s|/usr/bin/velmora-cli|$bin/velmora-cli|" "$unit" >"$root/verify/velmora@rig.service"
    check "systemd-analyze verifies an instance of velmora@.service" \
      systemd-analyze verify --man=no "$root/verify/velmora@rig.service"
  fi
fi

# The Python module, where the build has it: in Debian's place for python3,
# importable from there, and decoding as velmora-cli does.
if grep -q '^VELMORA_PYTHON:BOOL=ON' "$dir/CMakeCache.txt" && [ -d "$dir/python/velmora" ]; then
  check "holds the Python module in usr/lib/python3/dist-packages/velmora" has usr/lib/python3/dist-packages/velmora/__init__.py
  python_decodes() {
    PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import json, sys, velmora
data = open("tests/data/sample_capture.bin", "rb").read()
expected = [json.loads(line) for line in open("tests/data/sample_capture.jsonl")]
sys.exit(0 if velmora.decode(data) == expected else 1)'
  }
  check "the packaged Python module decodes the sample capture as velmora-cli does" python_decodes
fi

desktop=$root/usr/share/applications/velmora-client.desktop
icon=$(sed -n 's/^Icon=//p' "$desktop")
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
check "the desktop entry's Exec=$exec_program is a packaged program" test -x "$bin/$exec_program"
icons_match() {
  for size in 16 32 48; do
    test -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" || return 1
  done
}
check "the desktop entry's Icon=$icon names the packaged icons" icons_match
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate accepts the entry" desktop-file-validate "$desktop"
fi

if command -v man >/dev/null; then
  renders() {  # the page formats without a warning and has its NAME section
    local out
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) && [ -z "$out" ] &&
      out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$1" 2>/dev/null) && grep -q '^NAME' <<<"$out"
  }
  for program in velmora-client velmora-sim velmora-cli; do
    check "the manual page $program(1) renders" renders "$root/usr/share/man/man1/$program.1.gz"
  done
else
  echo "skip - manual pages rendered (man is not installed)"
fi

# --- installable on a fresh system ---
# apt resolves the package against an empty package database: every
# dependency must come from the archive. Simulated only; nothing is installed.
policy=$(apt-cache policy libqt6widgets6 2>/dev/null || true)
if command -v apt-get >/dev/null && grep -q 'Candidate: [0-9]' <<<"$policy"; then
  empty=$root/empty-status
  : >"$empty"
  resolves() {
    local out
    out=$(apt-get install -s -o Dir::State::status="$empty" "$(realpath "$deb")" 2>&1) &&
      grep -q '^Conf velmora-client ' <<<"$out"
  }
  check "apt-get install resolves every dependency on an empty system (simulated)" resolves
else
  echo "skip - dependency resolution (no apt package lists; run apt-get update)"
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
