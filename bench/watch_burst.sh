#!/usr/bin/env bash
# The live meter draining a burst, with and without --plot.
#
# `capmeter -r 0 --watch -f json rig`, then 5,000 small captures moved into
# rig at once (made beforehand in a folder beside it, moved in by one
# rename each); timed from the first rename to the last record's line on
# the tool's standard output. The same again with `--plot chart.svg`, whose
# chart is redrawn at most four times a second and after the last record
# of the burst. Three runs of each, alternately; printed are the medians
# and their ratio, beside the goal of --plot within 2 × the time without.
#
# Usage: bench/watch_burst.sh [CAPMETER] [CAPTURES]
#   CAPMETER  the executable (default: build/capmeter)
#   CAPTURES  the captures of the burst (default: 5000)
# Linux; needs python3. Keeps nothing.
set -euo pipefail

capmeter="$(realpath "${1:-build/capmeter}")"
captures="${2:-5000}"
[ -x "$capmeter" ] || {
    echo "no executable at $capmeter; build first" >&2
    exit 1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$capmeter" "$captures" "$work" <<'PY'
import os, signal, statistics, subprocess, sys, time

capmeter, captures, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.chdir(work)
with open("LOGCH", "w") as f:
    f.write("$CLK\n10\n")
# 300 16-bit samples: start bit 8 at sample 10, end bit 12 at 110.
samples = bytearray(600)
samples[2 * 10 + 1] = 0x01
samples[2 * 110 + 1] = 0x10
capture = bytes(samples)


def burst(plot, run):
    os.makedirs("rig", exist_ok=True)
    os.makedirs("staging", exist_ok=True)
    for name in os.listdir("rig"):
        os.remove(os.path.join("rig", name))
    names = [f"c{run}-{i:05d}.bin" for i in range(captures)]
    for name in names:
        with open(os.path.join("staging", name), "wb") as f:
            f.write(capture)
    args = [capmeter, "-r", "0", "--watch", "-f", "json", "--count", str(captures)]
    if plot:
        args += ["--plot", "chart.svg"]
    tool = subprocess.Popen(args + ["rig"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    line = tool.stderr.readline()
    if b"watching" not in line:
        sys.exit(f"no watching message: {line!r}")
    began = time.monotonic()
    for name in names:
        os.rename(os.path.join("staging", name), os.path.join("rig", name))
    records = 0
    for line in tool.stdout:
        records += 1
        if records == captures:
            break
    took = time.monotonic() - began
    tool.wait()
    if records != captures:
        sys.exit(f"{records} records of {captures}")
    return took


plain, plotted = [], []
for run in range(3):
    plain.append(burst(False, 2 * run))
    plotted.append(burst(True, 2 * run + 1))
a, b = statistics.median(plain), statistics.median(plotted)
print(f"burst of {captures}: without --plot {a:.3f} s, with --plot {b:.3f} s "
      f"(medians of 3), {b / a:.2f} x (goal: within 2 x)")
PY
