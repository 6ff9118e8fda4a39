#!/usr/bin/env bash
# Builds everything and runs every test: the plain build (gcc, the one the
# package is made from), the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the
# fuzz targets for a bounded time, the .deb package check, and the Windows
# build with its tests under Wine. The sanitizer builds are clang builds of
# the whole tree, so clang's lock analysis and its warnings come with them at
# no extra cost: any warning there, the analysis's included, fails the run.
# Installs missing Debian packages first when run as root.
# A two-minute soak of the unattended service (scripts/soak.sh) follows the
# plain build's tests.
#   scripts/test.sh --quick   the plain build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/test.sh [--quick]"
  echo "  (no argument)  every stage: plain build and tests, soak, package, sanitizers, fuzzing, Windows"
  echo "  --quick        the plain build and its tests only"
}

# Anything else is refused before any work starts: a mistyped option must
# not start the full run.
quick=0
for argument in "$@"; do
  case $argument in
    --quick) quick=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "scripts/test.sh: unknown argument '$argument'" >&2; usage >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1

# Each stage's name, how long it took and the processor time its programs
# used, printed as it ends and together at the end of the run. On a machine
# shared with other work the elapsed time stretches; the processor time
# hardly does.
stage_name=
stage_start=$SECONDS
stage_cpu_start=0
stage_times=()
children_cpu() {  # seconds of processor time used by this script's finished child processes
  local fields
  read -ra fields </proc/$$/stat
  echo $(((fields[15] + fields[16]) / $(getconf CLK_TCK)))
}
min_s() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
end_stage() {
  [ -n "$stage_name" ] || return 0
  local took=$((SECONDS - stage_start)) cpu=$(($(children_cpu) - stage_cpu_start))
  stage_times+=("$(printf '%7s %7s  %s' "$(min_s $took)" "$(min_s $cpu)" "$stage_name")")
  printf '=== %s: %s elapsed, %s processor ===\n' "$stage_name" "$(min_s $took)" "$(min_s $cpu)"
  stage_name=
}
stage() {
  end_stage
  stage_name=$*
  stage_start=$SECONDS
  stage_cpu_start=$(children_cpu)
  printf '\n=== %s ===\n' "$stage_name"
}
report_times() {
  local status=$?
  end_stage
  printf '\n=== stage times (min:s) ===\n%7s %7s\n' elapsed processor
  printf '%s\n' "${stage_times[@]}"
  printf '%7s %7s  in all\n' "$(min_s $SECONDS)" "$(min_s "$(children_cpu)")"
  return $status
}
trap report_times EXIT

# A clang build directory with warnings as errors. One that an older run
# configured with another compiler is made anew: CMake does not change the
# compiler of an existing build directory.
configure_clang() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  CXX=clang++ cmake -S . -B "$dir" -DVELMORA_GUI=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
}

stage "module boundaries"
scripts/check-modules.sh

stage "build and test (RelWithDebInfo)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_GUI=ON -DVELMORA_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
[ $quick -eq 1 ] && exit 0

stage "soak of velmora-cli service (2 minutes)"
scripts/soak.sh --minutes 2 --build build

stage "package"
scripts/check-package.sh build

stage "AddressSanitizer + UndefinedBehaviorSanitizer (clang, lock analysis)"
configure_clang build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=address
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

stage "ThreadSanitizer, tests that start threads (clang, lock analysis)"
configure_clang build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -L 'threads|e2e|gui'

stage "fuzzing (${VELMORA_FUZZ_SECONDS:-60} s a target)"
scripts/fuzz.sh

stage "Windows: cross-build, and its tests under Wine"
scripts/test-windows.sh
