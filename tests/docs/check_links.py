#!/usr/bin/env python3
"""Checks that every relative link and anchor in the README and the guides resolves.

A link is a Markdown inline link or image, `[text](target)`, or a reference
definition, `[name]: target`, outside code blocks and code spans. Links with a
scheme (https:, mailto:) are left alone. A relative target must name a file or
folder in the repository; an anchor (`#part`, `guide.md#part`) must be the id
of a heading of that Markdown file as GitHub makes it (lower case, punctuation
dropped, blanks as hyphens, repeats numbered) or an explicit id or name.
"""

import argparse
import os
import re
import sys
import urllib.parse

INLINE = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
EXPLICIT_ID = re.compile(r"<a\s+[^>]*(?:name|id)=\"([^\"]+)\"")
FENCE = re.compile(r"^\s*(```+|~~~+)")
CODE_SPAN = re.compile(r"(`+).*?\1")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_lines(path):
    """(line number, text) of the lines outside fenced blocks, code spans blanked."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = None
    for number, line in enumerate(lines, 1):
        match = FENCE.match(line)
        if fence:
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence):
                fence = None
            continue
        if match:
            fence = match.group(1)
            continue
        yield number, line


def slug(heading):
    text = re.sub(r"`", "", heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text stays
    text = re.sub(r"<[^>]+>", "", text)
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path, cache):
    if path not in cache:
        found = set()
        counts = {}
        for _, line in prose_lines(path):
            for explicit in EXPLICIT_ID.findall(line):
                found.add(explicit)
            match = HEADING.match(line)
            if match:
                base = slug(match.group(2))
                n = counts.get(base, 0)
                counts[base] = n + 1
                found.add(base if n == 0 else f"{base}-{n}")
        cache[path] = found
    return cache[path]


def check(document, source, cache):
    problems = []
    for number, line in prose_lines(document):
        text = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        targets = INLINE.findall(text)
        reference = REFERENCE.match(text)
        if reference:
            targets.append(reference.group(1))
        for target in targets:
            if SCHEME.match(target):
                continue
            where = f"{os.path.relpath(document, source)}:{number}"
            file_part, _, fragment = target.partition("#")
            file_part = urllib.parse.unquote(file_part)
            resolved = (
                os.path.normpath(os.path.join(os.path.dirname(document), file_part))
                if file_part
                else document
            )
            if not resolved.startswith(source + os.sep) and resolved != source:
                problems.append(f"{where}: {target} leaves the repository")
                continue
            if not os.path.exists(resolved):
                problems.append(f"{where}: {target}: no such file")
                continue
            if fragment:
                if not resolved.endswith(".md"):
                    problems.append(f"{where}: {target}: an anchor into a file that is not Markdown")
                elif urllib.parse.unquote(fragment) not in anchors(resolved, cache):
                    problems.append(f"{where}: {target}: no such heading")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source-dir", required=True, help="the repository's top folder")
    parser.add_argument("documents", nargs="*", help="default: README.md and docs/*.md")
    args = parser.parse_args()
    source = os.path.abspath(args.source_dir)
    documents = args.documents or ["README.md"] + sorted(
        os.path.join("docs", name)
        for name in os.listdir(os.path.join(source, "docs"))
        if name.endswith(".md")
    )
    cache = {}
    problems = []
    for document in documents:
        problems += check(os.path.join(source, document), source, cache)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
