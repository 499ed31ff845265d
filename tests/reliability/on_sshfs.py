#!/usr/bin/env python3
"""Runs a command on a folder mounted with sshfs, and exits with its status.

usage: on_sshfs.py [--options OPTIONS] STORE MOUNT COMMAND...

Runs itself again as the first process of new network, mount and PID
namespaces (root only), starts an ssh daemon on the loopback there, mounts
STORE at MOUNT with sshfs (with -o OPTIONS if given, default options
otherwise), runs COMMAND with the standard streams it was given, and takes
the rig down. The mount is seen by COMMAND alone; STORE stays a plain folder
that the caller can look at and change meanwhile, as the server's side. A
failure of the rig itself ends with status 125 and a line on standard error
that begins with "on_sshfs:".
"""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

# Run from the tests, which leave the source tree as they found it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
import ssh_rig  # noqa: E402

RIG_FAILED = 125


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--options", default="")
    parser.add_argument("--inside", action="store_true",
                        help=argparse.SUPPRESS)
    parser.add_argument("store")
    parser.add_argument("mount")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if not args.command:
        parser.error("no command")
    return args


def run_inside(args):
    scratch = tempfile.mkdtemp(prefix="brackenwold-sshfs-")
    with contextlib.ExitStack() as teardown:
        teardown.callback(shutil.rmtree, scratch, ignore_errors=True)
        rig = ssh_rig.SshRig(scratch, teardown)
        rig.bring_up_loopback()
        rig.serve(os.path.abspath(args.mount))
        rig.mount(os.path.abspath(args.store), args.options)
        return subprocess.run(args.command).returncode


def main():
    argv = sys.argv[1:]
    args = parse_arguments(argv)
    if not args.inside:
        if os.geteuid() != 0:
            sys.exit("on_sshfs: run as root: the rig needs namespaces")
        missing = ssh_rig.missing_tools()
        if missing:
            ssh_rig.complain("on_sshfs: missing " + ", ".join(missing))
            sys.exit(RIG_FAILED)
        sys.exit(subprocess.run(ssh_rig.namespace_command(
            [sys.executable, os.path.abspath(__file__), "--inside"] + argv)
        ).returncode)
    try:
        status = run_inside(args)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as failure:
        ssh_rig.complain("on_sshfs: %s" % failure)
        status = RIG_FAILED
    sys.exit(status)


if __name__ == "__main__":
    main()
