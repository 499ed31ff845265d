#!/usr/bin/env bash
# Builds everything and runs every test, each stage a preset of
# CMakePresets.json: the native build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer; between the two, a short
# run of each fuzzer; then the tests labelled threads under ThreadSanitizer;
# the release build and its packages; last, the Windows build's tests under
# Wine. Any one stage runs alone with `cmake --workflow --preset NAME`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-$(nproc)}
export CTEST_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL

cmake --workflow --preset native
# Every test carries a label, so that the stages that pick tests by label
# see every test of their kind.
if ctest --test-dir build/native -N -LE . | grep -q 'Test *#'; then
  ctest --test-dir build/native -N -LE . >&2
  echo "the tests above carry no label" >&2
  exit 1
fi
scripts/fuzz.sh 5
cmake --workflow --preset sanitize
# The walk lists folders ahead of itself on threads of its own: its tests
# run under ThreadSanitizer as well.
cmake --workflow --preset threads
cmake --workflow --preset release
tests/packaging/check_packages.sh build/release
scripts/test-windows.sh
echo "all tests passed"
