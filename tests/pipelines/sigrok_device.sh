#!/bin/bash
# The analyzer driven by the tool itself, and sigrok sessions read by it,
# against sigrok-cli: an acquisition of the demo device measures as
# sigrok-cli's binary recording of the same settings measured as a file;
# sessions sigrok-cli wrote at 1, 3 and 24 MHz measure as their binary and
# VCD exports; the station and the stream write their records and end at
# --count or an interrupt; damaged sessions and the device's faults fail
# with their statuses. Skipped (status 77) without sigrok-cli, or in a
# build without analyzer support, except under CI, where it fails.
set -euo pipefail

tool=$1
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
need_sigrok_cli
# The help is taken whole first: grep -q ends at its first match, and the
# tool still writing would then fail the pipeline with SIGPIPE.
help=$("$tool" --help)
if [[ $help != *--device* ]]; then
    echo "this capmeter has no --device option"
    exit 1
fi
scanned=$("$tool" --scan --device demo 2>&1 || true)
if [[ $scanned == *"without analyzer support"* ]]; then
    echo "this capmeter has no analyzer support (Debian: libsigrok-dev)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C.UTF-8

# Without the seq, time and capture fields, which differ by design.
records() { sed -e 's/"seq":[0-9]*,"time":"[^"]*",//' -e 's/"capture":"[^"]*",//'; }

status_of() { set +e; "$@" >/dev/null 2>&1; local s=$?; set -e; echo $s; }

markers=(--start-bit 0 --end-bit 2 --start-low --end-low)

# The device acquired from against sigrok-cli's recording of it.
for extra in "" "--cycles"; do
    sigrok-cli -d demo:analog_channels=0 --config samplerate=24M --samples 100000 -O binary \
        -o recorded.bin
    from_file=$("$tool" -r 1 --samplerate 24M --sample-bytes 1 "${markers[@]}" -f json $extra \
        recorded.bin | records)
    acquired=$("$tool" -r 1 --device demo --samplerate 24M --samples 100000 "${markers[@]}" \
        -f json $extra | records)
    check "the device acquired equals its recording${extra:+ ($extra)}" "$from_file" "$acquired"
done
by_name=$("$tool" -r 1 --device demo --samplerate 24M --samples 1000 --start-signal D0 \
    --end-signal D2 --start-low --end-low -f json | records)
by_number=$("$tool" -r 1 --device demo --samplerate 24M --samples 1000 "${markers[@]}" -f json |
    records)
check "channels by name equal channels by number" "$by_number" "$by_name"

# The trigger: the acquisition begins one sample before the start's edge.
triggered=$("$tool" -r 1 --device demo --samplerate 24M --samples 1000 "${markers[@]}" --trigger \
    -f json | sed 's/.*"start_sample":\([0-9]*\).*/\1/')
check "--trigger begins at the start's edge" 1 "$triggered"

# Sessions at three rates against their exports; the rate is the
# session's, with no LOGCH and no clock given.
for rate in 1M 3M 24M; do
    sigrok-cli -d demo:analog_channels=0 --config samplerate=$rate --samples 300000 -o s.sr
    sigrok-cli -i s.sr -O binary -o s.bin
    sigrok-cli -i s.sr -O vcd -o s.vcd
    for extra in "" "--cycles"; do
        session=$("$tool" -r 1 -f json $extra --start-signal D0 --end-signal D2 --start-low \
            --end-low s.sr | records)
        raw=$("$tool" -r 1 -f json $extra --samplerate $rate --sample-bytes 1 "${markers[@]}" \
            s.bin | records)
        vcd=$("$tool" -r 1 -f json $extra --samplerate $rate --start-signal D0 --end-signal D2 \
            --start-low --end-low s.vcd | records)
        # By content: a session on standard input, and under another name.
        cp s.sr session.capture
        piped=$("$tool" -r 1 -f json $extra "${markers[@]}" - <s.sr | records)
        # Through a pipe it is a stream, measured as it flows (with --cycles
        # a line a cycle first): its record at the session's own rate too.
        streamed=$(cat s.sr | "$tool" -r 1 -f json $extra "${markers[@]}" - | tail -n 1 | records)
        renamed=$("$tool" -r 1 -f json $extra "${markers[@]}" -c 1 session.capture 2>/dev/null |
            records)
        what="$rate${extra:+ $extra}"
        check "session equals its binary export ($what)" "$raw" "$session"
        check "session equals its VCD export ($what)" "$vcd" "$session"
        check "session known by its content on standard input ($what)" "$session" "$piped"
        check "session through a pipe at its own rate ($what)" "$(echo "$session" | tail -n 1)" "$streamed"
        if echo "$session" | grep -q error; then echo "FAILED: not measured: $session"; fail=1; fi
        [ -n "$renamed" ] || { echo "FAILED: the renamed session was not measured"; fail=1; }
    done
