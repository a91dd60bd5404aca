#!/usr/bin/env bash
# Whole measurements beside `cat` of the same capture: process start to exit,
# the menu driven with the piped choices "1" then "5", as an operator's run,
# or the command line with its arguments.
#
# Four cases, each in a temporary folder and each beside `cat` in the same
# run, alternately, five times each:
#   1. end marker in the last sample of a 1 GiB capture (all of it is read);
#   2. both markers in the first 64 KiB of a 1 GiB capture (the ratio is to
#      `cat` of the whole file: the tool stops at the end marker);
#   3. a 4 GiB sparse capture with the end marker in its last sample;
#   4. every charge cycle of a 1 GiB capture with a cycle every 1000 samples,
#      `capmeter -r 0 --cycles -f json` on the command line.
# For each: both medians, their ratio, and the tool's own peak memory as GNU
# time reports it (`command time -f %M`, Debian package time).
# Then a fifth, the same capture as case 4 with one csv row a cycle
# (`--cycles -f csv`) beside `--cycles -f json`, alternately, five times
# each: goal, the csv run's median within 1.5x the json run's.
#
# Usage: bench/end_to_end.sh [CAPMETER] [SIZE_MIB]
#   CAPMETER  the executable (default: build/capmeter)
#   SIZE_MIB  the size of cases 1, 2 and 4 (default: 1024); case 3 is 4x that
# Needs python3 for the timing. Keeps nothing: the folder goes at the end.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
size_mib="${2:-1024}"
runs=5
bench_need_gnu_time
bench_start "${1:-build/capmeter}"
printf '$CLK\n10\n' >LOGCH

# make_capture FILE SIZE_BYTES START_SAMPLE END_SAMPLE: a sparse capture of
# zeros with the start bit (high byte 0x01) and the end bit (0x10).
make_capture() {
    local file="$1" size="$2"
    rm -f "$file"
    truncate -s "$size" "$file"
    printf '\x01' | dd of="$file" bs=1 seek=$((2 * $3 + 1)) conv=notrunc status=none
    printf '\x10' | dd of="$file" bs=1 seek=$((2 * $4 + 1)) conv=notrunc status=none
}

# make_cycles FILE SIZE_BYTES: a charge cycle every 1000 samples, written
# out in full. In each the start bit is high from sample 100 to 399 and
# the end bit for 100 samples from sample 597 to 603 in turn, so that the
# cycles spread. Prints the number of complete cycles.
make_cycles() {
    python3 - "$1" "$2" <<'PY'
import sys

name, size = sys.argv[1], int(sys.argv[2])
period, ends = 1000, [597 + k for k in range(7)]
blocks = []
for end in ends:
    block = bytearray(2 * period)
    for i in range(100, 400):
        block[2 * i + 1] |= 0x01
    for i in range(end, end + 100):
        block[2 * i + 1] |= 0x10
    blocks.append(bytes(block))
chunk = b"".join(blocks[i % 7] for i in range(7 * 150))
with open(name, "wb") as out:
    left = size
    while left > 0:
        piece = min(left, len(chunk))
        out.write(chunk[:piece])
        left -= piece
whole, rest = divmod(size // 2, period)
print(whole + (1 if rest > ends[whole % 7] else 0))
PY
}

# run_case TITLE FILE EXPECTED [ARG...]: without ARGs the menu, which must
# report a delay of EXPECTED samples; with them the command line, whose
# output must hold the text EXPECTED.
run_case() {
    local title="$1" file="$2" expected="$3"
    shift 3
    ln -sf "$file" tmp_vexo.bin
    cat "$file" >/dev/null
    local peak
    peak="$(printf '1\n5\n' | "$gnu_time" -f %M "$capmeter" "$@" 2>&1 >/dev/null | tail -1)"
    python3 - "$capmeter" "$file" "$runs" "$expected" "$title" "$peak" "$@" <<'PY'
import os, statistics, subprocess, sys, time

capmeter, capture, runs, expected, title, peak_kib = sys.argv[1:7]
args = sys.argv[7:]
runs = int(runs)
stdin_bytes = b"" if args else b"1\n5\n"
wanted = expected.encode() if args else f"delay= {expected}, ".encode()

def timed(argv, stdin_bytes, stdout):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=stdout)
    child.communicate(stdin_bytes)
    elapsed = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {child.returncode}")
    return elapsed

tool, cat = [], []
for _ in range(runs):
    with open("capmeter.out", "wb") as out:
        tool.append(timed([capmeter] + args, stdin_bytes, out))
    with open(os.devnull, "wb") as null:
        cat.append(timed(["cat", capture], b"", null))
report = open("capmeter.out", "rb").read()
if wanted not in report:
    sys.exit(f"capmeter did not report {wanted.decode()}:\n" + report.decode("latin-1"))
t, c = statistics.median(tool), statistics.median(cat)
mib = 1024 * 1024
print(f"{title}")
print(f"  capture:     {os.path.getsize(capture) / mib:.0f} MiB")
print(f"  capmeter:    {t:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in tool)})")
print(f"  cat:         {c:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in cat)})")
print(f"  ratio:       {t / c:.3f} x cat")
print(f"  peak memory: {int(peak_kib) / 1024:.1f} MiB (GNU time, the tool's own process)")
PY
}

