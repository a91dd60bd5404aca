#!/usr/bin/env bash
# Analyzers' exports measured beside the plain reading of the same files:
# process start to exit, alternately, seven runs each, and the medians and
# their ratio.
#
# Saleae Logic 2's per-change CSV, beside `wc -l` of it:
#   three channels, 10^7 rows each a change of the third, the start and end
#   channels changing only at the very end, so that every row is read and
#   checked and nearly none reaches the marker scan;
#   the two markers alone, every row a change of one: the end changing
#   every 10 ns while the start is idle, then the start a square wave, then
#   the end's rise 100 ns after the start's last fall, measured once (the
#   pair at the end) and with --cycles (every start change then goes to the
#   scan).
# Saleae's binary export (version 0), beside `cat` of the two files:
#   the two marker channels with 10^7 transitions each, the start a square
#   wave and the end one a little behind it, measured once (the pair at
#   once, then every transition checked) and with --cycles (every
#   transition then goes to the sample grid and the scan);
#   the pair at the very end: the end channel changing 10^7 - 1 times while
#   the start is idle, then the start a square wave of 10^7 transitions,
#   then the end's last rise, so that every transition is read in order of
#   time before the pair is complete.
#
# Usage: bench/exports_end_to_end.sh [CAPMETER] [CHANGES]
#   CAPMETER  the executable (default: build/capmeter)
#   CHANGES   the rows of the CSV and the transitions a channel (default:
#             10000000)
# Needs python3 for the files and the timing. Keeps nothing: the folder
# goes at the end.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
bench_dir="$(realpath "$(dirname "$0")")"
changes="${2:-10000000}"
runs=7
bench_start "${1:-build/capmeter}"

python3 - "$changes" "$capmeter" "$runs" "$bench_dir" <<'PY'
import array, os, struct, sys

changes, capmeter, runs = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, sys.argv[4])
import side_by_side

def compare(what, size, tool_argv, plain_argv, plain_name, expected):
    side_by_side.compare(what, "files", size, tool_argv, plain_argv, plain_name, expected, runs)

# The CSV: 1 ns digits at a 10 ns clock.
with open("capture.csv", "w") as f:
    f.write("Time [s],go,done,data\n")
    step = 100000
    for base in range(0, changes, step):
        f.write("".join(f"{t // 10**9}.{t % 10**9:09d},0,0,{t & 1}\n"
                        for t in range(base, min(changes, base + step))))
    f.write(f"{changes // 10**9}.{changes % 10**9:09d},1,0,0\n")
    end = changes + 500
    f.write(f"{end // 10**9}.{end % 10**9:09d},1,1,0\n")
compare(f"Saleae per-change CSV of {changes} rows",
        os.path.getsize("capture.csv"),
        [capmeter, "-r", "0", "-c", "10", "-f", "json", "--start-signal", "go",
         "--end-signal", "done", "capture.csv"],
        ["wc", "-l", "capture.csv"], "wc -l", '"delay_samples":50,')

# The markers alone, 10^7 rows.
with open("markers.csv", "w") as f:
    f.write("Time [s],go,done\n0.000000000,0,0\n")
    half = changes // 2
    rows = [(10 * k, 0, k & 1) for k in range(1, half)]
    if rows[-1][2] == 1:
        rows.append((rows[-1][0] + 10, 0, 0))
    base = rows[-1][0] + 10
    rows += [(base + 10 * k, 1 - (k & 1), 0) for k in range(half)]
    rows.append((rows[-1][0] + 100, 0, 1))
    step = 100000
    for at in range(0, len(rows), step):
        f.write("".join(f"{t // 10**9}.{t % 10**9:09d},{a},{b}\n"
                        for t, a, b in rows[at:at + step]))
markers = [capmeter, "-r", "0", "-c", "10", "-f", "json", "--start-signal", "go",
           "--end-signal", "done"]
delay = (rows[-1][0] - base) // 10
compare(f"Saleae per-change CSV of the markers alone, {len(rows) + 1} rows, one measurement",
        os.path.getsize("markers.csv"), markers + ["markers.csv"], ["wc", "-l", "markers.csv"],
        "wc -l", f'"delay_samples":{delay},')
compare(f"Saleae per-change CSV of the markers alone, {len(rows) + 1} rows, --cycles",
        os.path.getsize("markers.csv"), markers + ["--cycles", "markers.csv"],
        ["wc", "-l", "markers.csv"], "wc -l", f'"delay_samples":{delay},')

# The binary export at 500 MHz: the start high for 10 samples of every 20,
# the end rising 4 samples after the start and falling with it.
os.makedirs("export", exist_ok=True)
rate = 500e6
def channel(name, offset):
    times = array.array("d", ((k // 2) * 20 + (k % 2) * 10 + (offset if k % 2 == 0 else 0)
                              for k in range(changes)))
    for i in range(len(times)):
        times[i] = times[i] / rate
    with open(os.path.join("export", name), "wb") as f:
        f.write(b"<SALEAE>" + struct.pack("<iiIddQ", 0, 0, 0, -1e-6, (changes * 10 + 40) / rate,
                                          changes))
        times.tofile(f)
channel("digital_0.bin", 1)
channel("digital_1.bin", 5)
size = sum(os.path.getsize(os.path.join("export", n)) for n in os.listdir("export"))
cat = ["cat", "export/digital_0.bin", "export/digital_1.bin"]
base = [capmeter, "-r", "0", "--samplerate", "500M", "--start-bit", "0", "--end-bit", "1"]
compare(f"Saleae binary export, {changes} transitions a channel, one measurement",
        size,
        base + ["-f", "json", "export"], cat, "cat", '"delay_samples":4,')
compare(f"Saleae binary export, {changes} transitions a channel, --cycles",
        size,
        base + ["-f", "json", "--cycles", "export"], cat, "cat", '"delay_samples":4,')

# The pair at the end: the end channel every 10 samples from sample 10 on
# (an even count, so low again), the start from there on, the end's rise
# 100 samples after the start's last fall.
os.makedirs("late", exist_ok=True)
def late_channel(name, samples):
    times = array.array("d", samples)
    for i in range(len(times)):
        times[i] = times[i] / rate
    with open(os.path.join("late", name), "wb") as f:
        f.write(b"<SALEAE>" + struct.pack("<iiIddQ", 0, 0, 0, 0.0, (times[-1] + 1e-6),
                                          len(times)))
        times.tofile(f)
idle = 10 * (changes - 2)
late_channel("digital_0.bin", (idle + 20 + 10 * k for k in range(changes)))
late_channel("digital_1.bin", [10 * (k + 1) for k in range(changes - 2)] +
             [idle + 20 + 10 * changes + 100])
late = [os.path.join("late", n) for n in ("digital_0.bin", "digital_1.bin")]
compare(f"Saleae binary export, {changes} transitions a channel, the pair at the end",
        sum(os.path.getsize(n) for n in late),
        base + ["-f", "json", "late"], ["cat"] + late, "cat",
        f'"delay_samples":{10 * changes + 100},')
PY
