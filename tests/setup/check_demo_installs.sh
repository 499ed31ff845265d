#!/usr/bin/env bash
# scripts/demo.sh installs what building the program needs and nothing of
# what only the tests need (an ssh server, Wine, file systems): it is run
# with every package looking missing, and with an apt-get first on the PATH
# that only records what it is asked for. The cmake it then calls stops the
# demo there.
# Usage: check_demo_installs.sh SOURCE-DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$DEMO_LOG"
FAKE
cat >"$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
cat >"$work/bin/cmake" <<'FAKE'
#!/bin/sh
echo "cmake $*" >>"$DEMO_LOG"
exit 1
FAKE
chmod +x "$work/bin/"*
export DEMO_LOG=$work/log.txt
status=0
BRACKENWOLD_DEPS_ROOT=$work/empty PATH=$work/bin:$PATH "$source/scripts/demo.sh" \
  >"$work/demo.txt" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the demo ran on past the fake cmake: $(cat "$work/demo.txt")"
printf '%s\n' 'apt-get update -qq' 'apt-get install -y -qq cmake g++ make' \
  'cmake --preset release' >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/log.txt" ||
  fail "the demo asked for other packages, or built otherwise"
echo "the demo installs only the build packages"
