#!/usr/bin/env bash
# How long a whole measurement of a 1 GiB capture takes next to `cat` of the
# same file, and how much memory the measurement needs at its peak.
#
# Makes the capture in a temporary folder (start bit in sample 1, end bit in
# the last sample, so the scan crosses the whole file), reads it once so that
# both contestants find it in the page cache, then runs capmeter (choice 1,
# then 5) and `cat FILE >/dev/null` alternately, five times each, and prints
# both medians, their ratio and the measurement's peak resident memory.
#
# Usage: bench/end_to_end.sh [CAPMETER] [SIZE_MIB]
#   CAPMETER  the executable (default: build/capmeter)
#   SIZE_MIB  the capture's size (default: 1024)
# Needs python3 for the timing and getrusage. The peak comes from wait4, and
# Linux counts in it the launching interpreter's memory up to the exec
# (about 15 MiB), so it is the tool's own only for captures larger than
# that. Keeps nothing: the folder goes when the script ends.
set -euo pipefail

capmeter="$(realpath "${1:-build/capmeter}")"
size_mib="${2:-1024}"
runs=5
[ -x "$capmeter" ] || {
    echo "no executable at $capmeter; build first" >&2
    exit 1
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '$CLK\n10\n' >LOGCH
capture=tmp_vexo.bin
samples=$((size_mib * 1024 * 1024 / 2))
head -c "$((size_mib * 1024 * 1024))" /dev/zero >"$capture"
# Sample 1 gets the start bit (high byte 0x01), the last sample the end bit
# (high byte 0x10).
printf '\x01' | dd of="$capture" bs=1 seek=3 conv=notrunc status=none
printf '\x10' | dd of="$capture" bs=1 seek=$((2 * samples - 1)) conv=notrunc status=none
cat "$capture" >/dev/null

python3 - "$capmeter" "$capture" "$runs" <<'EOF'
import os, statistics, subprocess, sys, time

capmeter, capture, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
size = os.path.getsize(capture)

def timed(argv, stdin_bytes, stdout):
    """Wall time of one child from fork to exit, and its peak RSS in bytes."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=stdout)
    child.stdin.write(stdin_bytes)
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {child.returncode}")
    return elapsed, usage.ru_maxrss * 1024  # ru_maxrss is in KiB on Linux

measure_times, cat_times, peaks = [], [], []
out_path = "capmeter.out"
for _ in range(runs):
    with open(out_path, "wb") as out:
        seconds, peak = timed([capmeter], b"1\n5\n", out)
    measure_times.append(seconds)
    peaks.append(peak)
    with open(os.devnull, "wb") as null:
        seconds, _ = timed(["cat", capture], b"", null)
    cat_times.append(seconds)

report = open(out_path, "rb").read()
if b"delay= " + str(size // 2 - 2).encode() not in report:
    sys.exit("capmeter did not report the expected delay:\n" + report.decode("latin-1"))

mib = 1024 * 1024
measure, cat = statistics.median(measure_times), statistics.median(cat_times)
peak = max(peaks)
print(f"capture:            {size / mib:.0f} MiB, end marker in the last sample")
print(f"measurement median: {measure:.3f} s  (runs: {' '.join(f'{t:.3f}' for t in measure_times)})")
print(f"cat median:         {cat:.3f} s  (runs: {' '.join(f'{t:.3f}' for t in cat_times)})")
print(f"ratio:              {measure / cat:.2f} x cat")
print(f"peak memory:        {peak / mib:.1f} MiB = file + {(peak - size) / mib:.1f} MiB")
EOF
