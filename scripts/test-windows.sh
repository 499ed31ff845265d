#!/usr/bin/env bash
# Cross-builds the Windows executable with mingw-w64 for x86_64 and i686, and
# runs each build's tests under Wine in a fresh, throw-away prefix of its
# own: a 64-bit prefix for the x86_64 build, a 32-bit one for the i686
# build; the release ZIPs are built by their own presets and checked. The
# 32-bit Wine is installed when missing. It needs a kernel that
# runs 32-bit programs; where the kernel refuses them, the script says so
# and the i686 build is only built and linked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-$(nproc)}
export CTEST_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL
# Runs a build command of PRESET. Compiler warnings already fail the build;
# the linker's must as well.
without_warnings() {  # without_warnings PRESET COMMAND...
  local preset=$1 log
  shift
  log=$("$@" 2>&1) || { echo "$log"; return 1; }
  echo "$log"
  if grep -q 'warning' <<<"$log"; then
    echo "$preset: the build has warnings" >&2
    return 1
  fi
}
cross_build() {  # cross_build PRESET (configure and build presets alike)
  cmake --preset "$1" >/dev/null
  without_warnings "$1" cmake --build --preset "$1"
}
cross_build win64
cross_build win32
# The ZIPs come from release builds of their own, without tests, stripped;
# a ZIP an older version left is removed first.
for preset in release-win64 release-win32; do
  rm -f build/$preset/*.zip
  without_warnings $preset cmake --workflow --preset $preset
done
tests/packaging/check_windows_packages.sh build/release-win64/*.zip \
  build/release-win32/*.zip

export WINEDEBUG=-all
# Without a debugger a crash ends the process instead of printing a long
# dump to standard output.
export WINEDLLOVERRIDES=winedbg.exe=d
wineserver=/usr/lib/wine/wineserver
prefix=
cleanup() {
  [ -n "$prefix" ] || return 0
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
  prefix=
}
trap cleanup EXIT

# Runs the tests of the build PRESET with the Wine loader WINE in a fresh
# prefix of the architecture ARCH (win64 or win32).
wine_tests() {  # wine_tests PRESET WINE ARCH
  local preset=$1 wine=$2
  prefix=$(mktemp -d)
  export WINEPREFIX=$prefix WINEARCH=$3
  local started=$SECONDS
  # Boot the prefix with a server of its own and wait until every process of
  # the boot has ended; only then start the persistent server that serves the
  # tests in turn. Started the other way round, the boot leaves two service
  # managers behind, the RPC service never starts, and every test process
  # waits ten seconds for it the first time it uses automation.
  "$wine" wineboot -i 2>/dev/null
  "$wineserver" -w
  "$wineserver" -p

  # The test automation server, registered for the mail server's identifier.
  local clsid='{6B1F0A53-2C1E-4F57-9A0D-3E5C7B21D4A8}' server
  server=$("$wine" winepath -w "$PWD/build/$preset/tests/win32/mail_server_fixture.dll")
  reg() { "$wine" reg add "$@" /f >/dev/null; }
  reg 'HKCR\OnvarCOM.ApiObject\CLSID' /ve /d "$clsid"
  reg "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /d "$server"
  reg "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /d Both

  # A scratch drive for the tests of drive roots.
  mkdir "$WINEPREFIX/drive_m"
  ln -s ../drive_m "$WINEPREFIX/dosdevices/m:"
  export BRACKENWOLD_TEST_DRIVE=M:
  # A scratch share for the tests of share roots: Wine reaches
  # \\SERVER\SHARE through the link dosdevices/unc/SERVER/SHARE.
  mkdir "$WINEPREFIX/share_scratch"
  mkdir -p "$WINEPREFIX/dosdevices/unc/localhost"
  ln -s ../../../share_scratch "$WINEPREFIX/dosdevices/unc/localhost/scratch"
  export BRACKENWOLD_TEST_SHARE='\\localhost\scratch'

  echo "$preset: Wine prefix ready after $((SECONDS - started)) s"
  ctest --preset "$preset"
  echo "$preset: Wine stage took $((SECONDS - started)) s"
  cleanup
}

# True where the kernel runs 32-bit x86 programs: a program of three
# instructions that exits with status 0 is assembled and run.
runs_32bit_programs() {
  local work status=0
  work=$(mktemp -d)
  printf '.globl _start\n_start: movl $1, %%eax\nxorl %%ebx, %%ebx\nint $0x80\n' \
    >"$work/exit.s"
  as --32 -o "$work/exit.o" "$work/exit.s" &&
    ld -m elf_i386 -o "$work/exit" "$work/exit.o" &&
    "$work/exit" 2>/dev/null || status=$?
  rm -rf "$work"
  return $status
}

# The 32-bit Wine is a package of the i386 architecture.
install_wine32() {
  [ -e /usr/lib/wine/wine ] && return 0
  local sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "installing: wine32:i386"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq wine32:i386
}

wine_tests win64 /usr/lib/wine/wine64 win64
if runs_32bit_programs; then
  install_wine32
  wine_tests win32 /usr/lib/wine/wine win32
else
  echo "win32: NOT TESTED: this kernel does not run 32-bit programs" \
    "(execve of an i386 program fails), so neither can the 32-bit Wine;" \
    "the i686 build was built, linked and packed only" >&2
fi
