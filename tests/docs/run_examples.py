#!/usr/bin/env python3
"""Runs the examples of the README and the guides and compares their output.

An example is a fenced block with a line that starts with "$ ": that line is
a command (continued on the next line while it ends in a backslash), and the
lines below it, up to the next "$ " line or the end of the block, are what it
prints, standard output and standard error together as a terminal shows them.
Each block runs in a fresh copy of examples/, with `capmeter` on PATH being
the built executable, under a UTF-8 locale; its commands run one after the
other in that folder, each through bash, with no standard input. Output lines
are compared exactly, after the Shift-JIS ones are read as such. In the
expected text a line of only "..." stands for any number of lines, and
"..." inside a line for any text.

Files an example names that examples/ lacks are made by HTML comments before
blocks, and count for every later example of the same document:

    <!-- example-file: NAME -->      the next block's text is the file NAME
    <!-- example-setup -->           the next block is a bash script run in
                                     the folder before each later example
    <!-- example-setup               the comment's own lines are such a
    script ...                       script, for files a reader need not see
    -->

A command that needs a program this machine lacks (sigrok-cli), or analyzer
support a capmeter built without libsigrok lacks (--device, --scan, a .sr
capture), is skipped with a message, except under CI (the CI variable set),
where it fails.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(\s*)(```+|~~~+)")
DIRECTIVE = re.compile(r"^<!--\s*(example-file|example-setup)\s*(?::\s*(.*?))?\s*(-->)?\s*$")
OPTIONAL_PROGRAMS = ("sigrok-cli",)
COMMAND_SECONDS = 120


class Block:
    def __init__(self, path, line, text_lines, directive):
        self.path = path
        self.line = line  # of the opening fence, from 1
        self.lines = text_lines
        self.directive = directive  # (kind, argument) from the comment before it, or None


def parse_document(path):
    """The document's fenced blocks and the setup scripts written as comments, in order."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    items = []
    pending = None
    i = 0
    while i < len(lines):
        line = lines[i]
        match = DIRECTIVE.match(line.strip())
        if match:
            kind, argument, closed = match.group(1), match.group(2), match.group(3)
            if kind == "example-setup" and not closed and not argument:
                # A script in the comment itself, up to the line "-->".
                body = []
                i += 1
                while i < len(lines) and lines[i].strip() != "-->":
                    body.append(lines[i])
                    i += 1
                if i == len(lines):
                    raise SystemExit(f"{path}:{len(lines)}: example-setup comment not closed")
                items.append(("setup", "\n".join(body) + "\n", path, i))
                pending = None
            elif not closed:
                raise SystemExit(f"{path}:{i + 1}: {kind} comment must end on its line")
            elif kind == "example-file" and not argument:
                raise SystemExit(f"{path}:{i + 1}: example-file needs a file name")
            else:
                pending = (kind, argument, i + 1)
            i += 1
            continue
        fence = FENCE.match(line)
        if fence:
            indent, marker = fence.group(1), fence.group(2)
            start = i
            body = []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith(marker[0] * len(marker)):
                body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
                i += 1
            if i == len(lines):
                raise SystemExit(f"{path}:{start + 1}: fenced block not closed")
            directive = None
            if pending is not None:
                directive = pending[:2]
            items.append(("block", Block(path, start + 1, body, directive)))
            pending = None
            i += 1
            continue
        if line.strip():
            if pending is not None:
                raise SystemExit(f"{path}:{pending[2]}: {pending[0]} comment not right before a block")
        i += 1
    if pending is not None:
        raise SystemExit(f"{path}:{pending[2]}: {pending[0]} comment not right before a block")
    return items


def split_commands(block):
    """The block's commands as (line number, command, expected lines); [] for no example."""
    commands = []
    i = 0
    lines = block.lines
    while i < len(lines):
        if lines[i].startswith("$ "):
            number = block.line + 1 + i
            command = lines[i][2:]
            while command.endswith("\\") and i + 1 < len(lines):
                i += 1
                command = command + "\n" + lines[i]
            commands.append([number, command, []])
        elif commands:
            commands[-1][2].append(lines[i])
        elif lines[i].strip():
            return []  # text before the first "$ " line: not an example
        i += 1
    return commands


