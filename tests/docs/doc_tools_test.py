#!/usr/bin/env python3
"""The documents' checkers on small documents of their own.

run_examples.py must pass a document whose examples print what they show and
fail one that has drifted, naming the line; check_links.py must pass links
that resolve and name each one that does not.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CAPMETER = None

# The bundled example's report for range 0, as a UTF-8 terminal shows it.
REPORT = """0, R=56KΩ /0.5pF-1000pF
1pF=39.500ns, 分解能0.25pF (CLK 10ns)
delay= 100, 1000ns

Capacitance= 9.11 pF
uncertainty U= 0.21 pF (k=2): delay u= 0.10 pF, calibration not stated
"""

# (what, document, passes, text the runner must print)
EXAMPLES = [
    ("the text report, Shift-JIS read as such", "```\n$ capmeter -r 0\n" + REPORT + "\n```\n", True, ""),
    ("a drifted figure", "```\n$ capmeter -r 0\n" + REPORT.replace("9.11", "9.12") + "\n```\n",
     False, "doc.md:2"),
    ("a missing line", "```\n$ capmeter -r 0\n" + REPORT + "```\n", False, "doc.md:2"),
    ("a line of ... for many lines", "```\n$ capmeter -r 0\n0, R=56KΩ /0.5pF-1000pF\n...\n```\n",
     True, ""),
    ("... within a line", "```\n$ capmeter -r 0 -f json\n{\"capture\":...\"delay_samples\":100,...}\n```\n",
     True, ""),
    ("a ... that finds nothing to stand for",
     "```\n$ capmeter -r 0 -f json\n{\"capture\":...\"delay_samples\":101,...}\n```\n", False, "doc.md:2"),
    ("standard error in its place, and a status",
     "```\n$ capmeter -r 0 -f csv gone.bin; echo \"status $?\"\n"
     "capture,range,name,clock_period_ns,slope_ns_per_pf,resolution_pf,start_sample,end_sample,"
     "delay_samples,delay_ns,capacitance_pf,uncertainty_pf,error\n"
     "capmeter: gone.bin: cannot be read: no such file\ngone.bin,0,,,,,,,,,,,capture-unreadable\n"
     "status 4\n```\n", True, ""),
    ("a continued command, the second of a block", "```\n$ true\n$ capmeter -r 0 \\\n    -f json \\\n"
     "    | wc -l\n1\n```\n", True, ""),
    ("a file from a block before it",
     "<!-- example-file: LOGCH -->\n```\n$CLK\n20\n```\n\n```\n$ capmeter -r 0 -f json\n"
     "...\"delay_ns\":2000.0,...\n```\n", True, ""),
    ("a file from a block after it does not count",
     "```\n$ capmeter -r 0 -f json\n...\"delay_ns\":2000.0,...\n```\n\n"
     "<!-- example-file: LOGCH -->\n```\n$CLK\n20\n```\n", False, "doc.md:2"),
    ("a setup block", "<!-- example-setup -->\n```sh\nrm tmp_vexo.bin\n```\n\n"
     "```\n$ ls\nLOGCH\ncap_tbl.txt\n```\n", True, ""),
    ("a hidden setup", "<!-- example-setup\nmkdir sub\n-->\n\n```\n$ ls -d sub\nsub\n```\n", True, ""),
    ("a setup that fails", "<!-- example-setup\nfalse\n-->\n\n```\n$ true\n```\n", False,
     "setup failed"),
    ("each block in a fresh folder", "```\n$ rm LOGCH\n```\n\n```\n$ ls LOGCH\nLOGCH\n```\n", True, ""),
    ("a block that only shows text", "```\nnot $ a command\n$ false\n```\n", True, ""),
]

# (what, document, passes, text the checker must print)
LINKS = [
    ("a file, a folder and a heading", "# Top part\n\n## The `--cycles` option\n\n[a](other.md) "
     "[b](sub/) [c](#top-part) [d](other.md#other-heading) [e](#the---cycles-option)\n", True, ""),
    ("a repeated heading's number", "# Same\n\n# Same\n\n[x](#same-1)\n", True, ""),
    ("links with a scheme are left alone", "[x](https://example.invalid/nothing)\n", True, ""),
    ("a link in code is not a link", "`[x](gone.md)`\n\n```\n[y](gone.md)\n```\n", True, ""),
    ("a missing file", "text\n[x](gone.md)\n", False, "doc.md:2: gone.md: no such file"),
    ("a missing heading", "[x](other.md#nothing)\n", False, "doc.md:1: other.md#nothing: no such heading"),
    ("an image", "![picture](gone.svg)\n", False, "gone.svg: no such file"),
    ("a reference definition", "[x]\n\n[x]: gone.md\n", False, "doc.md:3: gone.md: no such file"),
    ("out of the repository", "[x](../../outside.md)\n", False, "leaves the repository"),
]


def make_repository(document):
    top = tempfile.mkdtemp(prefix="capmeter-doctools-")
    shutil.copytree(os.path.join(HERE, "..", "..", "examples"), os.path.join(top, "examples"))
    os.makedirs(os.path.join(top, "docs", "sub"))
    with open(os.path.join(top, "docs", "other.md"), "w", encoding="utf-8") as f:
        f.write("# Other heading\n")
    with open(os.path.join(top, "docs", "doc.md"), "w", encoding="utf-8") as f:
        f.write(document)
    return top


def run(tool, top, *extra):
    done = subprocess.run(
        [sys.executable, os.path.join(HERE, tool), "--source-dir", top, *extra, "docs/doc.md"],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        env={k: v for k, v in os.environ.items() if k != "CI"},
    )
    return done.returncode, done.stdout.decode("utf-8", errors="replace")


class DocumentToolsTest(unittest.TestCase):
    def check_table(self, tool, table, extra):
        for what, document, passes, text in table:
            with self.subTest(what):
                top = make_repository(document)
                try:
                    status, output = run(tool, top, *extra)
                finally:
                    shutil.rmtree(top)
                self.assertEqual(status == 0, passes, output)
                self.assertIn(text, output)

    def test_examples(self):
        self.check_table("run_examples.py", EXAMPLES, ["--capmeter", CAPMETER])

    def test_links(self):
        self.check_table("check_links.py", LINKS, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--capmeter", required=True)
    args, rest = parser.parse_known_args()
    CAPMETER = os.path.abspath(args.capmeter)
    unittest.main(argv=[sys.argv[0]] + rest)
