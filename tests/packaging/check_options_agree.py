#!/usr/bin/env python3
"""The options as --help prints them, and as the README, the manual page's
synopsis and the Windows ZIP's README.txt show them: each of the four names
the same options, and where it gives their operands, the same operands in
the same order, optional or not. The texts are kept by hand; this is what
tells one that was changed from the others.

Usage: check_options_agree.py SOURCE-DIR PROGRAM
"""
import re
import subprocess
import sys

# The spellings of each operand in the four texts.
OPERANDS = {
    "root_directory": "root", "ROOT": "root",
    "file": "file", "FILE": "file",
    "journal": "journal", "JOURNAL": "journal",
}
# The help requests, which --help does not list among its options.
HELP = {"--help", "-h", "/?"}


def operand(token):
    """The operand a token names, "[root]" where it is optional, or None."""
    optional = token.startswith("[") and token.endswith("]")
    word = token.strip("[]<>")
    if word not in OPERANDS:
        return None
    return "[" + OPERANDS[word] + "]" if optional else OPERANDS[word]


def forms(names, operands):
    return {name: tuple(operands) for name in names if name not in HELP}


def from_help(program):
    text = subprocess.run([program, "--help"], capture_output=True, check=True,
                          text=True).stdout.replace("\r\n", "\n")
    options = {}
    section = text.split("Options (only as the first argument):\n", 1)[1]
    for line in section.splitlines():
        if not line.startswith("-") or " - " not in line:
            continue
        head = line.split(" - ", 1)[0]
        tokens = head.replace(",", " ").split()
        names = [t for t in tokens if t.startswith("-")]
        options.update(forms(names, [operand(t) for t in tokens
                                     if not t.startswith("-")]))
    return options


def from_readme(source):
    text = open(source + "/README.md", encoding="utf-8").read()
    block = text.split("## Running it\n\n```\n", 1)[1].split("```", 1)[0]
    options = {}
    for line in block.splitlines():
        tokens = line.split()
        if not tokens or tokens[0] != "brackenwold" or len(tokens) < 2:
            continue
        names, operands = [], []
        for token in tokens[1:]:
            if token.startswith("-"):
                names.append(token)
            elif operand(token):
                operands.append(operand(token))
            else:
                break
        # A short form is told in the description: "(also -n)".
        names += re.findall(r"\(also (-\w)\)", line)
        options.update(forms(names, operands))
    return options


def from_manual(source):
    text = open(source + "/man/brackenwold.1", encoding="utf-8").read()
    synopsis = text.split(".SH SYNOPSIS\n", 1)[1].split(".SH ", 1)[0]
    options = {}
    for group in synopsis.split(".br\n"):
        names, operands = [], []
        for line in group.splitlines():
            macro, _, rest = line.partition(" ")
            words = [w for w in re.findall(r'"[^"]*"|\S+', rest)
                     if w.strip('"').strip() not in ("|", "")]
            words = [w.strip('"').replace("\\-", "-") for w in words]
            if macro == ".RI":
                # [ root_directory ] comes as three words.
                joined = "".join(words)
                if operand(joined):
                    operands.append(operand(joined))
            elif macro == ".I":
                operands.append(operand(words[0]))
            else:
                names += [w for w in words if w.startswith("-") or w == "/?"]
        options.update(forms(names, operands))
    return options


def windows_names(source):
    """The options the ZIP's README names in its usage, operands left out:
    it shows them as examples."""
    text = open(source + "/packaging/windows/README.txt", encoding="utf-8",
                newline="").read().replace("\r\n", "\n")
    usage = text.split("Usage, from a command prompt:\n", 1)[1].lstrip("\n").split("\n\n", 1)[0]
    names = set()
    for line in usage.splitlines():
        tokens = line.split()
        if len(tokens) >= 2 and tokens[0] == "brackenwold":
            names |= {t for t in tokens[1:2] if t.startswith("-")}
    names |= set(re.findall(r"\(also (-\w)\)", usage))
    return names - HELP


def main():
    source, program = sys.argv[1], sys.argv[2]
    expected = from_help(program)
    failed = False
    for name, options in (("README.md", from_readme(source)),
                          ("man/brackenwold.1", from_manual(source))):
        if options != expected:
            print(f"FAIL: {name} shows the options\n  {sorted(options.items())}\n"
                  f"--help shows\n  {sorted(expected.items())}", file=sys.stderr)
            failed = True
    names = windows_names(source)
    if names != set(expected):
        print(f"FAIL: packaging/windows/README.txt names {sorted(names)}, "
              f"--help {sorted(expected)}", file=sys.stderr)
        failed = True
    if failed:
        sys.exit(1)
    print("the four texts show the same options:", sorted(expected))


main()
