#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
need() {  # need PACKAGE CHECK-PATH
  if [ ! -e "$2" ]; then missing+=("$1"); fi
}

need cmake /usr/bin/cmake
need g++ /usr/bin/g++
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
# dpkg-shlibdeps, the .rpm is built by rpmbuild, and both are checked by their
# linters.
need dpkg-dev /usr/bin/dpkg-shlibdeps
need lintian /usr/bin/lintian
need rpm /usr/bin/rpmbuild
need rpmlint /usr/bin/rpmlint
# The Windows build: cross compilers, and Wine to run its tests.
need g++-mingw-w64-x86-64-win32 /usr/bin/x86_64-w64-mingw32-g++-win32
need g++-mingw-w64-i686-win32 /usr/bin/i686-w64-mingw32-g++-win32
need wine64 /usr/lib/wine/wine64

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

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

