#!/usr/bin/env python3
"""Checks that the command-line guide and the manual page tell every exit status and option of --help.

The guide is written by hand: each long option in the help's option list must
appear in docs/command-line.md, and the exit statuses of the help's table must
be the statuses of the guide's table, no more and no fewer. The manual page is
made from --help by help2man, which takes a status for one only where two
blanks follow its number: with --page, the page as man renders it must have a
tag of its own in EXIT STATUS for each of the help's statuses.
"""

import argparse
import os
import re
import subprocess
import sys

HELP_OPTION = re.compile(r"^  (?:-[a-z],)?(--[a-z][a-z-]*)")
HELP_STATUS = re.compile(r"^  ([0-9]+) +[^ ]")
GUIDE_STATUS = re.compile(r"^\| ([0-9]+) \|")
PAGE_STATUS = re.compile(r"^ {7}([0-9]+)(?: |$)")


def page_statuses(page):
    """The statuses tagged in the EXIT STATUS section of the rendered page."""
    rendered = subprocess.run(["man", "-l", page], check=True, capture_output=True,
                              env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")).stdout
    statuses, inside = [], False
    for line in rendered.decode("utf-8").split("\n"):
        if re.match(r"^[A-Z]", line):
            inside = line.strip() == "EXIT STATUS"
        elif inside:
            match = PAGE_STATUS.match(line)
            if match:
                statuses.append(int(match.group(1)))
    return statuses


def help_sections(text):
    """(options, statuses) read off the help text."""
    options, statuses = [], []
    section = None
    for line in text.split("\n"):
        if re.match(r"^[A-Z][A-Za-z ]*:$", line):
            section = line[:-1]
            continue
        if section == "Options":
            match = HELP_OPTION.match(line)
            if match:
                options.append(match.group(1))
        elif section == "Exit status":
            match = HELP_STATUS.match(line)
            if match:
                statuses.append(int(match.group(1)))
    return options, statuses


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capmeter", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--page", help="the manual page, checked when given")
    args = parser.parse_args()
    help_text = subprocess.run([args.capmeter, "--help"], check=True, capture_output=True,
                               env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("utf-8")
    options, statuses = help_sections(help_text)
    if not options or not statuses:
        print("the help text has no options or no exit statuses to check")
        return 1
    with open(os.path.join(args.source_dir, "docs", "command-line.md"), encoding="utf-8") as f:
        guide = f.read()
    told = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", guide))
    problems = ["docs/command-line.md does not tell the option " + option
                for option in options if option not in told]
    guide_statuses = sorted({int(m.group(1)) for m in map(GUIDE_STATUS.match, guide.split("\n"))
                             if m})
    if guide_statuses != sorted(set(statuses)):
        problems.append("docs/command-line.md has the exit statuses %s, --help %s" %
                        (guide_statuses, sorted(set(statuses))))
    if args.page and page_statuses(args.page) != statuses:
        problems.append("the manual page tags the exit statuses %s, --help %s" %
                        (page_statuses(args.page), statuses))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
