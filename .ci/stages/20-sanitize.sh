#!/usr/bin/env bash
# CI stage: the whole test suite on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the test that triggers it.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CI="${CI:-true}"
source .ci/lib.sh

ensure_packages libcli11-dev nlohmann-json3-dev cmake g++ make libgtest-dev

jobs="$(nproc)"
cmake -S . -B build-asan -DCAPMETER_SANITIZE=ON
cmake --build build-asan -j"$jobs"
# Leaks count as failures too; a report names its stack in full.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs"
