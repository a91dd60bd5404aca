#!/usr/bin/env bash
# CI stage: every libFuzzer target for a bounded time, side by side, each on
# a copy of its seed corpus in a temporary folder. Any crash, sanitizer
# report, time-out or broken invariant fails the stage; the input that
# caused it is printed in hex.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CI="${CI:-true}"
source .ci/lib.sh

# libclang-rt-14-dev ships libclang_rt.fuzzer-x86_64.a.
ensure_packages libcli11-dev nlohmann-json3-dev cmake make g++ clang libclang-rt-14-dev

seconds="${CAPMETER_FUZZ_SECONDS:-30}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCAPMETER_FUZZ=ON -DCAPMETER_TESTS=OFF
cmake --build build-fuzz -j"$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
targets=()
for corpus in fuzz/corpus/*/; do
    targets+=("$(basename "$corpus")")
done

pids=()
for name in "${targets[@]}"; do
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    cp fuzz/corpus/"$name"/* "$work/$name/corpus/"
    # setsid: no controlling terminal, so a key wait can never block.
    setsid --wait "build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" \
        >"$work/$name/log" 2>&1 </dev/null &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    name="${targets[$i]}"
    if wait "${pids[$i]}"; then status=0; else status=$?; fi
    # A target that never got going has no statistics: still report it.
    runs="$(grep -E '^stat::number_of_executed_units' "$work/$name/log" | awk '{print $2}' || true)"
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$name/artifacts")" ]; then
        echo "ci: fuzz_$name FAILED (status $status)"
        tail -n 60 "$work/$name/log"
        for artifact in "$work/$name/artifacts"/*; do
            [ -e "$artifact" ] || continue
            echo "ci: input $(basename "$artifact"):"
            od -A x -t x1z "$artifact" | head -n 40
        done
        failed=1
    else
        echo "ci: fuzz_$name ok, ${runs:-?} runs in ${seconds} s"
    fi
done
exit "$failed"
