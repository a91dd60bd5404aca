#!/usr/bin/env bash
# The live meter's latency and its cost while idle.
#
# Latency: `capmeter -r 0 --watch -f json` on one capture of 1 MiB; the
# bench plays the recorder, rewriting the capture in place twenty times,
# and times each from the writer's close to the record's line on the tool's
# standard output. Printed: the median and the largest, beside the goal of
# the settle time + 15 ms.
#
# Idle: the same watch with nothing written for 10 s; printed is the CPU
# time (user + system, from /proc) the tool spent in those 10 s, beside the
# goal of under 50 ms.
#
# Usage: bench/watch_latency.sh [CAPMETER] [SETTLE_MS]
#   CAPMETER   the executable (default: build/capmeter)
#   SETTLE_MS  --settle (default: 50)
# Linux only (reads /proc); needs python3. Keeps nothing.
set -euo pipefail

capmeter="$(realpath "${1:-build/capmeter}")"
settle="${2:-50}"
[ -x "$capmeter" ] || {
    echo "no executable at $capmeter; build first" >&2
    exit 1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$capmeter" "$settle" "$work" <<'PY'
import os, select, signal, statistics, subprocess, sys, time

capmeter, settle, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.chdir(work)
with open("LOGCH", "w") as f:
    f.write("$CLK\n10\n")
# 1 MiB of 16-bit samples: start bit 8 at sample 100, end bit 12 at 200.
samples = bytearray(1 << 20)
samples[2 * 100 + 1] = 0x01
samples[2 * 200 + 1] = 0x10
capture = bytes(samples)


def start(args):
    tool = subprocess.Popen([capmeter] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    line = tool.stderr.readline()
    if b"watching" not in line:
        sys.exit(f"no watching message: {line!r}")
    return tool


def cpu_ms(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def write_capture(path):
    with open(path, "wb") as f:
        f.write(capture)
    return time.monotonic()


# Latency.
write_capture("cap.bin")
tool = start(["-r", "0", "--watch", "--settle", str(settle), "-f", "json", "cap.bin"])
tool.stdout.readline()  # the capture there at the start
latencies = []
for _ in range(20):
    time.sleep(0.2)
    closed = write_capture("cap.bin")
    line = tool.stdout.readline()
    latencies.append((time.monotonic() - closed) * 1000.0)
    if b'"error"' in line or not line:
        sys.exit(f"a record failed: {line!r}")
tool.send_signal(signal.SIGINT)
tool.wait()
median = statistics.median(latencies)
print(f"latency, 1 MiB capture, --settle {settle}: median {median:.1f} ms, "
      f"largest {max(latencies):.1f} ms (goal: median within {settle + 15} ms)")

# Idle.
tool = start(["-r", "0", "--watch", "--settle", str(settle), "-f", "json", "idle.bin"])
time.sleep(0.5)
before = cpu_ms(tool.pid)
time.sleep(10)
spent = cpu_ms(tool.pid) - before
tool.send_signal(signal.SIGINT)
tool.wait()
print(f"idle: {spent:.0f} ms of CPU in 10 s of waiting (goal: under 50 ms)")
if median > settle + 15 or spent >= 50:
    sys.exit(1)
PY
