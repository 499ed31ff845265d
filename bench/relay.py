#!/usr/bin/env python3
"""Carries a connection to HOST:PORT, holding every chunk a while each way.

ssh runs it as its ProxyCommand: what ssh writes to its standard input goes
to HOST:PORT, and what comes back goes to ssh on standard output. Each chunk
is stamped when it arrives and passed on once its stamp plus the delay is
reached. A chunk that arrives while others wait is read at once and waits
only its own delay beside them, so the delay lengthens every round trip
without limiting how much can be in flight: the link behaves like a long
wire, not like a slow one. A reader thread and a writer thread per direction
keep the two directions, and the reading and the writing, independent.

Needs python3 only (standard library).
"""

import argparse
import collections
import ctypes
import os
import socket
import threading
import time

CHUNK = 256 * 1024
PR_SET_TIMERSLACK = 29


class DelayLine:
    """Chunks in arrival order, each handed out at its arrival plus the delay.

    An empty chunk marks the end of the direction and waits its delay like
    any other, so that the end never overtakes the data before it.
    """

    def __init__(self, delay):
        self.delay = delay
        self.chunks = collections.deque()
        self.arrived = threading.Condition()

    def put(self, chunk):
        due = time.monotonic() + self.delay
        with self.arrived:
            self.chunks.append((due, chunk))
            self.arrived.notify()

    def get(self):
        with self.arrived:
            while not self.chunks:
                self.arrived.wait()
            due, chunk = self.chunks.popleft()
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        return chunk


def read_into(line, read):
    """Reads chunks until the end or an error, which both end the line."""
    try:
        while True:
            chunk = read(CHUNK)
            line.put(chunk)
            if not chunk:
                return
    except OSError:
        line.put(b"")


def write_from(line, write, finish):
    """Passes chunks on when due; a failed write ends this direction."""
    try:
        while True:
            chunk = line.get()
            if not chunk:
                break
            write(chunk)
    except OSError:
        pass
    finally:
        try:
            finish()
        except OSError:
            pass


def write_all_to_fd(fd):
    def write(chunk):
        view = memoryview(chunk)
        while view:
            view = view[os.write(fd, view):]
    return write


def tighten_timer_slack():
    """Asks the kernel to wake the writers within a microsecond of the time
    asked, instead of the default 50 microseconds later, so that the delay is
    the one given. Where that is refused, the delay is merely a little long.
    """
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def relay(host, port, delay):
    server = socket.create_connection((host, port))
    # The sftp requests are small; Nagle's algorithm would hold them back for
    # the acknowledgement of the previous ones and add its own delay.
    server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    outbound, inbound = DelayLine(delay), DelayLine(delay)
    stdin, stdout = 0, 1

    def close_stdout():
        os.close(stdout)

    threads = [
        threading.Thread(target=read_into,
                         args=(outbound, lambda size: os.read(stdin, size)),
                         daemon=True),
        threading.Thread(target=read_into, args=(inbound, server.recv),
                         daemon=True),
    ]
    writers = [
        threading.Thread(target=write_from,
                         args=(outbound, server.sendall,
                               lambda: server.shutdown(socket.SHUT_WR))),
        threading.Thread(target=write_from,
                         args=(inbound, write_all_to_fd(stdout),
                               close_stdout)),
    ]
    for thread in threads + writers:
        thread.start()
    # Once both directions have ended nothing more can pass; a reader still
    # blocked on a side that never closes must not keep the process alive.
    for writer in writers:
        writer.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--delay-us", type=int, default=500,
                        help="microseconds every chunk is held, in each "
                             "direction (default 500)")
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    args = parser.parse_args()
    tighten_timer_slack()
    relay(args.host, args.port, args.delay_us / 1e6)


if __name__ == "__main__":
    main()
