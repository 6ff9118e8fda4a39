#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, the same tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests
# under ThreadSanitizer, the fuzz targets for a bounded time, the .deb
# package check, and the Windows build with its tests under Wine. Installs
# missing Debian packages first when run as root.
#   scripts/test.sh --quick   the plain build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/test.sh [--quick]"
  echo "  (no argument)  every stage: plain build and tests, package, sanitizers, fuzzing, Windows"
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

stage() { printf '\n=== %s ===\n' "$*"; }

stage "module boundaries"
scripts/check-modules.sh

stage "build and test (RelWithDebInfo)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_GUI=ON -DVELMORA_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
[ $quick -eq 1 ] && exit 0

stage "package"
scripts/check-package.sh build

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=address -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

stage "ThreadSanitizer (tests that run threads)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=thread -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -L 'threads|e2e|gui'

stage "fuzzing (${VELMORA_FUZZ_SECONDS:-60} s a target)"
scripts/fuzz.sh

stage "Windows: cross-build, and its tests under Wine"
scripts/test-windows.sh
