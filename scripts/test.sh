#!/usr/bin/env bash
# Builds everything and runs every test: the native build, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer; between the
# two, a short run of each fuzzer; then the walk's tests under
# ThreadSanitizer; last, the Windows build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
build_and_test() {  # build_and_test DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

build_and_test build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
scripts/fuzz.sh 5
build_and_test build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBRACKENWOLD_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
# The walk lists folders ahead of itself on threads of its own: its tests
# run under ThreadSanitizer as well.
cmake -S . -B build/threads -DCMAKE_BUILD_TYPE=Debug -DBRACKENWOLD_THREAD_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build/threads -j "$jobs" --target unit_tests posix_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/threads --output-on-failure -j "$jobs" \
  -R '^(Walker|WalkCounts|LinuxDescriptorBudget|.*ReadAhead)'
scripts/test-windows.sh
echo "all tests passed"
