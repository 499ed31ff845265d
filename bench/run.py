#!/usr/bin/env python3
"""Measures brackenwold on mail-like trees against references run beside it.

Every case runs brackenwold and its reference in turn, several times, in the
same invocation, and prints the medians, their ratio and the peak resident
memory of each:

  walk    a tree of domains / users / message files in which every name
          qualifies by its suffix but holds nothing to repair, so nothing is
          renamed; references: walk_floor, which makes only the calls no
          walk can avoid (it lists every folder, examines an entry only
          where the listing does not give its type or it is a link, and
          descends; it orders and prints nothing), and find -L ROOT
          >/dev/null, which lists every directory and looks at every entry
          as well. In every locale but C, also the same walk in the C
          locale, to show what the locale's order costs.
  names   the same walk on a tree of the same shape whose names look like
          people's own (mixed case, digits, spaces, _ , + = ~ and dots, 6 to
          28 characters, drawn from a fixed seed), none of them to repair;
          digit names collate cheaply, these do not. Same references.
  rename  the same shape, but every file is renamed; reference: rename_floor,
          which performs the same renames from a precomputed list with
          renameat2 and nothing else. A second reference, rename_floor
          --checked, adds the two calls a safe run makes per rename (the
          directory test and the write of the report line before the
          rename), so it is the floor of any run that keeps those promises.
          Trees are generated anew before every timed run; brackenwold's
          standard output goes to a file.
  journal the rename case's tree renamed with --journal, against the same
          run without it, timed in the same rounds, and the rename floor.
          The journal is removed and the tree generated anew before every
          timed run. Then, where strace is installed, one untimed run of
          each under strace -c -f gives the system calls per rename.
  flat    one folder with many files, walked without change against the
          walk references and renamed against the rename references.
  preview --dry-run on the tree where every file would be renamed, against
          the no-change walk of a tree of the same shape and the walk floor
          of the renamed tree itself; and --dry-run on the no-change tree
          against the plain walk of it.
  preview-flat
          (only when named) --dry-run on one folder of --preview-flat files
          that all would be renamed, then the run that renames them, once:
          its output must be the dry run's byte for byte; its time and peak
          memory are the reference.
  maildir a no-change walk of a maildir-like store: domain / user / Maildir
          with cur, new and tmp and four subfolders of its own with theirs,
          a few messages in each (80,000 folders by default); same
          references as walk. Most of its cost is per folder, not per file.
  deep    a no-change walk of one chain of folders 10,000 levels deep, a
          message in each; reference walk_floor (find -L gives up on paths
          that long). It shows what each open level costs, in
          time and memory.
  terminal
          the walk case (300,000 files by default) with standard error on a
          pseudo-terminal, where brackenwold shows its status line and
          summary; reference: the same walk with standard error on a pipe.
          The cpu column is the cost of the status line.

With --cold the page cache, dentries and inodes are dropped (sync, then 3
written to /proc/sys/vm/drop_caches) before every timed run, so that every
program reads the tree from the disk as a first run on a big store does; the
script refuses to start where it cannot drop them (not root, or a read-only
/proc, as in most containers) rather than measure warm runs as cold ones.

Each case runs under every locale given (by default LC_ALL=C and
LC_ALL=C.UTF-8, which order names by their bytes, and en_US.UTF-8, which
collates them). A locale the C library does not accept stops the run before
anything is measured, since brackenwold would silently fall back to C in it;
--generate-locales makes missing ones with localedef first. With more than
one tree size the scaling between them is printed.

Needs python3, cmake and a C++20 compiler (to build), GNU find and GNU time
(/usr/bin/time, for the peak memory). Trees are made in a temporary folder
(under /tmp unless --work says otherwise) that is removed at the end.
"""

import argparse
import fcntl
import os
import pty
import random
import resource
import struct
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STRACE = "/usr/bin/strace"
USERS_PER_DOMAIN = 50
MIB = 1024 * 1024


# --- tree generation -------------------------------------------------------


