#!/usr/bin/env bash
# Several parts in one capture beside `cat` of it: a 1 GiB capture of a
# fixture of eight parts, the drive line (bit 0) rising in its first
# samples and the eight end markers (bits 8 to 15) in its last ones, so
# that the whole capture is read. `capmeter -r 0 --start-bit 0 --end-bit
# 8,...,15 -f json` beside `cat`, alternately, five times each, and beside
# them the same capture with one end marker (--end-bit 15), to show what the
# eight cost over one. Goal: the eight parts' median within 1.3x `cat`'s,
# and the tool's peak memory (GNU time, `command time -f %M`) as one part's.
#
# Usage: bench/parts_end_to_end.sh [CAPMETER] [SIZE_MIB]
#   CAPMETER  the executable (default: build/capmeter)
#   SIZE_MIB  the capture's size (default: 1024)
# Needs python3 for the timing. Keeps nothing: the folder goes at the end.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
size_mib="${2:-1024}"
runs=5
bench_gnu_time
bench_start "${1:-build/capmeter}"
printf '$CLK\n10\n' >LOGCH

# A real file of data, not sparse, as a recorder writes it: zeros but for
# the drive line from sample 1 on and end k from sample (last - 8 + k) on.
bytes=$((size_mib * 1024 * 1024))
samples=$((bytes / 2))
python3 - parts.bin "$bytes" <<'PY'
import sys

name, size = sys.argv[1], int(sys.argv[2])
samples = size // 2
tail = bytearray(2 * 4096)
first_tail = samples - 4096
for i in range(4096):
    tail[2 * i] = 0x01
    for k in range(8):
        if first_tail + i >= samples - 8 + k:
            tail[2 * i + 1] |= 1 << k
with open(name, "wb") as out:
    head = bytearray(2 * 4096)
    for i in range(1, 4096):
        head[2 * i] = 0x01
    out.write(head)
    block = bytes([0x01, 0x00]) * (1 << 19)
    left = size - len(head) - len(tail)
    while left > 0:
        piece = min(left, len(block))
        out.write(block[:piece])
        left -= piece
    out.write(tail)
PY

ends=8,9,10,11,12,13,14,15
peak() {
    "$gnu_time" -f %M "$capmeter" "$@" 2>&1 >/dev/null | tail -1
}
cat parts.bin >/dev/null
peak_eight="$(peak -r 0 --start-bit 0 --end-bit "$ends" -f json parts.bin)"
peak_one="$(peak -r 0 --start-bit 0 --end-bit 15 -f json parts.bin)"
python3 - "$capmeter" "$bench_work/parts.bin" "$runs" "$samples" "$ends" "$peak_eight" \
    "$peak_one" <<'PY'
import json, os, statistics, subprocess, sys, time

capmeter, capture, runs, samples, ends, peak_eight, peak_one = sys.argv[1:8]
runs, samples = int(runs), int(samples)
goal = 1.3

# Each run's output into a file (cat's to /dev/null), read afterwards, so
# that no pipe to this script is timed with it.
def timed(argv):
    with open("out" if argv[0] == capmeter else os.devnull, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(argv, stdout=out)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return elapsed, open("out", "rb").read() if argv[0] == capmeter else b""

eight_args = [capmeter, "-r", "0", "--start-bit", "0", "--end-bit", ends, "-f", "json", capture]
one_args = [capmeter, "-r", "0", "--start-bit", "0", "--end-bit", "15", "-f", "json", capture]
eight, one, cat = [], [], []
for _ in range(runs):
    t, out = timed(eight_args)
    eight.append(t)
    one.append(timed(one_args)[0])
    cat.append(timed(["cat", capture])[0])
records = [json.loads(line) for line in out.decode().splitlines()]
want = [samples - 8 + k - 1 for k in range(8)]
got = [r.get("delay_samples") for r in records]
if got != want:
    sys.exit(f"capmeter measured delays {got}, not {want}")
e, o, c = statistics.median(eight), statistics.median(one), statistics.median(cat)
mib = 1024 * 1024
print("eight parts, their end markers in the last samples of the capture")
print(f"  capture:     {os.path.getsize(capture) / mib:.0f} MiB")
print(f"  eight parts: {e:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in eight)})")
print(f"  one part:    {o:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in one)})")
print(f"  cat:         {c:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in cat)})")
print(f"  ratio:       {e / c:.3f} x cat (goal: within {goal}x, {'met' if e / c <= goal else 'NOT met'});"
      f" one part {o / c:.3f} x cat")
print(f"  peak memory: {int(peak_eight) / 1024:.1f} MiB with eight parts, "
      f"{int(peak_one) / 1024:.1f} MiB with one (GNU time, the tool's own process)")
PY
