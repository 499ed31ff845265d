#!/usr/bin/env python3
"""Measures brackenwold on a mail store mounted over a network against find -L.

One walk, on a network mount and on the local disk, each time beside its
reference in the same invocation:

  network  a tree of domains / users / message files (20 x 10 x 100 by
           default) in which every name qualifies by its suffix but holds
           nothing to repair, so nothing is renamed, mounted with sshfs from
           an ssh daemon on the loopback. ssh reaches the daemon through
           bench/relay.py, which holds every chunk 500 microseconds each way
           without limiting the throughput, as a long wire would. The caches
           of sshfs (dir_cache=no) and of the kernel (entry, attribute and
           negative timeouts of 0) are off, so every run pays every round
           trip, as the first walk of a day on a file server does.
           Reference: find -L MOUNT >/dev/null, which lists every folder and
           looks at every entry, as the walk does.
  network-fresh
           the same mount made afresh before every run, with sshfs's cache
           off but the kernel's entry and attribute caching at FUSE's
           default, as network clients cache within a walk. Every run still
           starts cold. find -L names every folder by its path several
           times; with every cache off each of those calls costs requests
           that a caching client does not make, so the two rows bracket the
           reference's time. --mounts picks one or both.
  local    a no-change tree on the local disk, as large as bench/run.py's
           walk case (200,000 files, about 1,000 a folder; --local-files),
           against find -L: on a local disk brackenwold starts no thread,
           and this row shows it keeps its ratio there.

And renames over the network, on each mount of --mounts:

  rename   a tree of --renames files, --renames-per-folder to a folder,
           every one of which is renamed, made anew on the server's side
           before every run. sshfs cannot rename without replacing, so each
           rename takes the steps around it. Reference: rename_floor
           --checked --aside, the fewest calls of a safe rename there (a
           hidden name claimed, the file moved onto it, the new name linked,
           the hidden name removed; links proven once per folder; the
           directory test and the report line before each rename), on the
           list of renames the first run printed. Also timed:
           the same floor in --at-once folders at a time, the most that
           overlapping renames across folders could gain. Printed: seconds
           and requests to the server per rename, each against the floor's;
           the requests are counted in sshfs's own log of them (sshfs_debug)
           and, unlike the times, do not depend on what else the machine
           runs. --cases picks walk, rename or both.

Each program runs once unmeasured and then --runs times, the order rotating
from run to run; the table shows the wall-clock medians, their ratio, the
ratio of user+system time and the peak resident memory of each. brackenwold
must exit with 0 and print nothing (nothing renamed) every time. Also
printed: one round trip through the mount, and each program's first and
second run on the mount, since a later run that is faster means some cache
is still on and the runs are not cold.

Needs root: the script re-executes itself under unshare in network, mount
and PID namespaces of its own, where it is the first process, so that the
ssh daemon, the mount and every helper go with it even when it is killed;
what it finds left behind afterwards it prints. Needs python3, unshare, ip,
GNU find, GNU time (/usr/bin/time, for the peak memory), the ssh daemon and
client, sshfs and fusermount (bench/install-network-deps.sh installs them),
and cmake with a C++20 compiler unless --binary names a build. Everything is
made in a temporary folder (under /tmp unless --work says otherwise) that is
removed at the end.
"""

import argparse
import collections
import contextlib
import os
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "tests", "support"))
import run  # noqa: E402  The tree, the timing and the table are shared.
import ssh_rig  # noqa: E402  The daemon and the mount, with the tests.
from ssh_rig import complain, log_tail  # noqa: E402

RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "relay.py")
TOOLS = ["find", "/usr/bin/time"] + ssh_rig.TOOLS
# With a cache on, a second walk is several times faster than the first
# (0.18 s against 0.03 s with sshfs's own caches on). Cold runs on a busy
# machine of two cores differ by up to a fifth, so only a second run faster
# than this share of the first counts as cached.
COLD_TOLERANCE = 0.8
STOPPING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# sshfs_debug logs a request sent as "[SERIAL] TYPE", its reply indented.
REQUEST_LINE = re.compile(r"\[\d+\] [A-Z_]+")


class Mounting(collections.namedtuple(
        "Mounting", "case options fresh_each_run description")):
    """How the mount caches, and what keeps every run cold with it."""


