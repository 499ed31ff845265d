#!/usr/bin/env bash
# Measures under Wine what ordering the names of one folder of FILES files
# (100,000 unless given) costs the Windows listing: before, with the
# locale's comparison called inside every comparison of the sort, and now,
# with a sort key made once per name; the median of RUNS runs of each (5
# unless given), their ratio, and the time of whole brackenwold runs on the
# folder and on an empty one (what starting a process under Wine costs).
#
#   bench/windows_order.sh [FILES] [RUNS]
#
# The names look like mail messages and qualify by their suffix, but hold
# nothing to repair, so no run changes the folder. Needs the mingw-w64
# cross compilers and Wine (scripts/install-deps.sh installs them); builds
# into build/bench-win64 and works in a temporary folder it removes.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-100000}
runs=${2:-5}
build=build/bench-win64
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 2 --target brackenwold >/dev/null
x86_64-w64-mingw32-g++-win32 -std=c++20 -O2 -Wall -Wextra -static -Isrc \
  bench/windows_name_order.cc src/platform/win32/name_order.cc \
  -o "$build/windows_name_order.exe"

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$wine" wineboot -i 2>/dev/null
"$wineserver" -w
"$wineserver" -p

mkdir "$work/folder" "$work/empty"
seq 0 $((files - 1)) |
  awk '{ printf "%d.M%06dP%d.mx%d.imap\n", 1700000000 + $1, $1 * 7919 % 1000000,
         1000 + $1 % 30000, $1 % 4 }' |
  (cd "$work/folder" && xargs touch)

"$wine" "$build/windows_name_order.exe" "Z:$work/folder" "$runs"

# The median wall time of RUNS whole runs of brackenwold on FOLDER.
median_run() {
  local times=() start
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$wine" "$build/src/brackenwold.exe" "Z:$1" >/dev/null
    times+=("$(awk "BEGIN { print $(date +%s.%N) - $start }")")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}
printf 'whole run on the folder:               %.3f s\n' "$(median_run "$work/folder")"
printf 'whole run on an empty folder:          %.3f s\n' "$(median_run "$work/empty")"
