"""An ssh daemon on the loopback and an sshfs mount of a folder it serves.

Meant for a process that is the first of new network, mount and PID
namespaces of its own (see namespace_command): the daemon listens on a
loopback nobody else can reach, the mount is seen by that process and its
children alone, and everything goes with the namespaces when it ends. Used
by bench/network.py and by the tests that rename on an sshfs mount.
"""

import os
import shutil
import socket
import subprocess
import sys
import time

SSH_PORT = 2222
HOST_ALIAS = "brackenwold-rig"
TOOLS = ["unshare", "ip", "/usr/sbin/sshd", "ssh-keygen", "ssh", "sshfs",
         "fusermount"]


def namespace_command(command):
    """`command` as the first process of new network, mount and PID
    namespaces, which the kernel ends with everything in them when it ends.
    """
    return ["unshare", "--net", "--mount", "--propagation", "private",
            "--pid", "--fork", "--kill-child", "--mount-proc", "--"] + command


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def wait_until(ready, what, process=None, seconds=30):
    deadline = time.monotonic() + seconds
    while not ready():
        if process is not None and process.poll() is not None:
            raise RuntimeError("%s exited with %d"
                               % (what, process.returncode))
        if time.monotonic() > deadline:
            raise RuntimeError("%s was not ready after %d s" % (what, seconds))
        time.sleep(0.05)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def port_open(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def log_tail(path, lines=20):
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as log:
        return "".join(log.readlines()[-lines:])


def complain(text):
    sys.stdout.flush()
    print(text, file=sys.stderr)
    sys.stderr.flush()


class SshRig:
    """The daemon, and the mounts made through it, inside the namespaces.

    Every part that is set up registers its own tear-down on `teardown` (a
    contextlib.ExitStack), so a failure half way takes down exactly what
    exists. `proxy` is the ProxyCommand ssh reaches the daemon through, or
    None for a direct connection.
    """

    def __init__(self, scratch, teardown, proxy=None):
        self.scratch = scratch
        self.teardown = teardown
        self.proxy = proxy
        self.sshfs = None
        self.mount_point = None
        self.keys = os.path.join(scratch, "ssh")

    def path(self, name):
        return os.path.join(self.keys, name)

    def bring_up_loopback(self):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    def give_sshd_its_run_folder(self):
        """sshd insists on an empty /run/sshd. Where the machine has none, a
        tmpfs over /run in this mount namespace provides one without
        touching the machine's /run; it goes with the namespace.
        """
        if os.path.isdir("/run/sshd"):
            return
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs",
                        "/run"], check=True)
        os.mkdir("/run/sshd", 0o755)

    def make_keys(self):
        os.mkdir(self.keys, 0o700)
        for key in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                            "-C", HOST_ALIAS, "-f", self.path(key)],
                           check=True)
        shutil.copy(self.path("client_key.pub"), self.path("authorized_keys"))
        with open(self.path("host_key.pub")) as public:
            host_key = public.read().split()[:2]
        with open(self.path("known_hosts"), "w") as known:
            known.write(" ".join([HOST_ALIAS] + host_key) + "\n")

    def write_configs(self):
        # The daemon serves root on the loopback of a namespace nobody else
        # can reach, by key only. internal-sftp spares a login shell, whose
        # start-up files could write into the sftp stream. The keys live in
        # a temporary folder under /tmp, which StrictModes would refuse.
        daemon = [
            "ListenAddress 127.0.0.1", "Port %d" % SSH_PORT,
            "HostKey %s" % self.path("host_key"), "PidFile none",
            "UsePAM no", "PermitRootLogin prohibit-password",
            "PubkeyAuthentication yes", "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "AuthorizedKeysFile %s" % self.path("authorized_keys"),
            "StrictModes no", "Subsystem sftp internal-sftp", "UseDNS no",
            "LogLevel ERROR"]
        client = [
            "Host rig", "HostName 127.0.0.1", "Port %d" % SSH_PORT,
            "User root", "IdentityFile %s" % self.path("client_key"),
            "IdentitiesOnly yes", "HostKeyAlias %s" % HOST_ALIAS,
            "UserKnownHostsFile %s" % self.path("known_hosts"),
            "GlobalKnownHostsFile /dev/null", "StrictHostKeyChecking yes",
            "UpdateHostKeys no", "BatchMode yes", "Compression no",
            "LogLevel ERROR"]
        if self.proxy is not None:
            client.append("ProxyCommand %s" % self.proxy)
        for name, lines in (("sshd_config", daemon), ("ssh_config", client)):
            with open(self.path(name), "w") as config:
                config.write("\n".join(lines) + "\n")

    def start_sshd(self):
        self.give_sshd_its_run_folder()
        self.make_keys()
        self.write_configs()
        log = open(self.path("sshd.log"), "wb")
        self.teardown.callback(log.close)
        # A session of its own, so that a Ctrl-C reaches only the script,
        # which then takes the daemon down in order.
        sshd = subprocess.Popen(
            ["/usr/sbin/sshd", "-D", "-e", "-f", self.path("sshd_config")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)
        self.teardown.callback(stop, sshd)
        try:
            wait_until(lambda: port_open(SSH_PORT), "sshd", sshd)
        except RuntimeError:
            complain(log_tail(self.path("sshd.log")))
            raise

    def serve(self, mount_point):
        """Starts the daemon, and has every mount at `mount_point` taken
        down before it."""
        self.start_sshd()
        self.mount_point = mount_point
        self.sshfs_log = open(os.path.join(self.scratch, "sshfs.log"), "ab")
        self.teardown.callback(self.sshfs_log.close)
        self.teardown.callback(self.unmount)

    def mount(self, store, options):
        """Mounts `store` with sshfs, `options` being its -o list, if any."""
        command = ["sshfs", "-f", "-F", self.path("ssh_config"),
                   "rig:" + store, self.mount_point]
        if options:
            command += ["-o", options]
        self.sshfs = subprocess.Popen(
            command, stdin=subprocess.DEVNULL, stdout=self.sshfs_log,
            stderr=self.sshfs_log, start_new_session=True)
        try:
            wait_until(lambda: os.path.ismount(self.mount_point), "sshfs",
                       self.sshfs)
        except RuntimeError:
            complain(log_tail(self.sshfs_log.name))
            raise

    def unmount(self):
        """Unmounting ends sshfs, which ends its ssh and so any proxy."""
        if self.sshfs is None:
            return
        if os.path.ismount(self.mount_point):
            if subprocess.run(["fusermount", "-u", self.mount_point]
                              ).returncode != 0:
                subprocess.run(["umount", "-l", self.mount_point])
        try:
            self.sshfs.wait(timeout=10)
        except subprocess.TimeoutExpired:
            stop(self.sshfs)
        self.sshfs = None
