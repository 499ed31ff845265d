#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for SECONDS (10 by default).
# New inputs that reach new code are kept in build/fuzz/corpus/, so later
# runs go on from there; an input that breaks a property is written to
# build/fuzz/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}

cmake -S tests/fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$(nproc)"

for fuzzer in rewrite command_line collation_order; do
  corpus=build/fuzz/corpus/$fuzzer
  log=build/fuzz/$fuzzer.log
  mkdir -p "$corpus"
  echo "fuzzing $fuzzer for ${seconds}s"
  if ! build/fuzz/${fuzzer}_fuzzer "$corpus" "tests/fuzz/seeds/$fuzzer" \
    -dict="tests/fuzz/$fuzzer.dict" -max_total_time="$seconds" \
    -artifact_prefix="build/fuzz/${fuzzer}-" -print_final_stats=1 \
    >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzzer $fuzzer failed; the input is in build/fuzz/${fuzzer}-*" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$log"
done
