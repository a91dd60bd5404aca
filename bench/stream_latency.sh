#!/usr/bin/env bash
# A stream's latency and throughput.
#
# Latency: `capmeter -r 0 --cycles -f csv -` reading a pipe; the bench is
# the writer, sending one charge cycle (600 bytes of 16-bit samples) every
# 100 ms, fifty times, and times each from the write of the bytes that hold
# the end marker to its csv row read from the tool's standard output.
# Printed: the median and the largest, beside the goals of 5 ms and 50 ms.
#
# Throughput: SIZE_MIB of 1-byte samples, a cycle every 1,000 samples,
# written into a pipe as fast as it takes them (cat of a file in the page
# cache), read by `cat` and by the tool with every cycle's row (to
# /dev/null); the best of three runs each. Printed: both rates and their
# ratio, beside the goal of within 1.5 times cat's time.
#
# Usage: bench/stream_latency.sh [CAPMETER] [SIZE_MIB]
#   CAPMETER  the executable (default: build/capmeter)
#   SIZE_MIB  the throughput stream's size (default: 1024)
# Needs python3. Keeps nothing.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
size_mib="${2:-1024}"
bench_start "${1:-build/capmeter}"
printf '$CLK\n10\n' >LOGCH

python3 - "$capmeter" "$size_mib" <<'PY'
import os, statistics, subprocess, sys, time

capmeter, size_mib = sys.argv[1], int(sys.argv[2])

# Latency.
cycle = bytearray(600)
cycle[2 * 20 + 1] = 0x01
cycle[2 * 120 + 1] = 0x10
tool = subprocess.Popen([capmeter, "-r", "0", "--cycles", "-f", "csv", "-"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
to_tool, from_tool = tool.stdin.fileno(), tool.stdout.fileno()
seen = b""


def read_line():
    global seen
    while b"\n" not in seen:
        seen += os.read(from_tool, 65536)
    line, seen = seen.split(b"\n", 1)
    return line


read_line()  # the header
latencies = []
for k in range(50):
    time.sleep(0.1)
    written = time.monotonic()
    os.write(to_tool, cycle)
    row = read_line()
    latencies.append((time.monotonic() - written) * 1000.0)
    if not row.startswith(b"-," + str(k + 1).encode() + b","):
        sys.exit(f"record {k + 1}: {row!r}")
tool.stdin.close()
tool.wait()
median, largest = statistics.median(latencies), max(latencies)
print(f"latency, a cycle every 100 ms through a pipe: median {median:.2f} ms, "
      f"largest {largest:.2f} ms (goals: median at most 5 ms, largest at most 50 ms)")

# Throughput.
block = bytearray(1000)
block[20] = 0x01
block[120] = 0x02
chunk = bytes(block) * 1000
with open("stream.bin", "wb") as f:
    for _ in range(size_mib * 1024 * 1024 // len(chunk)):
        f.write(chunk)
size = os.path.getsize("stream.bin")


def best_of_three(command):
    best = None
    for _ in range(3):
        start = time.monotonic()
        subprocess.run(f"cat stream.bin | {command} > /dev/null", shell=True, check=True)
        spent = time.monotonic() - start
        best = spent if best is None else min(best, spent)
    return best


cat_s = best_of_three("cat")
tool_s = best_of_three(f"'{capmeter}' -r 0 --cycles -f csv --sample-bytes 1 --start-bit 0 "
                       "--end-bit 1 -")
mib = size / (1 << 20)
ratio = tool_s / cat_s
print(f"throughput, {mib:.0f} MiB through a pipe, a cycle every 1,000 samples: cat "
      f"{mib / cat_s:.0f} MiB/s, capmeter --cycles -f csv {mib / tool_s:.0f} MiB/s, "
      f"{ratio:.2f} times cat's time (goal: at most 1.5)")
os.remove("stream.bin")
if median > 5 or largest > 50 or ratio > 1.5:
    sys.exit(1)
PY