done
# --samplerate overrides the session's rate, and says so.
override=$("$tool" -r 1 -f json --samplerate 2M "${markers[@]}" s.sr 2>&1 >/dev/null)
check "an overridden rate is told" \
    "capmeter: s.sr: the session's sample rate is 24 MHz; measured with the clock given instead" \
    "$override"

# Damaged sessions: each fails with status 4 and its reason.
sigrok-cli -d demo:analog_channels=0 --config samplerate=1M --samples 300000 -o good.sr
python3 - <<'PY'
import zipfile
data = open("good.sr", "rb").read()
open("not-zip.sr", "wb").write(b"this is no zip archive\n")
with zipfile.ZipFile("nometa.sr", "w") as z:
    z.writestr("version", "2")
    z.writestr("logic-1-1", bytes(1000))
# Cut inside the first chunk: channels 3 and 4 give no pair before the cut.
open("cut.sr", "wb").write(data[: data.index(b"logic-1-1") + 40])
PY
for damaged in not-zip.sr nometa.sr cut.sr; do
    st=$(status_of "$tool" -r 1 -f json --start-bit 3 --end-bit 4 $damaged)
    check "a damaged session fails with 4 ($damaged)" 4 "$st"
    "$tool" -r 1 -f json --start-bit 3 --end-bit 4 $damaged 2>/dev/null || true
done

# Memory constant whatever the session's size: 64 MiB of samples in 16
# chunks measured, every cycle, in the memory of a session of one chunk
# (GNU time's peak, within 2 MiB).
if [ -x /usr/bin/time ]; then
    python3 - <<'PY'
import zipfile
meta = ("[device 1]\ncapturefile=logic-1\ntotal probes=8\nsamplerate=100 MHz\n" +
        "".join(f"probe{i + 1}=D{i}\n" for i in range(8)) + "unitsize=1\n")
chunk = bytes([0, 1, 1, 3, 3, 2, 2, 0]) * (1 << 19)
for name, chunks in (("small.sr", 1), ("large.sr", 16)):
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("version", "2")
        z.writestr("metadata", meta)
        for n in range(chunks):
            z.writestr(f"logic-1-{n + 1}", chunk)
PY
    peak() { /usr/bin/time -f %M "$tool" -r 1 --cycles -f json --start-bit 0 --end-bit 1 "$1" \
        2>&1 >/dev/null | tail -1; }
    small=$(peak small.sr)
    large=$(peak large.sr)
    cycles=$("$tool" -r 1 --cycles -f json --start-bit 0 --end-bit 1 large.sr |
        sed 's/.*"count":\([0-9]*\).*/\1/')
    check "every cycle of 64 MiB of samples" $((16 * (1 << 19))) "$cycles"
    if [ $((large - small)) -gt 2048 ]; then
        echo "FAILED: 64 MiB of session took $large KiB, one chunk $small KiB"
        fail=1
    else
        echo "ok: 64 MiB of session in $large KiB, one chunk in $small KiB"
    fi
fi

# The station: three records, numbered, and the run's end.
station=$("$tool" -r 1 --device demo --samplerate 24M --samples 1000 "${markers[@]}" --watch \
    --count 3 -f json 2>/dev/null)
check "the station writes three records" 3 "$(echo "$station" | grep -c '"seq"')"
check "the station numbers them" "1 2 3" \
    "$(echo "$station" | sed 's/.*"seq":\([0-9]*\).*/\1/' | tr '\n' ' ' | sed 's/ $//')"

# SIGTERM ends a station cleanly too: whole records, the run's end, status 0.
"$tool" -r 1 --device demo --samplerate 24M --samples 100000 "${markers[@]}" --watch -f json \
    >station.json 2>/dev/null &
