#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (VELMORA_FUZZ_SECONDS, default 60) from its committed seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${VELMORA_FUZZ_SECONDS:-60}
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_GUI=OFF -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"

status=0
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  work=build-fuzz/corpus-$name
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
       -artifact_prefix="build-fuzz/$name-" "$work" "fuzz/corpus/$name" 2>"build-fuzz/$name.log"; then
    echo "$name FAILED:"; tail -n 40 "build-fuzz/$name.log"; status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "build-fuzz/$name.log" || true
    grep -Eo 'cov: [0-9]+ ft: [0-9]+' "build-fuzz/$name.log" | tail -n 1
  fi
done
if [ $status -eq 0 ]; then echo "fuzz: 2 passed, 0 failed" | sed "s/2/$(ls build-fuzz/fuzz/*_fuzz | wc -l)/"; fi
exit $status
