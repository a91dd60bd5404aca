#!/usr/bin/env bash
# A VCD capture measured beside `wc -l` of the same file: process start to
# exit, alternately, seven runs each, and the medians and their ratio.
#
# The capture: three single-bit signals, 10^7 time stamps each followed by
# one change of the third signal, and the start and end signals changing
# only at the very end (about 120 MiB), so that every line is read and
# checked and nearly none reaches the marker scan.
#
# Usage: bench/vcd_end_to_end.sh [CAPMETER] [CHANGES]
#   CAPMETER  the executable (default: build/capmeter)
#   CHANGES   the value changes of the third signal (default: 10000000)
# Needs python3 for the file and the timing. Keeps nothing: the folder goes
# at the end.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
bench_dir="$(realpath "$(dirname "$0")")"
changes="${2:-10000000}"
runs=7
bench_start "${1:-build/capmeter}"

python3 - "$changes" "$capmeter" "$runs" "$bench_dir" <<'PY'
import os, sys

changes, capmeter, runs = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, sys.argv[4])
import side_by_side

clock_ns, delay_ns = 10, 500

with open("capture.vcd", "w") as f:
    f.write("$date generated $end\n$timescale 1ns $end\n$scope module rig $end\n"
            "$var wire 1 ! go $end\n$var wire 1 \" done $end\n$var wire 1 # data $end\n"
            "$upscope $end\n$enddefinitions $end\n$dumpvars\n0!\n0\"\n0#\n$end\n")
    step = 100000
    for base in range(0, changes, step):
        f.write("".join(f"#{t}\n{t & 1}#\n" for t in range(base, min(changes, base + step))))
    f.write(f"#{changes}\n1!\n#{changes + delay_ns}\n1\"\n")

argv = [capmeter, "-r", "0", "-c", str(clock_ns), "-f", "json", "--start-signal", "go",
        "--end-signal", "done", "capture.vcd"]

side_by_side.compare(f"VCD capture of {changes} value changes", "capture",
                     os.path.getsize("capture.vcd"), argv, ["wc", "-l", "capture.vcd"], "wc -l",
                     f'"delay_samples":{delay_ns // clock_ns},', runs)
PY