def message_name(index, renamed):
    """A maildir-like message file name, unique per index.

    Names that are not renamed qualify by suffix but hold no e, E or hyphen.
    Renamed ones hold both: the hyphen stretch is cut and the e letters
    become digits, and no new name can equal any old one.
    """
    stem = "%d.M%06dP%d" % (1700000000 + index, index * 7919 % 1000000,
                            1000 + index % 30000)
    tmp = index % 10 == 9
    if renamed:
        return stem + (".queue.tmp" if tmp else ".relay-e%d.imap" % (index % 4))
    return stem + (".mx%d.tmp" % (index % 4) if tmp else ".imap")


# What people put in names besides letters and digits, none of which a
# repair touches: no hyphen, no e or E.
NAME_PUNCTUATION = " _,+=~."
NAME_LETTERS = "abcdfghijklmnopqrstuvwxyzABCDFGHIJKLMNOPQRSTUVWXYZ"


def realistic_name(rng, taken):
    """A 6-28 character name of letters, digits and punctuation, new in
    `taken` (compared as the file system does, byte for byte).

    Letters are the most common, then digits, then the punctuation; a name
    never starts with a dot (it would be hidden) nor ends in a qualifying
    suffix, so no name is a candidate for repair.
    """
    while True:
        length = rng.randint(6, 28)
        chars = []
        for _ in range(length):
            pick = rng.random()
            if pick < 0.70:
                chars.append(rng.choice(NAME_LETTERS))
            elif pick < 0.88:
                chars.append(rng.choice("0123456789"))
            else:
                chars.append(rng.choice(NAME_PUNCTUATION))
        name = "".join(chars)
        if (name[0] in ". " or name[-1] == " " or
                name.lower().endswith(("tmp", "imap")) or name in taken):
            continue
        taken.add(name)
        return name


def folder_sizes(files, per_folder):
    sizes = []
    while files > 0:
        sizes.append(min(per_folder, files))
        files -= sizes[-1]
    return sizes


def fill_folder(path, first_index, count, renamed):
    os.makedirs(path)
    folder = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
        for index in range(first_index, first_index + count):
            os.close(os.open(message_name(index, renamed), flags, 0o644,
                             dir_fd=folder))
    finally:
        os.close(folder)


