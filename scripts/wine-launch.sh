#!/bin/bash
# Runs one Windows test program under Wine: wine-launch.sh WINE PROGRAM ARGS...
#
# Under a full parallel test run Wine now and then fails to start a program
# at all: it exits at once, non-zero, having written nothing, not even the
# test framework's first line. Such a launch, and only such a one, is made
# again, once, and said so on standard error. A program that wrote anything
# is never run again, whatever its status. Its output goes on as it comes,
# through pipes, as it would without this script.
wine=$1
shift
written=$(mktemp) || exit 1
trap 'rm -f "$written"' EXIT

launch() {
  : >"$written"
  "$wine" "$@" 2> >(tee -a "$written" >&2) | tee -a "$written"
  local status=${PIPESTATUS[0]}
  wait
  return "$status"
}

launch "$@"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$written" ]; then
  echo "wine-launch: $wine started nothing (status $status); starting it again" >&2
  launch "$@"
  status=$?
fi
exit "$status"
