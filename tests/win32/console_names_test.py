"""Runs the Windows build with a console on both standard streams: Wine makes
a console of the pseudo-terminal it is started on, in the OEM code page 437,
while names are spelled in the ANSI code page 1252, where é is 0xE9 and
0x81 a C1 control. The terminal, which reads UTF-8, has to show the names'
characters: bytes handed to the console as they are would show é as Θ.
The prefix is the one scripts/test-windows.sh prepares, with the test
automation server registered.

Usage: console_names_test.py EMULATOR PROGRAM WORK_DIRECTORY
"""

import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import termios

# Wide enough that no line of the run wraps on the console.
COLUMNS = 200


def make_tree(work):
    """The folder a\\café<U+0081> holds e.tmp, whose new name 0.tmp is taken,
    so that the rename fails and a problem line names the folder; b\\café
    holds e.tmp, renamed to 1.tmp."""
    shutil.rmtree(work, ignore_errors=True)
    for folder, files in (("m/a/caf\u00e9\u0081", ("e.tmp", "0.tmp")),
                          ("m/b/caf\u00e9", ("e.tmp",))):
        os.makedirs(os.path.join(work, folder))
        for name in files:
            open(os.path.join(work, folder, name), "wb").close()


def english_locale(work):
    """en_US.UTF-8, from which Wine takes code pages 1252 and 437, generated
    into the work directory so that the test needs no installed locale."""
    locales = os.path.join(work, "locales")
    os.makedirs(locales)
    subprocess.run(["localedef", "-i", "en_US", "-f", "UTF-8",
                    os.path.join(locales, "en_US.UTF-8")], check=True)
    return locales


def run_on_terminal(argv, work, environment):
    """What the program writes to the terminal, and its exit status."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
        os.chdir(work)
        os.execve(argv[0], argv, environment)
    shown = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 120)
        if not ready:
            os.kill(pid, 9)
            break
        try:
            data = os.read(fd, 4096)
        except OSError:  # The terminal closes when the program ends.
            break
        if not data:
            break
        shown += data
    _, status = os.waitpid(pid, 0)
    return shown, os.waitstatus_to_exitcode(status)


def lines_of(shown):
    """The lines the terminal shows once `shown` is written to it, as a
    carriage return, a line feed and the sequence that erases to the end of
    the line leave them; the console's sequences that hide and show the
    cursor change nothing shown."""
    text = shown.decode("utf-8", "backslashreplace")
    for sequence in ("\x1b[?25l", "\x1b[?25h"):
        text = text.replace(sequence, "")
    lines, line, column = [], "", 0
    i = 0
    while i < len(text):
        if text.startswith("\x1b[K", i):
            line = line[:column]
            i += 3
            continue
        if text[i] == "\r":
            column = 0
        elif text[i] == "\n":
            lines.append(line)
            line, column = "", 0
        else:
            line = line[:column] + text[i] + line[column + 1:]
            column += 1
        i += 1
    return [line for line in lines + [line] if line]


def failure_report_problems(emulator, program, work, environment):
    """The failure report, whose message the test automation server of the
    prefix gives, has to show the characters of its message too: î and é,
    which the OEM code page spells 0x8C and 0x82."""
    environment = dict(environment,
                       BRACKENWOLD_TEST_MAIL_SERVER="exception:Bo\u00eete ferm\u00e9e")
    shown, status = run_on_terminal([emulator, program], work, environment)
    report = [r"Exception EOleException in module brackenwold\.exe at "
              r"[0-9A-F]{8}\.", "Bo\u00eete ferm\u00e9e\\."]
    lines = lines_of(shown)
    problems = []
    if len(lines) != len(report) or not all(
            re.fullmatch(pattern, line) for pattern, line in zip(report, lines)):
        problems.append("the terminal showed the failure report as:\n  " +
                        "\n  ".join(lines) + "\nexpected:\n  " +
                        "\n  ".join(report) + f"\nas bytes: {shown!r}")
    if status != 1:
        problems.append(f"exit status {status} after the failure, expected 1")
    return problems


def main():
    emulator, program, work = sys.argv[1:4]
    make_tree(work)
    environment = dict(os.environ, LC_ALL="en_US.UTF-8",
                       LOCPATH=english_locale(work), TERM="xterm")
    shown, status = run_on_terminal([emulator, program, "m"], work,
                                    environment)
    a = "m\\a\\caf\u00e9"
    b = "m\\b\\caf\u00e9"
    expected = [
        # Standard output shows the C1 control as the character it is.
        f"{a}\u0081\\e.tmp => {a}\u0081\\0.tmp",
        # Standard error escapes it.
        f"brackenwold: cannot rename {a}\\x81\\e.tmp to {a}\\x81\\0.tmp: "
        "File already exists.",
        f"{b}\\e.tmp => {b}\\1.tmp",
    ]
    summary = (r"brackenwold: 5 folders, 3 files examined, 1 renamed, "
               r"1 problem, [0-9]+\.[0-9] s")
    problems = []
    lines = lines_of(shown)
    if lines[:-1] != expected or not lines or \
            not re.fullmatch(summary, lines[-1]):
        problems.append("the terminal showed:\n  " + "\n  ".join(lines) +
                        "\nexpected:\n  " + "\n  ".join(expected + [summary]) +
                        f"\nas bytes: {shown!r}")
    if status != 2:
        problems.append(f"exit status {status}, expected 2")
    if not os.path.exists(os.path.join(work, "m/b/caf\u00e9/1.tmp")):
        problems.append("m/b/café/e.tmp was not renamed to 1.tmp")
    problems += failure_report_problems(emulator, program, work, environment)
    shutil.rmtree(work, ignore_errors=True)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