MOUNTINGS = {
    # Nothing cached at all: every look-up of every run, even of a name
    # looked up a moment before, is a request to the server.
    "off": Mounting(
        "network",
        "dir_cache=no,entry_timeout=0,attr_timeout=0,negative_timeout=0",
        False,
        "caches off (sshfs dir_cache=no; kernel entry, attribute and "
        "negative timeouts 0)"),
    # A client that caches within a walk, as network file systems do, yet
    # starts every run with nothing cached: a path-based call that names a
    # folder looked up a moment before then costs no request. find -L makes
    # such calls for every folder, where brackenwold works from open
    # folders, so this decides much of the reference's time.
    "fresh": Mounting(
        "network-fresh", "dir_cache=no", True,
        "a fresh mount before every run (sshfs dir_cache=no; kernel entry "
        "and attribute caching at FUSE's default of 1 s within a run)"),
}


class Interrupted(Exception):
    """A signal asked the run to stop; the rig is taken down on the way."""


# --- the tree --------------------------------------------------------------


def make_tree(root, domains, users, files):
    """domains / users / files messages, none of which is renamed."""
    index = 0
    for domain in range(domains):
        for user in range(users):
            run.fill_folder(os.path.join(root, "d%03d.example.net" % domain,
                                         "user%04d" % user),
                            index, files, renamed=False)
            index += files
    os.sync()  # No write-back of the new tree during a timed run.


# --- the rig ---------------------------------------------------------------


class Rig(ssh_rig.SshRig):
    """The ssh daemon, the relay and the mount, inside the namespaces.

    ssh reaches the daemon through the relay, which delays every chunk.
    """

    def __init__(self, scratch, delay_us, mounting, teardown):
        proxy = " ".join(shlex.quote(word) for word in [
            sys.executable, RELAY, "--delay-us", str(delay_us),
            "127.0.0.1", str(ssh_rig.SSH_PORT)])
        super().__init__(scratch, teardown, proxy)
        self.mounting = mounting
        # Set to have sshfs log each request it sends, which counts them.
        self.logging_requests = False
        self.store = os.path.join(scratch, "store")
        self.mount_point = os.path.join(scratch, "mount")
        os.mkdir(self.mount_point)

    def mount_store(self):
        options = self.mounting.options
        if self.logging_requests:
            options += ",sshfs_debug"
        self.mount(self.store, options)

    def requests_logged(self):
        """How many requests sshfs has logged so far."""
        self.sshfs_log.flush()
        with open(self.sshfs_log.name, errors="replace") as log:
            return sum(1 for line in log if REQUEST_LINE.match(line))

    def remount(self):
        self.unmount()
        self.mount_store()

    def round_trip(self, times=200):
        """The median time of one look-up of a name that does not exist.

        Absent names are never cached here, so each look-up is one request
        to the server and its answer, whichever caching the mount has.
        """
        seconds = []
        for attempt in range(times):
            start = time.perf_counter()
            with contextlib.suppress(FileNotFoundError):
                os.stat(os.path.join(self.mount_point, "absent%d" % attempt))
            seconds.append(time.perf_counter() - start)
        return statistics.median(seconds)


def remove_folder(path):
    """Removes a temporary folder, never reaching into a mount under it."""
    subprocess.run(["rm", "-rf", "--one-file-system", "--", path])


def processes_in_namespace():
    """pid -> command line of the other processes of this PID namespace.

    This process is the first of the namespace and so inherits the orphans
    of ssh and sshd; the finished ones are reaped first, so that only live
    ones count.
    """
    with contextlib.suppress(ChildProcessError):
        while os.waitpid(-1, os.WNOHANG)[0] != 0:
            pass
    found = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit() and int(pid) != os.getpid():
            with contextlib.suppress(OSError):
                with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                    words = cmdline.read().split(b"\0")
                found[int(pid)] = b" ".join(words).decode(
                    errors="replace").strip()
    return found