def decode_line(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp932", errors="replace")


def line_pattern(expected):
    parts = expected.split("...")
    return re.compile(".*?".join(re.escape(part) for part in parts) + r"\Z", re.S)


def matches(expected, actual):
    """Whether the actual lines fit the expected ones, with their "..." wildcards."""
    memo = {}

    def fit(e, a):
        key = (e, a)
        if key in memo:
            return memo[key]
        if e == len(expected):
            result = a == len(actual)
        elif expected[e] == "...":
            result = any(fit(e + 1, k) for k in range(a, len(actual) + 1))
        elif a < len(actual) and (
            expected[e] == actual[a]
            or ("..." in expected[e] and line_pattern(expected[e]).match(actual[a]))
        ):
            result = fit(e + 1, a + 1)
        else:
            result = False
        memo[key] = result
        return result

    return fit(0, 0)


def missing_program(command):
    for program in OPTIONAL_PROGRAMS:
        if re.search(r"(^|[\s|;&(])" + re.escape(program) + r"\b", command) and not shutil.which(
            program
        ):
            return program
    return None


ANALYZER_USE = re.compile(r"--device\b|--scan\b|\.sr\b")


def lacks_analyzers(command, environment, memo={}):
    """Whether command asks for analyzer support that this capmeter was built without."""
    if not ANALYZER_USE.search(command) or not re.search(r"(^|[\s|;&(])capmeter\b", command):
        return False
    if "lacks" not in memo:
        done = subprocess.run(["capmeter", "--scan", "--device", "demo"], env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True)
        memo["lacks"] = b"without analyzer support" in done.stderr
    return memo["lacks"]


def run_shell(flags, script, work, environment):
    """Runs script through bash in work; (status, output), status None after the time limit."""
    try:
        done = subprocess.run(
            ["bash", *flags, "-c", script],
            cwd=work,
            env=environment,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            timeout=COMMAND_SECONDS,
        )
    except subprocess.TimeoutExpired as expired:
        return None, expired.stdout or b""
    return done.returncode, done.stdout


def run_block(block, commands, context, environment, examples_dir):
    """Runs one example; returns a list of failure texts and a list of skip texts."""
    failures, skips = [], []
    work = tempfile.mkdtemp(prefix="capmeter-docs-")
    try:
        shutil.copytree(examples_dir, work, dirs_exist_ok=True)
        for kind, name, text in context:
            if kind == "file":
                with open(os.path.join(work, name), "w", encoding="utf-8", newline="\n") as f:
                    f.write(text)
            else:
                status, output = run_shell(["-euo", "pipefail"], text, work, environment)
                if status != 0:
                    failures.append(
                        f"{name}: setup failed with status {status}:\n"
                        + output.decode("utf-8", errors="replace")
                    )
                    return failures, skips
        for number, command, expected in commands:
            where = f"{block.path}:{number}"
            program = missing_program(command)
            if program:
                skips.append(f"{where}: {program} is not installed: `{command}` not run")
                continue
            if lacks_analyzers(command, environment):
                skips.append(f"{where}: capmeter has no analyzer support: `{command}` not run")
                continue
            status, raw = run_shell(["-o", "pipefail"], command, work, environment)
            if status is None:
                failures.append(f"{where}: `{command}` still ran after {COMMAND_SECONDS} s")
                continue
            if raw.endswith(b"\n"):
                raw = raw[:-1]
            actual = [decode_line(part) for part in raw.split(b"\n")] if raw else []
            actual = [line[:-1] if line.endswith("\r") else line for line in actual]
            if not matches(expected, actual):
                diff = "\n".join(
                    difflib.unified_diff(expected, actual, "documented", "printed", lineterm="")
                )
                failures.append(f"{where}: `{command}` printed otherwise:\n{diff}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return failures, skips


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--capmeter", required=True, help="the built executable")
    parser.add_argument("--source-dir", required=True, help="the repository's top folder")
    parser.add_argument("documents", nargs="*", help="default: README.md and docs/*.md")
    args = parser.parse_args()

    source = os.path.abspath(args.source_dir)
    documents = args.documents or ["README.md"] + sorted(
        os.path.join("docs", name) for name in os.listdir(os.path.join(source, "docs"))
        if name.endswith(".md")
    )
    bin_dir = tempfile.mkdtemp(prefix="capmeter-docs-bin-")
    try:
        os.symlink(os.path.abspath(args.capmeter), os.path.join(bin_dir, "capmeter"))
        environment = dict(os.environ)
        for name in list(environment):
            if name.startswith("LC_") or name in ("LANG", "LANGUAGE"):
                del environment[name]
        environment.update(
            PATH=bin_dir + os.pathsep + environment.get("PATH", "/usr/bin:/bin"),
            LC_ALL="C.UTF-8",
            TZ="UTC",
        )
        failures, skips, examples = [], [], 0
        for document in documents:
            context = []
            pending_file = None
            for item in parse_document(os.path.join(source, document)):
                if item[0] == "setup":
                    context.append(("setup", f"{document}:{item[3]}", item[1]))
                    continue
                block = item[1]
                block.path = document
                if block.directive and block.directive[0] == "example-file":
                    context.append(("file", block.directive[1], "\n".join(block.lines) + "\n"))
                    continue
                if block.directive and block.directive[0] == "example-setup":
                    context.append(("setup", f"{document}:{block.line}", "\n".join(block.lines) + "\n"))
                    continue
                commands = split_commands(block)
                if not commands:
                    continue
                examples += 1
                found, skipped = run_block(
                    block, commands, list(context), environment, os.path.join(source, "examples")
                )
                failures += found
                skips += skipped
        for skip in skips:
            print("skipped: " + skip)
        for failure in failures:
            print("FAILED: " + failure + "\n")
        print(f"{examples} examples in {len(documents)} documents, {len(failures)} failed")
        if skips and os.environ.get("CI"):
            print("a program the examples need is missing on CI")
            return 1
        return 1 if failures else 0
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
