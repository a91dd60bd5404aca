#!/usr/bin/env python3
"""The program's files use each other one way only.

A source and its header are taken as one module (measure/marker_scan.cpp
and measure/marker_scan.h are "measure/marker_scan"); a module uses another
when either of its files includes the other's header. Any circle among
modules, direct or through others, is reported with its path, and the check
fails. Run with --self-test to see a circle caught in a small tree of its
own.
"""
import argparse
import os
import re
import sys
import tempfile

PROGRAM_FOLDERS = ("app", "cli", "common", "device", "measure", "output", "plot", "settings",
                   "watch")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(path):
    return os.path.splitext(path)[0]


def read_graph(source_dir):
    graph = {}
    for folder in PROGRAM_FOLDERS:
        top = os.path.join(source_dir, folder)
        if not os.path.isdir(top):
            continue
        for name in sorted(os.listdir(top)):
            if not name.endswith((".cpp", ".h")):
                continue
            relative = folder + "/" + name
            with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            uses = graph.setdefault(module_of(relative), set())
            for included in INCLUDE.findall(text):
                if included.split("/")[0] in PROGRAM_FOLDERS:
                    target = module_of(included)
                    if target != module_of(relative):
                        uses.add(target)
    return graph


def find_circles(graph):
    """Strongly connected components of more than one module (Tarjan)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    circles = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for other in sorted(graph.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                circles.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return circles


def check(source_dir):
    circles = find_circles(read_graph(source_dir))
    for circle in circles:
        print("modules that use each other: " + ", ".join(circle), file=sys.stderr)
    return 1 if circles else 0


def self_test():
    with tempfile.TemporaryDirectory() as top:
        os.makedirs(os.path.join(top, "cli"))
        os.makedirs(os.path.join(top, "output"))
        files = {
            "cli/a.h": "",
            "cli/a.cpp": '#include "cli/a.h"\n#include "output/b.h"\n',
            "output/b.h": '#include "output/c.h"\n',
            "output/b.cpp": "",
            "output/c.h": "",
            "output/c.cpp": '#include "cli/a.h"\n',
        }
        for name, text in files.items():
            with open(os.path.join(top, name), "w") as f:
                f.write(text)
        found = find_circles(read_graph(top))
        if found != [["cli/a", "output/b", "output/c"]]:
            print("self-test: the circle through a third module was not found: %r" % found)
            return 1
        with open(os.path.join(top, "output/c.cpp"), "w") as f:
            f.write('#include "output/c.h"\n')
        if find_circles(read_graph(top)):
            print("self-test: a tree without circles was reported")
            return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", default=".")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    return check(args.source_dir)


if __name__ == "__main__":
    sys.exit(main())