def leftovers_in_namespace(grace=5):
    """Ends and names what still runs, and names what is still mounted.

    sshd's session process ends only after the relay has closed the
    connection, a moment after the unmount; it gets `grace` seconds.
    """
    deadline = time.monotonic() + grace
    while processes_in_namespace() and time.monotonic() < deadline:
        time.sleep(0.05)
    found = []
    for pid, command in processes_in_namespace().items():
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
        found.append("process %d (%s), killed now" % (pid, command))
    with open("/proc/self/mounts") as mounts:
        found += ["mount: " + line.strip() for line in mounts
                  if line.split()[2].startswith("fuse")]
    return found


# --- measuring -------------------------------------------------------------


class Walks:
    """brackenwold and find -L on one root, side by side."""

    def __init__(self, case, root, args, before_each=lambda: None):
        self.case = case
        self.root = root
        self.args = args
        self.before_each = before_each
        self.env = run.locale_env(args.locale)
        self.out = os.path.join(args.inside, "out")
        self.err = os.path.join(args.inside, "err")
        self.ours = run.Measured("ours")
        self.find = run.Measured("find -L")
        self.first = {}  # Measured name -> seconds of the unmeasured run.

    def programs(self):
        return [(self.ours, [self.args.binary, self.root], self.out),
                (self.find, ["find", "-L", self.root], os.devnull)]

    def time_one(self, measured, command, stdout):
        with open(self.err, "wb") as err:
            result = run.timed(command, self.env, stdout, self.args.inside,
                               err)
        if measured is self.ours:
            self.check_unchanged()
        return result

    def check_unchanged(self):
        if os.path.getsize(self.out) != 0:
            raise RuntimeError("brackenwold renamed in the no-change tree:\n"
                               + log_tail(self.out))
        if os.path.getsize(self.err) != 0:
            print("brackenwold said on %s:\n%s" % (self.case,
                                                   log_tail(self.err)))

    def measure(self):
        programs = self.programs()
        for measured, command, stdout in programs:  # Unmeasured first runs.
            self.before_each()
            self.first[measured.name] = self.time_one(measured, command,
                                                      stdout)[0]
        for turn in range(self.args.runs):
            shift = turn % len(programs)
            for measured, command, stdout in (programs[shift:] +
                                              programs[:shift]):
                self.before_each()
                measured.add(*self.time_one(measured, command, stdout))

    def print_cold_check(self):
        for measured in (self.ours, self.find):
            first, second = self.first[measured.name], measured.seconds[0]
            verdict = ("not faster: cold" if second >= COLD_TOLERANCE * first
                       else "FASTER: something is cached")
            print("cold check, %s, %s: first run %.3f s, then %s s; "
                  "second / first = %.2f, %s"
                  % (self.case, measured.name, first,
                     " ".join("%.3f" % each for each in measured.seconds),
                     second / first, verdict))

    def row(self, files):
        return (self.case, files, self.args.locale, self.ours, self.find)


def measure_inside(args):
    """Sets the rig up, measures, and takes it down whatever happens."""
    files = args.domains * args.users * args.files
    mountings = [MOUNTINGS[name] for name in args.mounts]
    with contextlib.ExitStack() as teardown:
        # Removed here as well as outside, so that the folder goes even when
        # the script outside was killed; it is the last thing taken down.
        teardown.callback(remove_folder, args.inside)
        rig = Rig(args.inside, args.delay_us, mountings[0], teardown)
        rig.bring_up_loopback()
        make_tree(rig.store, args.domains, args.users, args.files)
        # The local walks come before the rig is up, so that no part of it
        # shares the processors with them.
        local = measure_local(args) if "walk" in args.cases else None
        rig.serve(rig.mount_point)
        rig.mount_store()
        print("%d files: %d domains x %d users x %d messages; relay delay %d "
              "us each way; one round trip through the mount: %.3f ms"
              % (files, args.domains, args.users, args.files, args.delay_us,
                 rig.round_trip() * 1e3))
        for mounting in mountings:
            print("%-14s %s" % (mounting.case + ":", mounting.description))
        sys.stdout.flush()
        on_mounts = []
        if "walk" in args.cases:
            # Both programs walk the served tree once first, which brings
            # it into the server's caches, as a busy file server has it, so
            # that the first walk over the mount is not the only one to
            # read it from disk.
            for command in ([args.binary, rig.store],
                            ["find", "-L", rig.store]):
                subprocess.run(command, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=True)
            on_mounts = [measure_mounted(rig, mounting, args)
                         for mounting in mountings]
        renames = ([measure_renames(rig, mounting, args)
                    for mounting in mountings]
                   if "rename" in args.cases else [])
    for renamed in renames:
        renamed.print_table()
    if on_mounts:
        print_walks(on_mounts, local, args)


