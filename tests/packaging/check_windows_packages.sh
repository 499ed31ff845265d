#!/usr/bin/env bash
# Packs the cross-built Windows executables and checks each ZIP: the static
# brackenwold.exe, which may import only the system's own DLLs, and a
# README.txt with CR LF line ends.
# Usage: check_windows_packages.sh BUILD-DIR...
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# DLLs that every Windows installation has; anything else (the compiler's
# run-time libraries above all) would have to ship beside the program.
system_dlls='^(kernel32|user32|advapi32|ole32|oleaut32|msvcrt|ntdll|shell32|api-ms-win-.*)\.dll$'

for build in "$@"; do
  (cd "$build" && cpack -B "$work/$(basename "$build")" >/dev/null)
  archive=$(ls "$work/$(basename "$build")"/brackenwold-*-windows-*.zip)
  unpacked=$work/unpacked-$(basename "$build")
  mkdir "$unpacked"
  unzip -q "$archive" -d "$unpacked"
  contents=$(cd "$unpacked" && find . -type f | sed -e 's|^\./[^/]*/||' | sort | tr '\n' ' ')
  [ "$contents" = "README.txt brackenwold.exe " ] ||
    fail "$archive holds: $contents"
  exe=$(find "$unpacked" -name brackenwold.exe)
  readme=$(find "$unpacked" -name README.txt)
  if grep -q $'[^\r]$' "$readme"; then
    fail "$archive: README.txt has lines that do not end in CR LF"
  fi
  imports=$(objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$imports" ] || fail "$archive: no imports read from brackenwold.exe"
  for dll in $imports; do
    [[ $dll =~ $system_dlls ]] || fail "$archive: brackenwold.exe needs $dll"
  done
  echo "$(basename "$archive"): brackenwold.exe (imports: $(echo $imports)), README.txt"
done
