#!/usr/bin/env bash
# Installs the build into a temporary prefix and packs it, then checks what
# lands where, that the manual page renders, and that the usage text in the
# manual page is the one the program prints.
# Usage: check_install.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/brackenwold" ] || fail "bin/brackenwold not installed"
page=$work/prefix/share/man/man1/brackenwold.1.gz
[ -f "$page" ] || fail "share/man/man1/brackenwold.1.gz not installed"

LC_ALL=C MANWIDTH=120 man -l "$page" 2>"$work/man.err" | col -b >"$work/man.txt"
[ ! -s "$work/man.err" ] || fail "man reported: $(cat "$work/man.err")"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES CAVEATS; do
  grep -qx "$section" "$work/man.txt" || fail "manual page lacks $section"
done
grep -q '@' "$work/man.txt" && fail "manual page has an unfilled placeholder"

# The usage block of the page, without its indentation, must be exactly what
# the program prints for two arguments, without the CR of each line.
# The block starts at its "Usage:" line under the "Usage text" heading and
# runs to the next section; blank lines at its end are not part of it.
awk '/^   Usage text$/ {found = 1; next}
     found && /^[^ \t]/ {exit}
     found {sub(/^[ \t]+/, "")}
     found && /^Usage:/ {started = 1}
     started {lines[++n] = $0}
     END {
       first = 1; while (first <= n && lines[first] == "") first++
       last = n; while (last >= first && lines[last] == "") last--
       for (i = first; i <= last; i++) print lines[i]
     }' "$work/man.txt" >"$work/man-usage.txt"
"$work/prefix/bin/brackenwold" a b | tr -d '\r' >"$work/usage.txt"
diff -u "$work/usage.txt" "$work/man-usage.txt" ||
  fail "usage text differs between the program and the manual page"

(cd "$build" && cpack -B "$work/packages" >/dev/null)
archive=$(ls "$work"/packages/brackenwold-*-linux-*.tar.gz)
tar -tzf "$archive" | sed -e 's|^[^/]*/||' | grep -v '/$' | sort >"$work/contents.txt"
printf '%s\n' bin/brackenwold include/brackenwold/automation_server.h \
  share/doc/brackenwold/changelog.gz share/doc/brackenwold/copyright \
  share/man/man1/brackenwold.1.gz >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/contents.txt" || fail "unexpected archive contents"
echo "install, manual page and archive check out"