pid=$!
sleep 1
kill -TERM $pid
set +e
wait $pid
ended=$?
set -e
check "an interrupted station ends with status 0" 0 "$ended"
[ -s station.json ] || { echo "FAILED: the interrupted station wrote no record"; fail=1; }
check "an interrupted station writes whole records" "" \
    "$(grep -v '^{"seq":[0-9]*,.*}$' station.json || true)"

# The stream: --count cycles, a row each, and status 0.
stream=$("$tool" -r 1 --device demo --samplerate 24M "${markers[@]}" --continuous --count 5 \
    -f csv 2>/dev/null)
check "the stream writes a header and five cycles" 6 "$(echo "$stream" | wc -l)"
check "the stream's cycles are numbered" "1 2 3 4 5" \
    "$(echo "$stream" | tail -n +2 | cut -d, -f2 | tr '\n' ' ' | sed 's/ $//')"
# Its end: the statistics of the cycles taken, as a stream from a pipe has.
ended=$("$tool" -r 1 --device demo --samplerate 24M "${markers[@]}" --continuous --count 2 \
    -f json 2>/dev/null | tail -n 1)
check "the stream ends with the statistics of its cycles" 1 \
    "$(echo "$ended" | grep -c '"cycles":{"count":2,' || true)"
# SIGTERM (a background job of a script ignores SIGINT) ends a stream
# without a bound cleanly: whole lines, status 0.
"$tool" -r 1 --device demo --samplerate 1M "${markers[@]}" --continuous -f csv \
    >stream.csv 2>/dev/null &
pid=$!
sleep 1
kill -TERM $pid
set +e
wait $pid
interrupted=$?
set -e
check "an interrupted stream ends with status 0" 0 "$interrupted"
check "an interrupted stream ends with a whole line" "" "$(tail -c 1 stream.csv | tr -d '\n')"

# The device's faults and the usage errors, with their statuses.
check "no such driver: 2" 2 "$(status_of "$tool" -r 1 --device nosuch)"
check "no such channel: 2" 2 "$(status_of "$tool" -r 1 --device demo --start-signal D9)"
check "--device with a capture: 2" 2 "$(status_of "$tool" -r 1 --device demo s.sr)"
check "--device with standard input: 2" 2 "$(status_of "$tool" -r 1 --device demo -)"
# Several parts of a session are refused, whether it is known by its name,
# by its content or through a pipe, with or without a clock given.
for clock in "" "--samplerate 3M"; do
    # shellcheck disable=SC2086
    check "several parts of a session: 2 ($clock)" "2 2 2" "$(status_of "$tool" -r 1 $clock \
        --start-bit 0 --end-bit 2,3 s.sr) $(status_of sh -c "\"\$0\" -r 1 $clock --start-bit 0 \
        --end-bit 2,3 - <s.sr" "$tool") $(status_of sh -c "cat s.sr | \"\$0\" -r 1 $clock \
        --start-bit 0 --end-bit 2,3 -" "$tool")"
done
while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    got=$("$tool" $args 2>&1 >/dev/null | head -1 || true)
    check "usage: $args" "capmeter: $message" "$got"
    check "usage status: $args" 2 "$(status_of "$tool" $args)"
done <<'CASES'
-r 1 --samples 10|--samples, --time, --trigger and --continuous go with --device
-r 1 --device demo --samples 10 --time 5|--samples and --time exclude each other: bound the acquisition one way
-r 1 --device demo --continuous --watch|--continuous and --watch exclude each other
-r 1 --device demo --continuous --cycles|--continuous measures every cycle: --cycles is not needed
-r 1 --device demo --cycles|--cycles with --device needs --samples or --time: the acquisition ends there
-r 1 --device demo -c 10|--device takes its rate with --samplerate, not -c
--scan -r 1|--scan lists the analyzers: it takes no -r, CAPTURE or other mode
-r 1 --device demo --count 3|--count with --device goes with --watch or --continuous
CASES
check "no device found: 4" 4 \
    "$(status_of "$tool" -r 1 --device fx2lafw:conn=250.250 --samples 10)"
check "--scan of the demo" "demo: Demo device, channels D0 D1 D2 D3 D4 D5 D6 D7" \
    "$("$tool" --scan --device demo)"
exit $fail