def print_walks(on_mounts, local, args):
    files = args.domains * args.users * args.files
    print("%d runs each; seconds are wall-clock medians, ratio = ours / "
          "find -L, cpu = the same ratio of user+system time; MiB = peak "
          "resident memory over all runs" % args.runs)
    print(run.HEADER)
    for walks in on_mounts:
        run.print_row(walks.row(files))
    run.print_row(local.row(args.local_files))
    for walks in on_mounts:
        walks.print_cold_check()
    for walks in on_mounts:
        print("%s: ours / find -L = %.2f (target <= 0.5)"
              % (walks.case, walks.ours.median() / walks.find.median()))
    sys.stdout.flush()


class Renames:
    """brackenwold and the safe floor renaming the same tree on a mount."""

    def __init__(self, rig, mounting, args):
        self.rig = rig
        self.mounting = mounting
        self.args = args
        self.env = run.locale_env(args.locale)
        self.tree = os.path.join(rig.store, "renamed")
        self.root = os.path.join(rig.mount_point, "renamed")
        self.listed = os.path.join(args.inside, "renames")
        self.out = os.path.join(args.inside, "out")
        self.err = os.path.join(args.inside, "err")
        floor = [args.floor, "--checked", "--aside"]
        self.programs = [
            (run.Measured("ours"), [args.binary, self.root]),
            (run.Measured("safe floor"), floor + [self.listed])]
        if args.at_once > 1:
            self.programs.append(
                (run.Measured("floor, %d folders at once" % args.at_once),
                 floor + ["--folders-at-once", str(args.at_once),
                          self.listed]))
        self.requests = {measured.name: [] for measured, _ in self.programs}

    def fresh_tree(self):
        remove_folder(self.tree)
        run.make_tree(self.tree, self.args.renames,
                      self.args.renames_per_folder, renamed=True)
        os.sync()  # No write-back of the new tree during a timed run.
        if self.mounting.fresh_each_run:
            self.rig.remount()

    def time_one(self, measured, command):
        self.fresh_tree()
        before = self.rig.requests_logged()
        with open(self.err, "wb") as err:
            result = run.timed(command, self.env, self.out, self.args.inside,
                               err)
        requests = self.rig.requests_logged() - before
        if os.path.getsize(self.err) != 0:
            raise RuntimeError("%s said on %s:\n%s" % (
                measured.name, self.mounting.case, log_tail(self.err)))
        return result, requests

    def check_report(self, measured):
        """Every serial run prints the renames of the first, in order."""
        if measured.name in ("ours", "safe floor") and not run.same_file(
                self.out, self.listed):
            raise RuntimeError("%s renamed other files than the first run:\n"
                               "%s" % (measured.name, log_tail(self.out)))

    def measure(self):
        ours_command = self.programs[0][1]
        self.time_one(self.programs[0][0], ours_command)  # Unmeasured.
        shutil.copy(self.out, self.listed)
        with open(self.listed, "rb") as listed:
            self.count = listed.read().count(b"\r\n")
        if self.count != self.args.renames:
            raise RuntimeError("brackenwold renamed %d files of %d"
                               % (self.count, self.args.renames))
        for turn in range(self.args.runs):
            shift = turn % len(self.programs)
            for measured, command in (self.programs[shift:] +
                                      self.programs[:shift]):
                result, requests = self.time_one(measured, command)
                self.check_report(measured)
                measured.add(*result)
                self.requests[measured.name].append(requests)
        remove_folder(self.tree)

    def print_table(self):
        floor = self.programs[1][0]
        floor_requests = statistics.median(self.requests[floor.name])
        print("rename on %s: %d renames, %d a folder; %d runs each, medians;"
              " ratios against the safe floor"
              % (self.mounting.case, self.count,
                 self.args.renames_per_folder, self.args.runs))
        print("%-28s %8s %10s %10s %7s %9s" % (
            "program", "s", "ms/rename", "req/rename", "ratio", "req ratio"))
        for measured, _ in self.programs:
            requests = statistics.median(self.requests[measured.name])
            print("%-28s %8.3f %10.3f %10.2f %7.2f %9.2f" % (
                measured.name, measured.median(),
                measured.median() / self.count * 1e3, requests / self.count,
                measured.median() / floor.median(),
                requests / floor_requests))
        sys.stdout.flush()


