#!/usr/bin/env bash
# Builds the fuzz tree (clang, libFuzzer, ASan + UBSan) and runs each fuzz target for a bounded
# time, starting from fresh seeds written by the targets and the seeds kept in tests/fuzz/seeds.
#   tests/fuzz/run.sh [seconds per target] [target...]      (default: 20 s, every target)
# 0 seconds only builds the targets and writes their seeds.
# A run that finds a fault (or an input that runs longer than 30 s) stops with the input in
# build/fuzz/artifacts/ and a non-zero status.
# The corpus grown by earlier runs (build/fuzz/corpus/<target>) is kept and reused. The inputs
# of earlier findings (tests/fuzz/regressions/<target>-*) are replayed before each run.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
shift || true

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTW_SANITIZE=fuzzer -DTW_TEST_SET=fuzz -DTW_BUILD_BENCH=OFF -DTW_WERROR=ON >/dev/null
cmake --build build/fuzz -j "${TW_FUZZ_JOBS:-$(nproc)}" --target tw_fuzz

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for exe in build/fuzz/tests/fuzz/fuzz_*; do targets+=("$(basename "$exe")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16:max_malloc_fill_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p build/fuzz/artifacts

# One target: fresh seeds into its corpus, then the bounded run; its log in build/fuzz/.
run_one() {
    local target=$1 corpus=build/fuzz/corpus/$1 seeds=tests/fuzz/seeds/$1
    mkdir -p "$corpus" "$seeds"
    TW_FUZZ_SEEDS=$corpus "build/fuzz/tests/fuzz/$target" || return
    # Inputs of earlier findings first: each runs once and must pass.
    local found=(tests/fuzz/regressions/"$target"-*)
    if [ -e "${found[0]}" ]; then
        "build/fuzz/tests/fuzz/$target" "${found[@]}" >"build/fuzz/$target.log" 2>&1 || return
    fi
    if [ "$seconds" = 0 ]; then
        echo "stat::number_of_executed_units: 0" >"build/fuzz/$target.log"
        return
    fi
    "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/artifacts/$target-" "$corpus" "$seeds" \
        >"build/fuzz/$target.log" 2>&1
}

# The targets run side by side, one a core.
parallel=${TW_FUZZ_JOBS:-$(nproc)}
declare -A pids
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    run_one "$target" &
    pids[$target]=$!
done
failed=0
for target in "${targets[@]}"; do
    log=build/fuzz/$target.log
    if wait "${pids[$target]}"; then
        printf '%s: %s executions\n' "$target" \
            "$(awk '/^stat::number_of_executed_units/ {print $2}' "$log")"
    else
        failed=1
        printf '%s: FAILED (whole log: %s)\n' "$target" "$log"
        grep -E -A40 'ERROR|FUZZ CHECK FAILED' "$log" | head -60 || true
    fi
done
exit "$failed"
