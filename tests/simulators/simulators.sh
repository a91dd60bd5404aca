#!/bin/bash
# VCD files as simulators write them, made at test time from the small
# rigs beside this script: Icarus Verilog (iverilog), GHDL and Verilator.
# Each is measured by its markers' bare names, by the ends of their dotted
# names, by each form of a bit select (GHDL names one bit done_v[4:4]), and
# with an active-low start that begins unknown. A simulator that is
# missing is skipped with a message (under CI it fails); with none, the
# whole test is skipped (status 77).
set -euo pipefail

tool=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail=0
ran=0
missing() {  # simulator, package
    echo "skipped: $1 is not installed (Debian: $2)"
    [ -n "${CI:-}" ] && fail=1
    return 0
}

# Every simulator's rig starts at 100 ns and ends at 1100 ns: at 10 ns a
# sample, samples 10 and 110.
expect_pair() {  # what, vcd, tool options...
    local what=$1 vcd=$2
    shift 2
    local got
    got=$("$tool" -r 0 -c 10 -f json "$@" "$vcd" 2>&1) || true
    if echo "$got" | grep -q '"start_sample":10,"end_sample":110,'; then
        echo "ok: $what"
    else
        echo "FAILED: $what: $got"
        fail=1
    fi
}

# A usage error (status 2) whose message holds text.
expect_refused() {  # what, vcd, text, tool options...
    local what=$1 vcd=$2 text=$3
    shift 3
    local status=0 got
    got=$("$tool" -r 0 -c 10 "$@" "$vcd" 2>&1 >/dev/null) || status=$?
    if [ "$status" = 2 ] && [[ "$got" == *"$text"* ]]; then
        echo "ok: $what"
    else
        echo "FAILED: $what: status $status: $got"
        fail=1
    fi
}

if command -v iverilog >/dev/null && command -v vvp >/dev/null; then
    ran=1
    mkdir "$work/iverilog" && cd "$work/iverilog"
    iverilog -o rig "$here/rig_tb.v" && vvp -n rig >/dev/null
    for end in done u_rig.done tb.u_rig.done; do
        expect_pair "iverilog, start unknown then low, end $end" sim.vcd \
            --start-signal go_n --start-low --end-signal "$end"
    done
    expect_pair "iverilog, by number" sim.vcd --start-bit 0 --start-low --end-bit 2
    expect_refused "iverilog, a bare name of two signals" sim.vcd \
        "the name 'q' is declared more than once (tb.q, tb.u_rig.q)" \
        --start-signal go_n --start-low --end-signal q
else
    missing "Icarus Verilog" iverilog
fi

if command -v ghdl >/dev/null; then
    ran=1
    mkdir "$work/ghdl" && cd "$work/ghdl"
    ghdl -a "$here/rig_tb.vhd" && ghdl -e tb && ghdl -r tb --vcd=sim.vcd --stop-time=2us
    for end in done_v 'done_v[4:4]' 'done_v [4:4]' 'done_v[4]' 'tb.done_v[4]' 'tb.done_v'; do
        expect_pair "GHDL, start 'U' then low, end $end" sim.vcd \
            --start-signal go_n --start-low --end-signal "$end"
    done
    expect_refused "GHDL, another bit's select" sim.vcd "no signal named 'done_v[3]'" \
        --start-signal go_n --start-low --end-signal 'done_v[3]'
else
    missing GHDL ghdl
fi

if command -v verilator >/dev/null; then
    ran=1
    mkdir "$work/verilator" && cd "$work/verilator"
    verilator --binary --trace -Wno-fatal -Wno-PINMISSING --top-module tb -o rig "$here/rig_tb.v" >/dev/null
    ./obj_dir/rig >/dev/null
    for end in done u_rig.done tb.u_rig.done TOP.tb.u_rig.done; do
        expect_pair "Verilator, end $end" sim.vcd --start-signal tb.go_n --start-low \
            --end-signal "$end"
    done
    expect_refused "Verilator, a bare name of two signals" sim.vcd \
        "the name 'q' is declared more than once (TOP.tb.q, TOP.tb.u_rig.q)" \
        --start-signal go_n --start-low --end-signal q
else
    missing Verilator verilator
fi

[ "$ran" = 1 ] || exit 77
exit "$fail"