def measure_renames(rig, mounting, args):
    rig.mounting = mounting
    rig.logging_requests = True
    rig.remount()
    renames = Renames(rig, mounting, args)
    renames.measure()
    return renames


def measure_local(args):
    """The no-change walk on a local tree as large as bench/run.py's."""
    root = os.path.join(args.inside, "local")
    run.make_tree(root, args.local_files, 1000, renamed=False)
    os.sync()  # No write-back of the new tree during a timed run.
    walks = Walks("local", root, args)
    walks.measure()
    return walks


def measure_mounted(rig, mounting, args):
    if rig.mounting is not mounting:
        rig.mounting = mounting
        rig.remount()
    walks = Walks(mounting.case, rig.mount_point, args,
                  rig.remount if mounting.fresh_each_run else lambda: None)
    walks.measure()
    return walks


def inside(args):
    """Measures, and reports what the tear-down left, whatever happened.

    The first signal stops the run; any later one is ignored, so that it
    cannot cut the tear-down short. A Ctrl-C comes twice: from the terminal
    and passed on by the script outside.
    """
    def interrupt(number, frame):
        for each in STOPPING_SIGNALS:
            signal.signal(each, signal.SIG_IGN)
        raise Interrupted(signal.Signals(number).name)

    for number in STOPPING_SIGNALS:
        signal.signal(number, interrupt)
    status = 1
    try:
        measure_inside(args)
        status = 0
    except Interrupted as stopped:
        complain("interrupted by %s; the rig was taken down" % stopped)
        status = 128 + signal.Signals[str(stopped)].value
    except (RuntimeError, OSError, subprocess.CalledProcessError) as failure:
        complain("failed: %s" % failure)
    except SystemExit as failure:  # A program run by run.timed failed.
        complain("failed: %s" % failure)
    for number in STOPPING_SIGNALS:
        signal.signal(number, signal.SIG_IGN)
    found = leftovers_in_namespace()
    print("left in the namespace after tear-down: %s"
          % ("; ".join(found) if found else "nothing"))
    return status


# --- outside the namespaces ------------------------------------------------


def network_namespaces():
    """pid -> network namespace of every process on the machine."""
    spaces = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            with contextlib.suppress(OSError):
                spaces[pid] = os.readlink("/proc/%s/ns/net" % pid)
    return spaces


def leftovers_outside(scratch, namespaces_before):
    found = []
    if os.path.exists(scratch):
        found.append("temporary folder %s, removed now" % scratch)
        remove_folder(scratch)
    known = set(namespaces_before.values())
    found += ["process %s in a new network namespace %s" % (pid, space)
              for pid, space in network_namespaces().items()
              if space not in known]
    with open("/proc/self/mounts") as mounts:
        found += ["mount: " + line.strip() for line in mounts
                  if scratch in line or line.split()[2] == "fuse.sshfs"]
    return found


def inner_process(unshare):
    """The script's own process inside, the one child of unshare, if any."""
    with contextlib.suppress(OSError, ValueError, IndexError):
        with open("/proc/%d/task/%d/children" % (unshare.pid, unshare.pid)
                  ) as children:
            return int(children.read().split()[0])
    return None


def forward_signals(unshare):
    """Passes a signal on to the script inside, which takes the rig down.

    A Ctrl-C reaches the script inside from the terminal as well; it ignores
    the second one while it tears down.
    """
    def forward(number, frame):
        inner = inner_process(unshare)
        if inner is None:
            unshare.kill()  # Its child and the namespaces die with it.
        else:
            with contextlib.suppress(ProcessLookupError):
                os.kill(inner, number)

    for number in STOPPING_SIGNALS:
        signal.signal(number, forward)


