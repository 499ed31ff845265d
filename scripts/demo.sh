#!/usr/bin/env bash
# Builds brackenwold and runs it on a small demo mail tree created in a
# temporary folder, printing the tree before and after: first a dry run,
# then the repair, then its undo from the report it printed. It installs
# only what building the program needs, and builds the program alone, in
# the release preset, which leaves the tests out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target brackenwold
program=build/release/src/brackenwold

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
mail=$demo/mail
mkdir -p "$mail/example.com/alice" "$mail/example.com/bob" "$mail/example.org/carol"
touch "$mail/example.com/alice/4e12-7.imap" \
      "$mail/example.com/alice/inbox-1.imap" \
      "$mail/example.com/alice/calendar.tmp" \
      "$mail/example.com/bob/Ee.tmp" \
      "$mail/example.com/bob/message.eml" \
      "$mail/example.org/carol/sent-2024-old.imap" \
      "$mail/example.org/carol/12.imap"

echo "== demo mail tree before =="
(cd "$demo" && find mail -type f | sort)
echo "== brackenwold --dry-run $mail/ (shows the renames, makes none) =="
"$program" --dry-run "$mail/" || true
echo "== brackenwold $mail/ (its report kept as a journal) =="
status=0
"$program" "$mail/" >"$demo/journal.txt" || status=$?
cat "$demo/journal.txt"
echo "== exit status $status; tree after =="
(cd "$demo" && find mail -type f | sort)
echo "== brackenwold --undo journal.txt (takes the renames back) =="
"$program" --undo "$demo/journal.txt" || true
echo "== tree after the undo =="
(cd "$demo" && find mail -type f | sort)
