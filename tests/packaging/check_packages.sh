#!/usr/bin/env bash
# Packs the build as the .deb and the .rpm an administrator installs, and
# checks them from the outside: the files each holds, their control fields
# and version, the .deb unpacked into a scratch root (dpkg -x) running on a
# demo mail tree and showing its manual page, and what lintian and rpmlint
# find. The version the program prints must be the one the packages carry.
# The daily repair's units come in both, disabled, with no maintainer script
# to enable or start them, and pass systemd-analyze verify where it exists.
# Usage: check_packages.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G "DEB;RPM" -B "$work/packages" >"$work/cpack.log") ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/packages/brackenwold_*.deb)
rpm=$(ls "$work"/packages/brackenwold-*.rpm)

# The files of both, folders left out; the .deb alone tells lintian why
# its journal folder is root's alone.
cat >"$work/expected.txt" <<'EOF'
/usr/bin/brackenwold
/usr/include/brackenwold/automation_server.h
/usr/lib/systemd/system/brackenwold-repair.service
/usr/lib/systemd/system/brackenwold-repair.timer
/usr/share/doc/brackenwold/changelog.gz
/usr/share/doc/brackenwold/copyright
/usr/share/man/man1/brackenwold.1.gz
EOF
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' |
  grep -vx /usr/share/lintian/overrides/brackenwold | LC_ALL=C sort >"$work/deb.txt"
diff -u "$work/expected.txt" "$work/deb.txt" || fail "unexpected .deb contents"
# The folders the package makes, with their modes: the journals' is root's
# alone, since they name every renamed file of every mailbox.
dpkg-deb --fsys-tarfile "$deb" | tar -tv |
  awk '{sub(/^\./, "", $6); print $1, $6}' >"$work/deb-modes.txt"
rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" >"$work/rpm-modes.txt"
for listing in "$work/deb-modes.txt" "$work/rpm-modes.txt"; do
  grep -Eqx 'drwx------ /var/log/brackenwold/?' "$listing" ||
    fail "no /var/log/brackenwold of mode 0700 in $listing"
  grep -Eqx 'drwxr-xr-x /etc/brackenwold/automation.d/?' "$listing" ||
    fail "no automation registry /etc/brackenwold/automation.d in $listing"
done
# Nothing enables or starts the timer on install: neither package has a
# maintainer script.
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$script" ] || fail "the .deb has a $script"
done
[ -z "$(rpm -qp --scripts "$rpm")" ] || fail "the .rpm has scripts: $(rpm -qp --scripts "$rpm")"
rpm -qlp "$rpm" >"$work/rpm-all.txt"
rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" | grep -v '^d' |
  cut -d' ' -f2- | LC_ALL=C sort >"$work/rpm.txt"
diff -u "$work/expected.txt" "$work/rpm.txt" || fail "unexpected .rpm contents"
# Every path rpm -qlp lists is one of those files or a folder above them
# that belongs to this package alone.
while read -r path; do
  grep -qx "$path" "$work/expected.txt" ||
    case $path in
      /usr/include/brackenwold | /usr/share/doc/brackenwold) ;;
      /etc/brackenwold | /etc/brackenwold/automation.d | /var/log/brackenwold) ;;
      *) fail ".rpm lists $path" ;;
    esac
done <"$work/rpm-all.txt"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brackenwold ] || fail "package name $(field Package)"
[ "$(field Section)" = mail ] || fail "section $(field Section)"
grep -q '<.*@.*>' <<<"$(field Maintainer)" || fail "maintainer $(field Maintainer)"
grep -q 'libc6 (>= ' <<<"$(field Depends)" || fail "dependencies $(field Depends)"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long description"
# The description teaches the journal, which --undo reads, before the undo.
field Description | tr '\n' ' ' | grep -q -- '--journal DIR.*--undo' ||
  fail "the description does not teach --journal before --undo"
version=$(field Version)
[ "$(rpm -qp --qf '%{VERSION}' "$rpm")" = "$version" ] ||
  fail "the .rpm carries version $(rpm -qp --qf '%{VERSION}' "$rpm"), the .deb $version"

root=$work/root
dpkg -x "$deb" "$root"
program=$root/usr/bin/brackenwold
[ "$("$program" --version)" = "brackenwold $version"$'\r' ] ||
  fail "--version prints $("$program" --version | tr -d '\r'), the package is $version"

# The demo tree of scripts/demo.sh, repaired by the installed program.
mail=$work/mail
mkdir -p "$mail/example.com/alice" "$mail/example.com/bob"
touch "$mail/example.com/alice/4e12-7.imap" "$mail/example.com/alice/inbox-1.imap" \
  "$mail/example.com/alice/calendar.tmp" "$mail/example.com/bob/Ee.tmp" \
  "$mail/example.com/bob/message.eml"
