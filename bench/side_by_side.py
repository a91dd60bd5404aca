"""The bench scripts' timing of capmeter beside the plain reading of the
same files (wc -l, cat): process start to exit, alternately, so that both
see the same machine, the medians and their ratio printed."""
import os
import statistics
import subprocess
import sys
import time

MIB = 1024 * 1024


def timed(argv, stdout):
    """Seconds from the start of argv to its exit; the script ends where it fails."""
    start = time.perf_counter()
    status = subprocess.run(argv, stdout=stdout).returncode
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return elapsed


def compare(what, size_label, size, tool_argv, plain_argv, plain_name, expected, runs):
    """runs of each, alternately, after one plain reading that fills the
    file cache; capmeter's last output must hold expected."""
    subprocess.run(plain_argv, stdout=subprocess.DEVNULL, check=True)
    tool, plain = [], []
    for _ in range(runs):
        with open("capmeter.out", "wb") as out:
            tool.append(timed(tool_argv, out))
        with open(os.devnull, "wb") as null:
            plain.append(timed(plain_argv, null))
    report = open("capmeter.out").read()
    if expected not in report:
        sys.exit("capmeter did not report the expected delay:\n" + report[:500])
    t, p = statistics.median(tool), statistics.median(plain)
    print(what)
    print(f"  {size_label + ':':<12} {size / MIB:.0f} MiB")
    print(f"  capmeter:    {t:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in tool)})")
    print(f"  {plain_name + ':':<12} {p:.4f} s median  (runs: {' '.join(f'{x:.4f}' for x in plain)})")
    print(f"  ratio:       {t / p:.2f} x {plain_name}")
