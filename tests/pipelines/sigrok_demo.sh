#!/bin/bash
# Pipelines from sigrok-cli's demo device, as an analyzer's would run: one
# acquisition at 24 MHz saved as a session, then exported as 1-byte raw
# samples and as VCD, each piped into the tool on standard input and saved
# to a file and measured from there. Piped equals saved, raw equals VCD,
# one measurement and every cycle. Skipped (status 77) without sigrok-cli,
# except under CI, where it fails.
set -euo pipefail

tool=$1
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
need_sigrok_cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C

# The demo's logic channels only: sigrok-cli appends analog readings to a
# VCD export as lines that are no VCD.
sigrok-cli -d demo:analog_channels=0 --config samplerate=24M --samples 200000 \
    -o session.sr
sigrok-cli -i session.sr -O binary -o saved.bin
sigrok-cli -i session.sr -O vcd -o saved.vcd

# The records without the capture's name, which differs by design. A pipe
# is a stream: in json its cycles come first, one line each, and they are
# checked against the csv rows of the saved file below.
records() { { grep -v '^{"capture":"[^"]*","cycle":' || true; } | sed -e 's/"capture":"[^"]*",//' -e 's/^[^,]*,//'; }


for extra in "" "--cycles"; do
    for format in json csv; do
        common=(-r 0 --samplerate 24M -f "$format" $extra)
        raw=("${common[@]}" --sample-bytes 1 --start-bit 2 --end-bit 5)
        vcd=("${common[@]}" --start-signal D2 --end-signal D5)
        saved_raw=$("$tool" "${raw[@]}" saved.bin | records)
        piped_raw=$(sigrok-cli -i session.sr -O binary | "$tool" "${raw[@]}" - | records)
        live_raw=$(sigrok-cli -d demo:analog_channels=0 --config samplerate=24M \
            --samples 200000 -O binary | "$tool" "${raw[@]}" - | records)
        saved_vcd=$("$tool" "${vcd[@]}" saved.vcd | records)
        # Known as VCD by its content on standard input.
        piped_vcd=$(sigrok-cli -i session.sr -O vcd | "$tool" "${vcd[@]}" - | records)
        what="$format${extra:+ $extra}"
        check "raw piped equals saved ($what)" "$saved_raw" "$piped_raw"
        check "raw from the device equals saved ($what)" "$saved_raw" "$live_raw"
        check "VCD piped equals saved ($what)" "$saved_vcd" "$piped_vcd"
        check "VCD equals raw ($what)" "$saved_raw" "$saved_vcd"
        if echo "$saved_raw" | grep -q -e unreadable -e missing -e not-found -e no-clock; then
            echo "FAILED: the demo's recording was not measured ($what): $saved_raw"
            fail=1
        fi
    done
done
# A pipe's json cycle lines: the saved file's csv rows, field for field.
raw=(-r 0 --samplerate 24M --sample-bytes 1 --start-bit 2 --end-bit 5 --cycles)
json_cycles=$(sigrok-cli -i session.sr -O binary | "$tool" "${raw[@]}" -f json - | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    if "cycle" in r:
        print(",".join(json.dumps(r[k]) for k in ("cycle", "start_sample", "end_sample",
                                                   "delay_samples", "delay_ns", "capacitance_pf")))
')
csv_rows=$("$tool" "${raw[@]}" -f csv saved.bin | tail -n +2 | cut -d, -f2-7)
check "a pipe's json cycle lines equal the saved csv rows" "$csv_rows" "$json_cycles"
exit $fail
