#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (VELMORA_FUZZ_SECONDS, default 60) from its committed seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${VELMORA_FUZZ_SECONDS:-60}
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_GUI=OFF -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

passed=0
failed=0
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  work=build-fuzz/corpus-$name
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/$name-" "$work" "fuzz/corpus/$name" 2>"build-fuzz/$name.log"; then
    echo "$name FAILED:"; tail -n 40 "build-fuzz/$name.log"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "build-fuzz/$name.log" || true
    grep -Eo 'cov: [0-9]+ ft: [0-9]+' "build-fuzz/$name.log" | tail -n 1
  fi
done
printf 'fuzz: %d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
