#!/usr/bin/env bash
# The memory of a stream that runs long: 2 GiB of 1-byte samples with a
# charge cycle every 1,000 samples (2,147,483 cycles) through a pipe, every
# cycle's csv row written as it comes (to a pipe that a reader drains, as a
# script would), with --cycles --plot so that the picture's table and its
# redrawing weigh in too. Nothing of a cycle is kept once its row is out,
# so the peak (GNU time, `%M`, the tool's own process) stays under 16 MiB
# however long the stream runs. Prints the peak, the rows and the cycles of
# the statistics; fails where the peak reaches 16 MiB or a row is missing.
#
# Usage: bench/stream_memory.sh [CAPMETER] [SIZE_MIB]
#   CAPMETER  the executable (default: build/capmeter)
#   SIZE_MIB  the stream's size (default: 2048)
# Needs python3 and GNU time (Debian: time). Keeps nothing.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
size_mib="${2:-2048}"
limit_kib=$((16 * 1024))
bench_gnu_time
bench_start "${1:-build/capmeter}"
printf '$CLK\n10\n' >LOGCH

# The stream on standard output: in each 1,000 samples the start bit (bit
# 0) at sample 20 and the end bit (bit 1) 100 to 109 samples after it.
cat >generator.py <<'PY'
import sys

size = int(sys.argv[1])
blocks = []
for k in range(10):
    block = bytearray(1000)
    block[20] = 0x01
    block[120 + k] = 0x02
    blocks.append(bytes(block))
chunk = b"".join(blocks) * 100  # 1,000,000 bytes
whole, rest = divmod(size, len(chunk))
for _ in range(whole):
    sys.stdout.buffer.write(chunk)
sys.stdout.buffer.write(chunk[:rest])
sys.stdout.buffer.flush()
PY

bytes=$((size_mib * 1024 * 1024))
python3 generator.py "$bytes" |
    "$gnu_time" -f %M -o peak.txt "$capmeter" -r 0 --cycles --plot stream.svg -f csv \
        --sample-bytes 1 --start-bit 0 --end-bit 1 - |
    tail -n +2 | wc -l >rows.txt
peak=$(cat peak.txt)
rows=$(cat rows.txt)
# Each whole 1,000 samples holds one cycle; a last part holds its end only
# where it reaches past sample 129.
expected=$((bytes / 1000))
[ $((bytes % 1000)) -gt $((120 + expected % 10)) ] && expected=$((expected + 1))
echo "stream of $size_mib MiB, --cycles --plot, csv rows as they come: peak $((peak / 1024)) MiB" \
    "($peak KiB; limit $limit_kib KiB), $rows rows of $expected cycles"
[ "$rows" -eq "$expected" ] || {
    echo "FAILED: $rows rows, $expected cycles in the stream" >&2
    exit 1
}
[ "$peak" -lt "$limit_kib" ] || {
    echo "FAILED: the peak reached 16 MiB" >&2
    exit 1
}
grep -q '</svg>' stream.svg || {
    echo "FAILED: no picture" >&2
    exit 1
}
