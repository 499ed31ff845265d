#!/usr/bin/env bash
# Installs the Debian packages that are missing for building the program
# (`install-deps.sh build`: what scripts/demo.sh needs) or for building and
# running every test (`install-deps.sh test`, the default: what
# scripts/test.sh needs).
#
# The test set holds an ssh server, which the sshfs tests start themselves
# in a network namespace of their own. Installing it must not start or
# enable a daemon on this machine: while the packages install, a
# policy-rc.d refuses every service start, and the services the ssh
# server's package enables are disabled again. A daemon the install left
# running anyway fails the script.
#
# BRACKENWOLD_DEPS_ROOT is put before every path the script looks at to
# tell whether a package is installed, so that a test can make them all
# look missing.
set -euo pipefail

set_name=${1:-test}
case $set_name in
  build | test) ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
root=${BRACKENWOLD_DEPS_ROOT:-}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
need() {  # need PACKAGE CHECK-PATH
  if [ ! -e "$root$2" ]; then missing+=("$1"); fi
}

# Building the program: the compiler, CMake and the make it drives.
need cmake /usr/bin/cmake
need g++ /usr/bin/g++
need make /usr/bin/make

if [ "$set_name" = test ]; then
  need googletest /usr/src/googletest/CMakeLists.txt
  need libgtest-dev /usr/include/gtest/gtest.h
  need man-db /usr/bin/man
  need bsdextrautils /usr/bin/col
  need unzip /usr/bin/unzip
  # The sources of the locales, for the collating one the tests use.
  need locales /usr/share/i18n/locales/en_US
  need clang-14 /usr/bin/clang++-14
  need libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
  # File systems without a no-replace rename, mounted by the tests, and a
  # tracer that widens race windows in them.
  need bindfs /usr/bin/bindfs
  need strace /usr/bin/strace
  # sshfs, served by an ssh daemon that the tests start on the loopback of a
  # network namespace of their own (tests/reliability/on_sshfs.py).
  need sshfs /usr/bin/sshfs
  need openssh-server /usr/sbin/sshd
  need openssh-client /usr/bin/ssh-keygen
  need iproute2 /usr/sbin/ip
  # The packages: the .deb's run-time dependencies are computed by
  # dpkg-shlibdeps, the .rpm is built by rpmbuild, and both are checked by
  # their linters.
  need dpkg-dev /usr/bin/dpkg-shlibdeps
  need lintian /usr/bin/lintian
  need rpm /usr/bin/rpmbuild
  need rpmlint /usr/bin/rpmlint
  # The Windows build: cross compilers, and Wine to run its tests.
  need g++-mingw-w64-x86-64-win32 /usr/bin/x86_64-w64-mingw32-g++-win32
  need g++-mingw-w64-i686-win32 /usr/bin/i686-w64-mingw32-g++-win32
  need wine64 /usr/lib/wine/wine64
fi

# The ssh daemons running now, by process id.
sshd_pids() { pgrep -x sshd | sort || true; }

# A policy-rc.d that refuses every start (status 101) while the packages
# install, removed afterwards; one the administrator keeps is left alone.
policy=/usr/sbin/policy-rc.d
remove_policy() { "${sudo_cmd[@]}" rm -f "$policy"; }
install_missing() {
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  # The build set holds no package with a service.
  if [ "$set_name" = test ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# installed by scripts/install-deps.sh while it installs\nexit 101\n' |
      "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    trap remove_policy EXIT
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
}

if [ ${#missing[@]} -gt 0 ]; then
  # Only the ssh server's package could start an ssh daemon; the sshfs
  # tests start their own, which may run meanwhile.
  installs_sshd=false
  if [[ " ${missing[*]} " == *" openssh-server "* ]]; then installs_sshd=true; fi
  before=$(sshd_pids)
  install_missing
  if $installs_sshd; then
    # The package enables its daemon for the next boot; it was asked for
    # the tests only.
    if command -v deb-systemd-helper >/dev/null; then
      "${sudo_cmd[@]}" deb-systemd-helper disable ssh.service ssh.socket >/dev/null 2>&1 || true
    fi
    if command -v update-rc.d >/dev/null; then
      "${sudo_cmd[@]}" update-rc.d ssh disable >/dev/null 2>&1 || true
    fi
  fi
  if [ -e "$policy" ] && grep -q 'installed by scripts/install-deps.sh' "$policy"; then
    remove_policy
    trap - EXIT
  fi
  if $installs_sshd; then
    started=$(comm -13 <(echo "$before") <(sshd_pids) | grep . || true)
    if [ -n "$started" ]; then
      echo "the install left an ssh daemon running (process $started)" >&2
      exit 1
    fi
  fi
fi

[ "$set_name" = test ] || exit 0

# The name order is tested under collating locales, a multi-byte and a
# single-byte one, as well as under C. They are listed in locale.gen and
# made by locale-gen, since every later install or upgrade of the locales
# package (the 32-bit Wine brings one) makes the archive anew from that list
# and drops whatever it does not name.
need_locale() {  # need_locale NAME CHARSET PATTERN
  if locale -a 2>/dev/null | grep -qix "$3"; then return; fi
  echo "generating the $1 locale"
  if ! grep -qx "$1 $2" /etc/locale.gen; then
    echo "$1 $2" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
}
need_locale en_US.UTF-8 UTF-8 'en_US.utf-\?8'
need_locale en_US.ISO-8859-1 ISO-8859-1 'en_US.iso-\?88591'
