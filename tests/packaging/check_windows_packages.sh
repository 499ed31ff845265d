#!/usr/bin/env bash
# Checks each Windows ZIP: the static brackenwold.exe, stripped (no debug
# sections, no symbol table) and holding no path of the tree it was built
# in, which may import only the system's own DLLs and of them only functions
# the oldest supported Windows has, and whose PE header names that Windows;
# and a README.txt with CR LF line ends.
# Usage: check_windows_packages.sh ZIP...
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
allowed_imports=$(dirname "$0")/windows_imports.txt

# The oldest Windows each build runs on, as the PE header's system and
# subsystem version: Windows XP, and Windows XP x64 for the 64-bit build.
declare -A oldest_windows=([i686]=5.1 [x86_64]=5.2)

# The imported functions of a PE file, one "dll function" a line.
imported_functions() {
  objdump -p "$1" | awk -F'\t' '
    /DLL Name:/ { split($2, name, ": "); dll = tolower(name[2]); next }
    dll != "" && NF >= 3 && $2 ~ /^[0-9a-f]+$/ {
      count = split($3, fields, " "); print dll, fields[count]
    }'
}

# The PE header's version field NAME (such as Subsystem), as major.minor.
header_version() {  # header_version FILE NAME
  objdump -p "$1" | awk -v name="$2" '
    $1 == "Major" name "Version" { major = $2 }
    $1 == "Minor" name "Version" { minor = $2 }
    END { print major "." minor }'
}

# DLLs that every Windows installation has; anything else (the compiler's
# run-time libraries above all) would have to ship beside the program.
system_dlls='^(kernel32|user32|advapi32|ole32|oleaut32|msvcrt|ntdll|shell32|api-ms-win-.*)\.dll$'

for archive in "$@"; do
  [ -f "$archive" ] || fail "$archive: no such ZIP"
  unpacked=$work/unpacked-$(basename "$archive")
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
  debug_sections=$(objdump -h "$exe" | awk '$2 ~ /^\.(z?debug|stab)/ { print $2 }')
  [ -z "$debug_sections" ] ||
    fail "$archive: brackenwold.exe holds debug sections:" $debug_sections
  objdump -t "$exe" | grep -qx 'no symbols' ||
    fail "$archive: brackenwold.exe holds a symbol table"
  ! grep -qaF "$source_dir" "$exe" ||
    fail "$archive: brackenwold.exe holds the build's path $source_dir"
  imports=$(objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$imports" ] || fail "$archive: no imports read from brackenwold.exe"
  for dll in $imports; do
    [[ $dll =~ $system_dlls ]] || fail "$archive: brackenwold.exe needs $dll"
  done
  functions=$(imported_functions "$exe")
  [ -n "$functions" ] || fail "$archive: no imported functions read"
  unknown=$(grep -vxF -f <(grep -v '^#' "$allowed_imports") <<<"$functions" || true)
  [ -z "$unknown" ] ||
    fail "$archive: brackenwold.exe imports what $allowed_imports does not list:" $unknown
  processor=${archive##*-windows-}
  processor=${processor%.zip}
  oldest=${oldest_windows[$processor]:?"$archive: no oldest Windows for $processor"}
  for field in OSystem Subsystem; do
    version=$(header_version "$exe" "$field")
    [ "$version" = "$oldest" ] ||
      fail "$archive: the PE header's $field version is $version, not $oldest"
  done
  echo "$(basename "$archive"): brackenwold.exe ($(stat -c %s "$exe") bytes, stripped;" \
    "Windows $oldest and later; imports: $(echo $imports)), README.txt"
done