def make_tree(root, files, per_folder, renamed):
    """domain / user / messages, about `per_folder` messages a user."""
    index = 0
    for folder, count in enumerate(folder_sizes(files, per_folder)):
        domain = "d%03d.example.net" % (folder // USERS_PER_DOMAIN)
        user = "user%04d" % (folder % USERS_PER_DOMAIN)
        fill_folder(os.path.join(root, domain, user), index, count, renamed)
        index += count


def make_realistic_tree(root, files, per_folder, seed):
    """domain / user / files as make_tree, all names drawn from `seed`."""
    rng = random.Random(seed)
    domains = {}
    domain_names = set()
    for folder, count in enumerate(folder_sizes(files, per_folder)):
        domain_index = folder // USERS_PER_DOMAIN
        if domain_index not in domains:
            domains[domain_index] = (realistic_name(rng, domain_names),
                                     set())
        domain, users = domains[domain_index]
        path = os.path.join(root, domain, realistic_name(rng, users))
        os.makedirs(path)
        folder_fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        try:
            taken = set()
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
            for _ in range(count):
                os.close(os.open(realistic_name(rng, taken), flags, 0o644,
                                 dir_fd=folder_fd))
        finally:
            os.close(folder_fd)


# Named without the leading dot mail servers often give them: brackenwold
# passes over hidden folders, and so does the walk floor, so that dotted
# names would leave most of the tree unwalked.
MAILDIR_SUBFOLDERS = ("Sent", "Drafts", "Trash", "Archive")
# Messages in cur, new and tmp of one mailbox folder; most sit in cur.
MAILDIR_MESSAGES = (3, 1, 0)


def maildir_folders_per_user():
    """user, Maildir, and cur/new/tmp of Maildir and of each subfolder."""
    return 2 + 3 + len(MAILDIR_SUBFOLDERS) * 4


def make_maildir_tree(root, folders):
    """domain / user / Maildir / {cur,new,tmp} and Sub / {cur,new,tmp},
    about `folders` folders in all, with a few messages in each leaf."""
    users = max(1, folders // maildir_folders_per_user())
    index = 0
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
    for user in range(users):
        maildir = os.path.join(root, "d%03d.example.net"
                               % (user // USERS_PER_DOMAIN),
                               "user%04d" % (user % USERS_PER_DOMAIN),
                               "Maildir")
        for mailbox in ("",) + MAILDIR_SUBFOLDERS:
            for leaf, count in zip(("cur", "new", "tmp"), MAILDIR_MESSAGES):
                path = os.path.join(maildir, mailbox, leaf)
                os.makedirs(path)
                folder = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
                try:
                    for _ in range(count):
                        os.close(os.open(message_name(index, False), flags,
                                         0o644, dir_fd=folder))
                        index += 1
                finally:
                    os.close(folder)


def make_deep_tree(root, levels):
    """One chain of `levels` folders, each holding one message; made
    relative to the folder above, since the whole path is far longer than a
    path may be."""
    os.makedirs(root)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL
    folder = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for level in range(levels):
            os.close(os.open(message_name(level, False), flags, 0o644,
                             dir_fd=folder))
            name = "l%05d" % level
            os.mkdir(name, dir_fd=folder)
            below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            os.close(folder)
            folder = below
    finally:
        os.close(folder)


def make_flat(root, files, renamed):
    fill_folder(root, 0, files, renamed)


def remove_tree(path):
    if os.path.exists(path):
        subprocess.run(["rm", "-rf", "--", path], check=True)


# --- measuring -------------------------------------------------------------


class Measured:
    """The runs of one program in one case."""

    def __init__(self, name):
        self.name = name
        self.seconds = []
        self.cpu_seconds = []
        self.peak_kib = 0

    def add(self, seconds, cpu_seconds, peak_kib):
        self.seconds.append(seconds)
        self.cpu_seconds.append(cpu_seconds)
        self.peak_kib = max(self.peak_kib, peak_kib)

    def median(self):
        return statistics.median(self.seconds)

    def cpu_median(self):
        return statistics.median(self.cpu_seconds)


def timed(command, env, stdout_path, scratch, stderr=subprocess.PIPE):
    """Runs `command` under GNU time: wall seconds, CPU seconds, peak KiB.

    The wall clock is read here, around the whole process, the same way for
    every program. GNU time reports the peak resident set; being small
    itself, it adds almost nothing to the peak. The user and system time are
    the growth of this process's children's times, which count in
    microseconds where GNU time prints hundredths; GNU time's own share is
    the same for every program.
    """
    rss_file = os.path.join(scratch, "rusage")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        status = subprocess.run(
            ["/usr/bin/time", "-f", "%M", "-o", rss_file] + command,
            stdout=out, stderr=stderr, env=env).returncode
        seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(rss_file) as report:
        peak_kib = report.read().split()[-1]
    if status != 0:
        sys.exit("%s exited with %d" % (" ".join(command), status))
    cpu_seconds = (after.ru_utime - before.ru_utime +
                   after.ru_stime - before.ru_stime)
    return seconds, cpu_seconds, int(peak_kib)


class Terminal:
    """A pseudo-terminal of 120 columns for standard error.

    A thread reads everything it receives, so that it never fills and makes
    the program wait; the reading costs the program nothing.
    """

    def __enter__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 24, 120, 0, 0))
        self.received = bytearray()
        self.reader = threading.Thread(target=self._read)
        self.reader.start()
        return self

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO once the last writer has closed it.
                break
            if not chunk:
                break
            self.received += chunk

    def __exit__(self, *exception):
        os.close(self.slave)
        self.reader.join()
        os.close(self.master)


DROP_CACHES = "/proc/sys/vm/drop_caches"


def drop_caches(control_path=DROP_CACHES):
    """Writes back and drops the page cache, dentries and inodes."""
    os.sync()
    with open(control_path, "w") as control:
        control.write("3\n")


def check_cold_possible(control_path=DROP_CACHES):
    """Stops the run before anything is built where the caches cannot be
    dropped, rather than time warm runs under the name of cold ones."""
    try:
        drop_caches(control_path)
    except OSError as error:
        sys.exit("bench/run.py: --cold needs to write %s (as root, with a "
                 "writable /proc): %s" % (control_path, error))


def locale_env(locale):
    env = dict(os.environ)
    env["LC_ALL"] = locale
    return env


class Bench:
    def __init__(self, args, binary, floor, walk_floor, scratch):
        self.args = args
        self.binary = binary
        self.floor = floor
        self.walk_floor = walk_floor
        self.scratch = scratch
        self.root = os.path.join(scratch, "mail")
        self.out = os.path.join(scratch, "out")
        self.results = []  # (case, files, locale, ours, reference)

    def before_walk(self):
        """What happens before every timed walk of an existing tree."""
        if self.args.cold:
            drop_caches()

    def fresh_tree(self, build):
        """A tree made anew before a timed run that changes it."""
        self.regenerate(build)
        self.before_walk()

    def regenerate(self, build):
        remove_tree(self.root)
        build(self.root)
        os.sync()  # No write-back of the new tree during a timed run.

    def side_by_side(self, programs, before_each, after_run):
        """Times every (Measured, command, env, stdout) in turn, each run.

        The order rotates from run to run, so that a machine that slows down
        or speeds up meanwhile affects every program alike.
        """
        for run in range(self.args.runs):
            turn = run % len(programs)
            for measured, command, env, stdout, *stderr in (programs[turn:] +
                                                            programs[:turn]):
                before_each()
                measured.add(*timed(command, env, stdout, self.scratch,
                                    *stderr))
                after_run(measured)

    def no_change(self, case, files, build, with_find=True):
        """Walks a tree in which nothing is renamed, against the walk floor
        and (unless told not to) find -L."""
        self.regenerate(build)

        def unchanged(measured):
            if measured.name == "ours" and os.path.getsize(self.out) != 0:
                sys.exit("the no-change tree was changed")

        for locale in self.args.locales:
            env = locale_env(locale)
            ours, find = Measured("ours"), Measured("find -L")
            floor = Measured("walk floor")
            programs = [(ours, [self.binary, self.root], env, self.out),
                        (floor, [self.walk_floor, self.root], env,
                         os.devnull)]
            references = [floor]
            if with_find:
                programs.append((find, ["find", "-L", self.root], env,
                                 os.devnull))
                references.append(find)
            if locale != "C":
                # The same walk in the C locale, timed in the same rounds,
                # is what the cost of the locale's order is measured by.
                in_c = Measured("ours in C")
                programs.append((in_c, [self.binary, self.root],
                                 locale_env("C"), os.devnull))
                references.append(in_c)
            for _, command, env_of, stdout in programs:  # Warm-up.
                timed(command, env_of, stdout, self.scratch)
            self.side_by_side(programs, self.before_walk, unchanged)
            self.record(case, files, locale, ours, references)

    def preview(self, case, files, build_renamed, build_unchanged):
        """Times --dry-run against no-change walks, on two trees at once."""
        renamed_root = os.path.join(self.scratch, "renamed")
        remove_tree(renamed_root)
        build_renamed(renamed_root)
        self.regenerate(build_unchanged)
        for locale in self.args.locales:
            env = locale_env(locale)
            dry_renamed = Measured("dry run")
            dry_unchanged = Measured("dry run")
            walk = Measured("no-change walk")
            walk_again = Measured("no-change walk")
            floor = Measured("walk floor")
            programs = [
                (dry_renamed, [self.binary, "--dry-run", renamed_root], env,
                 self.out),
                (walk, [self.binary, self.root], env, os.devnull),
                (floor, [self.walk_floor, renamed_root], env, os.devnull),
                (dry_unchanged, [self.binary, "-n", self.root], env,
                 os.devnull),
                (walk_again, [self.binary, self.root], env, os.devnull)]
            for _, command, _, stdout in programs:  # Warm-up, not counted.
                timed(command, env, stdout, self.scratch)
            self.side_by_side(programs, self.before_walk,
                              lambda measured: None)
            self.record(case + "-renamed", files, locale, dry_renamed,
                        [walk, floor])
            self.record(case + "-same", files, locale, dry_unchanged,
                        [walk_again])
        remove_tree(renamed_root)

    def preview_flat(self, case, files):
        """Times --dry-run on one folder of files that all would be renamed,
        then renames them for real: the run's output must be the dry run's,
        byte for byte, and its time and peak memory are the reference."""
        build = lambda root: make_flat(root, files, True)
        predicted = os.path.join(self.scratch, "predicted")
        for locale in self.args.locales:
            env = locale_env(locale)
            self.regenerate(build)
            dry = Measured("dry run")
            self.side_by_side([(dry, [self.binary, "--dry-run", self.root],
                                env, predicted)],
                              lambda: None, lambda measured: None)
            # The dry run changed nothing, so the tree is still the one it
            # foretold.
            real = Measured("real run")
            real.add(*timed([self.binary, self.root], env, self.out,
                            self.scratch))
            if not same_file(predicted, self.out):
                sys.exit("the dry run of the flat folder printed other "
                         "lines than the run")
            self.record(case, files, locale, dry, [real])
            print("%-15s dry run peak %.1f MiB, real run %.1f MiB, output "
                  "identical" % ("", dry.peak_kib / 1024, real.peak_kib / 1024))

    def on_terminal(self, case, files, build):
        """Walks a no-change tree with standard error on a terminal and not.

        Both runs are brackenwold; the status line, the clock reads behind
        it and the summary are all that differ.
        """
        self.regenerate(build)
        for locale in self.args.locales:
            env = locale_env(locale)
            env["TERM"] = "xterm"
            shown, plain = Measured("on terminal"), Measured("no terminal")
            command = [self.binary, self.root]
            with Terminal() as terminal:
                programs = [(shown, command, env, self.out, terminal.slave),
                            (plain, command, env, self.out)]
                for _, _, _, stdout, *stderr in programs:  # Warm-up.
                    timed(command, env, stdout, self.scratch, *stderr)
                self.side_by_side(programs, lambda: None, lambda _: None)
            summaries = terminal.received.count(b"examined")
            drawings = terminal.received.count(b"\rbrackenwold: ")
            if summaries != self.args.runs + 1:
                sys.exit("expected %d summaries on the terminal, saw %d"
                         % (self.args.runs + 1, summaries))
            self.record(case, files, locale, shown, [plain])
            print("%-11s %d status line drawings in %d runs on the terminal"
                  % ("", drawings, self.args.runs + 1))

    def rename_heavy(self, case, files, build):
        """Renames every file of a fresh tree, against the rename floors."""
        renames = os.path.join(self.scratch, "renames")

        def same_renames(measured):
            if measured.name != "rename floor" and not same_file(self.out,
                                                                 renames):
                sys.exit("%s printed other renames than the first run"
                         % measured.name)

        for locale in self.args.locales:
            env = locale_env(locale)
            # A first run gives the list of renames the floors perform.
            self.regenerate(build)
            timed([self.binary, self.root], env, renames, self.scratch)
            with open(renames, "rb") as listed:
                lines = listed.read().count(b"\r\n")
            if lines != files:
                sys.exit("expected %d renames, got %d" % (files, lines))
            ours = Measured("ours")
            floor = Measured("rename floor")
            checked = Measured("checked floor")
            programs = [
                (ours, [self.binary, self.root], env, self.out),
                (floor, [self.floor, renames], env, os.devnull),
                (checked, [self.floor, "--checked", renames], env, self.out)]
            self.side_by_side(programs, lambda: self.fresh_tree(build),
                              same_renames)
            self.record(case, files, locale, ours, [floor, checked])

    def journaled(self, case, files, build):
        """Renames every file of a fresh tree with --journal, against the
        same run without it and the rename floor."""
        renames = os.path.join(self.scratch, "renames")
        journal = os.path.join(self.scratch, "journal")

        def fresh_tree():
            if os.path.exists(journal):
                os.remove(journal)
            self.regenerate(build)

        def same_renames(measured):
            if measured.name != "rename floor" and not same_file(self.out,
                                                                 renames):
                sys.exit("%s printed other renames than the first run"
                         % measured.name)
            if measured.name == "ours" and not os.path.exists(journal):
                sys.exit("the run with --journal left no journal")

        for locale in self.args.locales:
            env = locale_env(locale)
            # A first run gives the list of renames the floor performs.
            self.regenerate(build)
            timed([self.binary, self.root], env, renames, self.scratch)
            ours = Measured("ours")
            plain = Measured("no journal")
            floor = Measured("rename floor")
            programs = [
                (ours, [self.binary, "--journal", journal, self.root], env,
                 self.out),
                (plain, [self.binary, self.root], env, self.out),
                (floor, [self.floor, renames], env, os.devnull)]
            self.side_by_side(programs, fresh_tree, same_renames)
            self.record(case, files, locale, ours, [plain, floor])
            self.record(case + "-plain", files, locale, plain, [floor])
            for measured, command, _, stdout in programs[:2]:
                fresh_tree()
                self.print_calls(measured.name, command, env, stdout, files)

    def print_calls(self, name, command, env, stdout, renames):
        """Prints the system calls of one untimed run of `command` under
        strace -c -f, per rename, where strace is installed."""
        if not os.path.exists(STRACE):
            return
        counts = os.path.join(self.scratch, "calls")
        with open(stdout, "wb") as out:
            subprocess.run([STRACE, "-c", "-f", "-o", counts] + command,
                           stdout=out, env=env, check=True)
        calls = {}
        with open(counts) as table:
            for row in table:
                fields = row.split()
                # % time, seconds, usecs/call, calls, [errors,] syscall
                if len(fields) >= 5 and fields[3].isdigit():
                    calls[fields[-1]] = int(fields[3])
        shown = ["%s %.2f" % (call, calls[call] / renames)
                 for call in sorted(calls, key=calls.get, reverse=True)
                 if calls[call] >= renames / 100]
        print("%-15s system calls per rename, %s: %s"
              % ("", name, ", ".join(shown)))

    def record(self, case, files, locale, ours, references):
        for reference in references:
            self.results.append((case, files, locale, ours, reference))
            print_row(self.results[-1])
        sys.stdout.flush()


def same_file(a, b):
    with open(a, "rb") as first, open(b, "rb") as second:
        return first.read() == second.read()


# --- reporting -------------------------------------------------------------

HEADER = ("%-15s %8s %-11s %7s %7s %-13s %6s %6s %8s %7s"
          % ("case", "files", "locale", "ours s", "ref s", "reference",
             "ratio", "cpu", "ours MiB", "ref MiB"))


def print_row(result):
    case, files, locale, ours, reference = result
    print("%-15s %8d %-11s %7.3f %7.3f %-13s %6.2f %6.2f %8.1f %7.1f"
          % (case, files, locale, ours.median(), reference.median(),
             reference.name, ours.median() / reference.median(),
             ours.cpu_median() / max(reference.cpu_median(), 0.01),
             ours.peak_kib / 1024, reference.peak_kib / 1024))


def print_scaling(results):
    sizes = sorted({files for case, files, *_ in results
                    if case in ("walk", "rename")})
    if len(sizes) < 2:
        return
    small, large = sizes[0], sizes[-1]
    print()
    print("scaling of ours from %d to %d files (growth 1.00 = linear)"
          % (small, large))
    print("%-11s %-11s %9s %9s %7s %8s %8s"
          % ("case", "locale", "us/file", "us/file", "growth", "MiB", "MiB"))
    by_key = {(case, files, locale): ours
              for case, files, locale, ours, _ in results}
    locales = sorted({locale for _, _, locale, *_ in results})
    for case in ("walk", "rename"):
        for locale in locales:
            if ((case, small, locale) not in by_key or
                    (case, large, locale) not in by_key):
                continue
            a, b = by_key[(case, small, locale)], by_key[(case, large, locale)]
            growth = (b.median() / a.median()) / (large / small)
            print("%-11s %-11s %9.2f %9.2f %7.2f %8.1f %8.1f"
                  % (case, locale, a.median() / small * 1e6,
                     b.median() / large * 1e6, growth, a.peak_kib / 1024,
                     b.peak_kib / 1024))


# --- main ------------------------------------------------------------------


def build(build_dir):
    subprocess.run(["cmake", "-S", REPO, "-B", build_dir,
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DBUILD_TESTING=OFF", "-DBRACKENWOLD_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", "2", "--target",
                    "brackenwold", "rename_floor", "walk_floor"],
                   check=True, stdout=subprocess.DEVNULL)
    return (os.path.join(build_dir, "src", "brackenwold"),
            os.path.join(build_dir, "bench", "rename_floor"),
            os.path.join(build_dir, "bench", "walk_floor"))


# C and C.UTF-8 order names by bytes; en_US.UTF-8 collates them.
DEFAULT_LOCALES = ["C", "C.UTF-8", "en_US.UTF-8"]

# Asks the C library to take the locale from the environment, as brackenwold
# does at start-up; Python's setlocale raises where the C function refuses.
LOCALE_PROBE = "import locale; locale.setlocale(locale.LC_ALL, '')"


def locale_accepted(name):
    """Whether a program run with LC_ALL=`name` gets that locale rather than
    falling back to C."""
    return subprocess.run([sys.executable, "-c", LOCALE_PROBE],
                          env=locale_env(name), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def generate_locale(name):
    """Makes a locale such as en_US.UTF-8 from the system's locale sources
    with localedef; False where the name does not say how or it fails."""
    source, dot, charset = name.partition(".")
    if not dot or not source or not charset:
        return False
    return subprocess.run(["localedef", "-i", source, "-f", charset, name],
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def check_locales(locales, generate):
    """Stops the run, before anything is built or measured, at the first
    locale the C library rejects (after trying to make it, if allowed): a
    rejected locale would be measured as C under its own name."""
    for name in locales:
        if locale_accepted(name):
            continue
        if generate and generate_locale(name) and locale_accepted(name):
            print("generated the locale %s" % name, file=sys.stderr)
            continue
        sys.exit("bench/run.py: the C library rejects the locale %r, so "
                 "brackenwold would run in C under that name; generate it "
                 "(localedef, or --generate-locales as root) or leave it out "
                 "of --locales" % name)


def parse_arguments():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument(
        "--sizes", default="200000",
        help="comma-separated tree sizes in files (default 200000); "
             "two or more print the scaling")
    parser.add_argument("--million", action="store_true",
                        help="same as --sizes 1000000")
    parser.add_argument("--per-folder", type=int, default=1000,
                        help="messages per user folder (default 1000)")
    parser.add_argument("--flat", type=int, default=200000,
                        help="files in the flat folder (default 200000; "
                             "0 leaves the flat case out)")
    parser.add_argument("--runs", type=int, default=5,
                        help="timed runs per case and program (default 5)")
    parser.add_argument("--locales", default=",".join(DEFAULT_LOCALES),
                        help="comma-separated LC_ALL values (default C, "
                             "C.UTF-8 and en_US.UTF-8); each must be "
                             "installed")
    parser.add_argument("--generate-locales", action="store_true",
                        help="make missing locales with localedef first "
                             "(needs root)")
    parser.add_argument("--names", type=int, default=400000,
                        help="files in the tree of realistic names (default "
                             "400000; 0 leaves the names case out)")
    parser.add_argument("--seed", type=int, default=1,
                        help="seed of the realistic names (default 1)")
    parser.add_argument("--terminal", type=int, default=300000,
                        help="files in the terminal case's tree (default "
                             "300000)")
    parser.add_argument("--maildir", type=int, default=80000,
                        help="folders in the maildir-like tree (default "
                             "80000)")
    parser.add_argument("--deep", type=int, default=10000,
                        help="levels of the deep tree (default 10000)")
    parser.add_argument("--cold", action="store_true",
                        help="drop the caches before every timed walk "
                             "(needs root and a writable /proc)")
    parser.add_argument("--preview-flat", type=int, default=1000000,
                        help="files in the folder of the preview-flat case "
                             "(default 1000000)")
    parser.add_argument("--cases",
                        default="walk,names,rename,flat,preview,terminal,"
                                "maildir,deep",
                        help="which of walk,names,rename,flat,preview,"
                             "terminal,maildir,deep,journal to run "
                             "(flat-walk: the flat folder's walk alone; "
                             "preview-flat and journal, not run by default: "
                             "the dry run of one large folder against its "
                             "run, and renames with --journal against "
                             "without)")
    parser.add_argument("--work", default=None,
                        help="folder for the temporary trees (default /tmp)")
    parser.add_argument("--build-dir",
                        default=os.path.join(REPO, "build", "bench"))
    args = parser.parse_args()
    args.sizes = [1000000] if args.million else [
        int(size) for size in args.sizes.split(",")]
    args.locales = args.locales.split(",")
    args.cases = set(args.cases.split(","))
    return args


def main():
    args = parse_arguments()
    check_locales(args.locales, args.generate_locales)
    if args.cold:
        check_cold_possible()
    if "deep" in args.cases:
        # The walk floor holds a descriptor for every open level.
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = args.deep + 64
        if hard != resource.RLIM_INFINITY and hard < wanted:
            sys.exit("bench/run.py: the deep case needs %d descriptors, the "
                     "hard limit is %d" % (wanted, hard))
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    binary, floor, walk_floor = build(args.build_dir)
    scratch = tempfile.mkdtemp(prefix="brackenwold-bench-", dir=args.work)
    try:
        bench = Bench(args, binary, floor, walk_floor, scratch)
        print("%d runs each; seconds are wall-clock medians, ratio = ours / "
              "reference, cpu = the same ratio of user+system time; MiB = "
              "peak resident memory over all runs" % args.runs)
        print(HEADER)
        for files in args.sizes:
            def tree(renamed, files=files):
                return lambda root: make_tree(root, files, args.per_folder,
                                              renamed)
            if "walk" in args.cases:
                bench.no_change("walk", files, tree(False))
            if "rename" in args.cases:
                bench.rename_heavy("rename", files, tree(True))
            if "preview" in args.cases:
                bench.preview("preview", files, tree(True), tree(False))
            if "journal" in args.cases:
                bench.journaled("journal", files, tree(True))
        if "names" in args.cases and args.names > 0:
            bench.no_change("names", args.names,
                            lambda root: make_realistic_tree(
                                root, args.names, args.per_folder, args.seed))
        if ("flat" in args.cases or "flat-walk" in args.cases) and args.flat:
            bench.no_change("flat-walk", args.flat,
                            lambda root: make_flat(root, args.flat, False))
        if "flat" in args.cases and args.flat > 0:
            bench.rename_heavy("flat-rename", args.flat,
                               lambda root: make_flat(root, args.flat, True))
        if "maildir" in args.cases and args.maildir > 0:
            users = max(1, args.maildir // maildir_folders_per_user())
            bench.no_change("maildir", users * sum(MAILDIR_MESSAGES) *
                            (1 + len(MAILDIR_SUBFOLDERS)),
                            lambda root: make_maildir_tree(root,
                                                           args.maildir))
        if "deep" in args.cases and args.deep > 0:
            # find -L gives up where a path grows longer than a path may be.
            bench.no_change("deep", args.deep,
                            lambda root: make_deep_tree(root, args.deep),
                            with_find=False)
        if "preview-flat" in args.cases and args.preview_flat > 0:
            bench.preview_flat("preview-flat", args.preview_flat)
        if "terminal" in args.cases:
            bench.on_terminal("terminal", args.terminal,
                              lambda root: make_tree(root, args.terminal,
                                                     args.per_folder, False))
        print_scaling(bench.results)
    finally:
        remove_tree(scratch)


if __name__ == "__main__":
    main()
