#!/usr/bin/env bash
# Cross-builds the Windows executable with mingw-w64 for x86_64 and i686, and
# runs the x86_64 build's tests under Wine in a fresh, throw-away prefix. The
# i686 build only has to compile and link: this machine cannot run 32-bit
# programs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-$(nproc)}
export CTEST_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL
cross_build() {  # cross_build PRESET (configure and build presets alike)
  cmake --preset "$1" >/dev/null
  # Compiler warnings already fail the build; the linker's must as well.
  local log
  log=$(cmake --build --preset "$1" 2>&1) || { echo "$log"; return 1; }
  echo "$log"
  if grep -q 'warning' <<<"$log"; then
    echo "$1: the build has warnings" >&2
    return 1
  fi
}
cross_build win64
cross_build win32
tests/packaging/check_windows_packages.sh build/win64 build/win32

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all
# Without a debugger a crash ends the process instead of printing a long
# dump to standard output.
export WINEDLLOVERRIDES=winedbg.exe=d
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

started=$SECONDS
# Boot the prefix with a server of its own and wait until every process of
# the boot has ended; only then start the persistent server that serves the
# tests in turn. Started the other way round, the boot leaves two service
# managers behind, the RPC service never starts, and every test process
# waits ten seconds for it the first time it uses automation.
"$wine" wineboot -i 2>/dev/null
"$wineserver" -w
"$wineserver" -p

# The test automation server, registered for the mail server's identifier.
clsid='{6B1F0A53-2C1E-4F57-9A0D-3E5C7B21D4A8}'
server=$("$wine" winepath -w "$PWD/build/win64/tests/win32/mail_server_fixture.dll")
reg() { "$wine" reg add "$@" /f >/dev/null; }
reg 'HKCR\OnvarCOM.ApiObject\CLSID' /ve /d "$clsid"
reg "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /d "$server"
reg "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /d Both

# A scratch drive for the tests of drive roots.
mkdir "$WINEPREFIX/drive_m"
ln -s ../drive_m "$WINEPREFIX/dosdevices/m:"
export BRACKENWOLD_TEST_DRIVE=M:

echo "Wine prefix ready after $((SECONDS - started)) s"
ctest --preset win64
echo "Wine stage took $((SECONDS - started)) s"