def outside(args, argv):
    if os.geteuid() != 0:
        sys.exit("run as root: the rig needs namespaces and a mount")
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        sys.exit("missing %s; bench/install-network-deps.sh installs them"
                 % ", ".join(missing))
    if args.binary is None or args.floor is None:
        built, floor, _ = run.build(args.build_dir)
        args.binary = args.binary or built
        args.floor = args.floor or floor
    binary = os.path.abspath(args.binary)
    floor = os.path.abspath(args.floor)
    scratch = tempfile.mkdtemp(prefix="brackenwold-network-", dir=args.work)
    namespaces_before = network_namespaces()
    # The script is the first process of a new PID namespace: when it ends,
    # however, the kernel ends everything it started there, and the network
    # and mount namespaces, the ssh daemon's and the mount with them.
    unshare = subprocess.Popen(ssh_rig.namespace_command(
        [sys.executable, os.path.abspath(__file__)] + argv +
        ["--inside", scratch, "--binary", binary, "--floor", floor]))
    forward_signals(unshare)
    status = unshare.wait()
    if status < 0:  # Killed by a signal, as a shell would report it.
        status = 128 - status
    found = leftovers_outside(scratch, namespaces_before)
    print("left on the machine: %s" % ("; ".join(found) if found else
                                       "nothing (no temporary folder, no "
                                       "sshfs mount, no process in a new "
                                       "network namespace)"))
    return status


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--domains", type=int, default=20,
                        help="domain folders (default 20)")
    parser.add_argument("--users", type=int, default=10,
                        help="user folders per domain (default 10)")
    parser.add_argument("--files", type=int, default=100,
                        help="messages per user (default 100)")
    parser.add_argument("--runs", type=int, default=5,
                        help="timed runs per place and program (default 5)")
    parser.add_argument("--delay-us", type=int, default=500,
                        help="microseconds the relay holds every chunk, each "
                             "way (default 500)")
    parser.add_argument("--mounts", default="off,fresh",
                        help="how the network tree is mounted, one row each:"
                             " off (every cache off) and fresh (a fresh "
                             "mount before every run, the kernel caching "
                             "within a run); default off,fresh")
    parser.add_argument("--local-files", type=int, default=200000,
                        help="messages in the local tree, about 1,000 a "
                             "folder (default 200000, as bench/run.py)")
    parser.add_argument("--locale", default="C",
                        help="LC_ALL of the programs (default C)")
    parser.add_argument("--binary", default=None,
                        help="the brackenwold to time (default: build it "
                             "into --build-dir)")
    parser.add_argument("--floor", default=None,
                        help="the rename_floor to time against (default: "
                             "build it into --build-dir)")
    parser.add_argument("--cases", default="walk,rename",
                        help="walk (the no-change walks), rename (renames "
                             "on each mount of --mounts) or both (default)")
    parser.add_argument("--renames", type=int, default=400,
                        help="files renamed in the rename case (default "
                             "400)")
    parser.add_argument("--renames-per-folder", type=int, default=20,
                        help="of them in one folder (default 20)")
    parser.add_argument("--at-once", type=int, default=4,
                        help="folders the floor renames in at a time, to "
                             "show what overlapping them could gain; 1: "
                             "not measured (default 4)")
    parser.add_argument("--build-dir",
                        default=os.path.join(run.REPO, "build", "bench"))
    parser.add_argument("--work", default=None,
                        help="folder for the temporary folder (default /tmp)")
    parser.add_argument("--inside", default=None, help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if min(args.domains, args.users, args.files, args.runs) < 1:
        parser.error("--domains, --users, --files and --runs must be >= 1")
    args.cases = args.cases.split(",")
    if not args.cases or not set(args.cases) <= {"walk", "rename"}:
        parser.error("--cases takes walk, rename or both")
    if min(args.renames, args.renames_per_folder, args.at_once) < 1:
        parser.error("--renames, --renames-per-folder and --at-once must be "
                     ">= 1")
    args.mounts = args.mounts.split(",")
    if not args.mounts or not set(args.mounts) <= set(MOUNTINGS):
        parser.error("--mounts takes off, fresh or both")
    return args


def main():
    argv = sys.argv[1:]
    args = parse_arguments(argv)
    sys.exit(inside(args) if args.inside else outside(args, argv))


if __name__ == "__main__":
    main()
