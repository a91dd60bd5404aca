#!/usr/bin/env bash
# Makes the example pictures of docs/ from generated captures, each SVG
# with its PNG rendering beside it (rsvg-convert, Debian: librsvg2-bin):
#   measurement.svg   one capture: both traces around the delay
#   cycles.svg        forty cycles: the traces and the histogram, one bar a
#                     delay in samples (the capture of docs/command-line.md)
#   cycles-wide.svg   cycles spread over more than 60 samples: bars of
#                     several delays
#   batch.svg         a sorted batch of twenty parts with --cycles: the
#                     chart with its control limits, the bins' limits, two
#                     parts out of bins and two captures that failed (an
#                     empty one, one without an end marker)
# The captures come from a seeded generator, so the pictures change only
# when the tool draws them differently.
#
# Usage: docs/make_pictures.sh [CAPMETER]   (default: build/capmeter)
# Needs python3 and rsvg-convert. Keeps nothing but the pictures.
set -euo pipefail

docs="$(cd "$(dirname "$0")" && pwd)"
capmeter="$(realpath "${1:-build/capmeter}")"
[ -x "$capmeter" ] || {
    echo "no executable at $capmeter; build first" >&2
    exit 1
}
command -v rsvg-convert >/dev/null || {
    echo "rsvg-convert is needed for the PNG renderings (Debian: librsvg2-bin)" >&2
    exit 1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$docs/../examples/LOGCH" .  # a 10 ns clock

python3 - <<'PY'
import random

def capture(name, cycles, length=300):
    """2-byte samples: the start bit (8) rises 20 samples into each cycle,
    the end bit (12) delay samples later; a delay of None never ends."""
    s = bytearray(2 * length * len(cycles))
    for k, delay in enumerate(cycles):
        start = length * k + 20
        s[2 * start + 1] |= 0x01
        if delay is not None:
            s[2 * (start + delay) + 1] |= 0x10
    open(name, "wb").write(s)

# The forty cycles of docs/command-line.md.
random.seed(14)
capture("cycles.bin", [100 + round(random.gauss(0, 2)) for _ in range(40)])

# Two thousand cycles spread over about 120 samples.
random.seed(3)
capture("wide.bin", [round(random.gauss(150, 20)) for _ in range(2000)], length=400)

# Twenty parts around 10 pF on range 0 (a delay of 64 + 3.95 x C samples),
# forty cycles each; two far off, one without an end marker, one empty.
random.seed(27)
for part in range(1, 21):
    pf = random.gauss(10.0, 0.18)
    if part == 7:
        pf = 10.65
    if part == 15:
        pf = 9.35
    middle = 64 + 3.95 * pf
    cycles = [round(random.gauss(middle, 1.5)) for _ in range(40)]
    if part == 12:
        cycles = [None]
    capture(f"part-{part:02d}.bin", [] if part == 19 else cycles)
PY

"$capmeter" -r 0 --plot measurement.svg cycles.bin >/dev/null
"$capmeter" -r 0 --cycles --plot cycles.svg cycles.bin >/dev/null
"$capmeter" -r 0 --cycles --plot cycles-wide.svg wide.bin >/dev/null
status=0
"$capmeter" -r 0 --cycles --nominal 10pF --tolerance 2%,5% --plot batch.svg part-*.bin \
    >/dev/null 2>&1 || status=$?
# The first failure in the order given: part 7, out of bins.
[ "$status" -eq 8 ] || {
    echo "the batch ended with status $status, not 8" >&2
    exit 1
}

for picture in measurement cycles cycles-wide batch; do
    cp "$picture.svg" "$docs/$picture.svg"
    rsvg-convert -o "$docs/$picture.png" "$docs/$picture.svg"
    echo "docs/$picture.svg, docs/$picture.png"
done
