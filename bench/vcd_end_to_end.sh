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
changes="${2:-10000000}"
runs=7
bench_start "${1:-build/capmeter}"

python3 - "$changes" "$capmeter" "$runs" <<'PY'
import os, statistics, subprocess, sys, time

changes, capmeter, runs = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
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

def timed(argv, stdout):
    start = time.perf_counter()
    status = subprocess.run(argv, stdout=stdout).returncode
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return elapsed

subprocess.run(["cat", "capture.vcd"], stdout=subprocess.DEVNULL, check=True)
tool, wc = [], []
for _ in range(runs):
    with open("capmeter.out", "wb") as out:
        tool.append(timed(argv, out))
    with open(os.devnull, "wb") as null:
        wc.append(timed(["wc", "-l", "capture.vcd"], null))
report = open("capmeter.out").read()
expected = f'"delay_samples":{delay_ns // clock_ns},'
if expected not in report:
    sys.exit("capmeter did not report the expected delay:\n" + report)
t, w = statistics.median(tool), statistics.median(wc)
mib = 1024 * 1024
print(f"VCD capture of {changes} value changes")
print(f"  capture:     {os.path.getsize('capture.vcd') / mib:.0f} MiB")
print(f"  capmeter:    {t:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in tool)})")
print(f"  wc -l:       {w:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in wc)})")
print(f"  ratio:       {t / w:.2f} x wc -l")
PY
