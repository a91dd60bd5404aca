#!/usr/bin/env bash
# Builds the benchmarks and runs each for a moment, to show that they still
# build and work; their times are printed, never judged. The end-to-end
# scripts run on small captures for the same reason.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages libcli11-dev nlohmann-json3-dev cmake g++ make libbenchmark-dev python3

cmake -S . -B build-bench -DCAPMETER_BENCH=ON -DCAPMETER_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target capmeter capmeter_scan_benchmark
build-bench/bench/capmeter_scan_benchmark --benchmark_min_time=0.01
bash bench/end_to_end.sh build-bench/capmeter 8
bash bench/vcd_end_to_end.sh build-bench/capmeter 100000
bash bench/exports_end_to_end.sh build-bench/capmeter 100000
