#!/usr/bin/env bash
# The memory of the picture: every cycle of a capture with a charge cycle
# every 100 samples (1 GiB of 1-byte samples: 10,737,418 cycles), piped to
# the tool, measured with --cycles alone and with --cycles --plot. The
# histogram counts the cycles per delay in a bounded table, so the picture
# must stay within the 16 MiB of a measurement whatever the number of
# cycles. Prints both peaks (GNU time, `%M`, the tool's own process) and
# fails where the one with --plot reaches 16 MiB or the picture does not
# hold every cycle.
#
# Usage: bench/plot_memory.sh [CAPMETER] [SIZE_MIB]
#   CAPMETER  the executable (default: build/capmeter)
#   SIZE_MIB  the capture's size (default: 1024)
# Needs python3 and GNU time (Debian: time). Keeps nothing.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
size_mib="${2:-1024}"
limit_kib=$((16 * 1024))
bench_gnu_time
bench_start "${1:-build/capmeter}"

# The capture on standard output: in each block of 100 samples the start
# bit (bit 0) is high from sample 5 to 14 and the end bit (bit 4) for ten
# samples from 35 to 74 in turn, so that the cycles spread over 40 delays.
generate() {
    python3 - "$1" <<'PY'
import sys

size = int(sys.argv[1])
blocks = []
for k in range(40):
    block = bytearray(100)
    for i in range(5, 15):
        block[i] |= 0x01
    end = 35 + (k * 7) % 40
    for i in range(end, end + 10):
        block[i] |= 0x10
    blocks.append(bytes(block))
chunk = b"".join(blocks) * 250
out = sys.stdout.buffer
left = size
while left > 0:
    piece = min(left, len(chunk))
    out.write(chunk[:piece])
    left -= piece
out.flush()
PY
}

bytes=$((size_mib * 1024 * 1024))
# Every whole block holds one cycle; a last part block holds its start only
# where it is too short for its end.
cycles=$((bytes / 100))
tail_bytes=$((bytes % 100))
tail_end=$((35 + (cycles % 40) * 7 % 40 + 1))
[ "$tail_bytes" -ge "$tail_end" ] && cycles=$((cycles + 1))

args=(-r 0 -c 10 --sample-bytes 1 --start-bit 0 --end-bit 4 --cycles)
peak() {  # peak KiB of capmeter ARG... on the generated capture
    generate "$bytes" | "$gnu_time" -o peak.txt -f %M "$capmeter" "$@" - >out.txt
    tail -1 peak.txt
}
alone="$(peak "${args[@]}")"
plotted="$(peak "${args[@]}" --plot cycles.svg)"
grep -q "cycles= $cycles " out.txt || {
    echo "capmeter did not report $cycles cycles:" >&2
    cat out.txt >&2
    exit 1
}
grep -q ">capacitance of $cycles cycles " cycles.svg || {
    echo "the picture does not hold the $cycles cycles" >&2
    exit 1
}

echo "every cycle of $size_mib MiB, one every 100 samples ($cycles cycles)"
echo "  --cycles:         $((alone / 1024)).$(((alone % 1024) * 10 / 1024)) MiB peak"
echo "  --cycles --plot:  $((plotted / 1024)).$(((plotted % 1024) * 10 / 1024)) MiB peak" \
    "(goal: under $((limit_kib / 1024)) MiB)"
if [ "$plotted" -ge "$limit_kib" ]; then
    echo "the picture took $plotted KiB, over the goal" >&2
    exit 1
fi