bytes=$((size_mib * 1024 * 1024))
samples=$((bytes / 2))
make_capture big.bin "$bytes" 1 $((samples - 1))
# Not sparse: a real file of data, as a recorder writes it.
cp --sparse=never big.bin full.bin && rm big.bin
run_case "1. end marker in the last sample" "$bench_work/full.bin" $((samples - 2))
make_capture early.bin "$bytes" 1000 30000
cp --sparse=never early.bin early_full.bin && rm early.bin
run_case "2. both markers in the first 64 KiB" "$bench_work/early_full.bin" 29000
rm -f full.bin early_full.bin
make_capture sparse.bin $((4 * bytes)) 1 $((4 * samples - 1))
run_case "3. sparse capture of 4x the size, end marker in the last sample" "$bench_work/sparse.bin" \
    $((4 * samples - 2))
rm -f sparse.bin
cycles="$(make_cycles cycles.bin "$bytes")"
run_case "4. every cycle, one every 1000 samples (--cycles -f json)" "$bench_work/cycles.bin" \
    "\"cycles\":{\"count\":$cycles," -r 0 --cycles -f json cycles.bin

# The csv rows beside the json summary of the same cycles: the tool's own
# work, each run's output to /dev/null, alternately; once more to a file,
# to count the rows and to show what a file's page cache adds (writing the
# rows' 35 MB costs about what `cat` of them into a file costs).
python3 - "$capmeter" "$bench_work/cycles.bin" "$runs" "$cycles" <<'PY'
import statistics, subprocess, sys, time

capmeter, capture, runs, cycles = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
goal = 1.5

def timed(fmt, destination):
    start = time.perf_counter()
    with open(destination, "wb") as out:
        status = subprocess.call([capmeter, "-r", "0", "--cycles", "-f", fmt, capture], stdout=out)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"capmeter -f {fmt} failed with status {status}")
    return elapsed

csv, json = [], []
for _ in range(runs):
    csv.append(timed("csv", "/dev/null"))
    json.append(timed("json", "/dev/null"))
to_file = [timed("csv", "capmeter.csv") for _ in range(runs)]
rows = sum(1 for _ in open("capmeter.csv", "rb")) - 1
if rows != cycles:
    sys.exit(f"capmeter wrote {rows} csv rows for {cycles} cycles")
c, j, f = statistics.median(csv), statistics.median(json), statistics.median(to_file)
print("5. every cycle as a csv row (--cycles -f csv) beside --cycles -f json, output to /dev/null")
print(f"  rows:        {rows}")
print(f"  csv:         {c:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in csv)})")
print(f"  json:        {j:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in json)})")
print(f"  ratio:       {c / j:.3f} x json (goal: within {goal}x, {'met' if c / j <= goal else 'NOT met'})")
print(f"  csv to a file: {f:.4f} s median ({f / j:.3f} x json to /dev/null)")
PY