status=0
(cd "$work" && LC_ALL=C "$program" mail/ >"$work/report.txt" 2>"$work/errors.txt") ||
  status=$?
[ "$status" -eq 0 ] || fail "the demo run ended with status $status: $(cat "$work/errors.txt")"
[ ! -s "$work/errors.txt" ] || fail "the demo run wrote $(cat "$work/errors.txt")"
printf '%s\r\n' \
  'mail/example.com/alice/4e12-7.imap => mail/example.com/alice/4012.imap' \
  'mail/example.com/alice/inbox-1.imap => mail/example.com/alice/inbox.imap' \
  'mail/example.com/bob/Ee.tmp => mail/example.com/bob/21.tmp' >"$work/expected-report.txt"
cmp -s "$work/expected-report.txt" "$work/report.txt" ||
  fail "the demo run printed: $(cat -A "$work/report.txt")"
(cd "$work" && find mail -type f | LC_ALL=C sort) >"$work/tree.txt"
printf '%s\n' mail/example.com/alice/4012.imap mail/example.com/alice/calendar.tmp \
  mail/example.com/alice/inbox.imap mail/example.com/bob/21.tmp \
  mail/example.com/bob/message.eml >"$work/expected-tree.txt"
diff -u "$work/expected-tree.txt" "$work/tree.txt" || fail "the demo tree after the run"

# The units as installed. The root is the only argument the environment
# file may add: unset or empty, $BRACKENWOLD_ROOT unbraced gives no
# argument, where ${BRACKENWOLD_ROOT} would give an empty one.
units=$root/usr/lib/systemd/system
grep -qx 'ExecStart=/usr/bin/brackenwold --journal /var/log/brackenwold/ $BRACKENWOLD_ROOT' \
  "$units/brackenwold-repair.service" ||
  fail "the service runs $(grep ^ExecStart= "$units/brackenwold-repair.service")"
grep -qx 'EnvironmentFile=-/etc/default/brackenwold' "$units/brackenwold-repair.service" ||
  fail "the service reads no optional /etc/default/brackenwold"
grep -qx 'Persistent=true' "$units/brackenwold-repair.timer" || fail "the timer is not persistent"
grep -qx 'OnCalendar=daily' "$units/brackenwold-repair.timer" || fail "the timer is not daily"
if command -v systemd-analyze >/dev/null; then
  # Checked where the host can run them: the program from the unpacked
  # package in place of /usr/bin/brackenwold.
  mkdir "$work/units"
  cp "$units"/brackenwold-repair.* "$work/units/"
  sed -i "s|^ExecStart=/usr/bin/brackenwold |ExecStart=$program |" \
    "$work/units/brackenwold-repair.service"
  systemd-analyze verify --man=no "$work/units/brackenwold-repair.timer" \
    "$work/units/brackenwold-repair.service" >"$work/verify.txt" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$work/verify.txt")"
else
  echo "no systemd-analyze here: the units are not verified"
fi

page=$root/usr/share/man/man1/brackenwold.1.gz
LC_ALL=C MANWIDTH=80 man -l "$page" 2>"$work/man.err" | col -b >"$work/man.txt"
[ ! -s "$work/man.err" ] || fail "man reported: $(cat "$work/man.err")"
grep -q "^BRACKENWOLD(1)" "$work/man.txt" || fail "the manual page does not render"
grep -q "brackenwold --version" "$work/man.txt" || fail "the manual page lacks --version"
grep -q "Brackenwold $version" "$work/man.txt" || fail "the manual page lacks version $version"
grep -q '^License: ' "$root/usr/share/doc/brackenwold/copyright" ||
  fail "the copyright file names no licence"

# lintian must find no error; rpmlint none but the missing signature, which
# only a packager's key can give.
lintian --allow-root --fail-on error "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian: $(cat "$work/lintian.txt")"
rpmlint -r "$(dirname "$0")/../../packaging/linux/brackenwold.rpmlintrc" "$rpm" \
  >"$work/rpmlint.txt" 2>&1 || true
grep -q '1 packages and 0 specfiles checked' "$work/rpmlint.txt" ||
  fail "rpmlint did not run: $(cat "$work/rpmlint.txt")"
if grep ': E: ' "$work/rpmlint.txt" | grep -v ': E: no-signature'; then
  fail "rpmlint reports errors"
fi
echo "the .deb and the .rpm check out"
