#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test:
#   1. the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the threaded tests under ThreadSanitizer,
#   3. the integration tests (real hosts and tools) against an optimised, unsanitized build,
#   4. every fuzz target for a short bounded time (clang, libFuzzer; TW_FUZZ_SECONDS each, 0 skips).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${TW_SKIP_INSTALL:-0}" = 1 ] || tools/install-deps.sh test

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

step() { printf '\n== %s\n' "$*"; }

step "unit tests (ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=address -DTW_BUILD_BENCH=OFF \
      -DTW_WERROR=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --timeout 600

step "threaded tests (TSan)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=thread \
      -DTW_TEST_SET=threaded -DTW_BUILD_BENCH=OFF -DTW_WERROR=ON
cmake --build build/tsan -j "$jobs" --target tw_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} ctest --test-dir build/tsan -j "$jobs" --timeout 600

step "integration tests (release build)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=ON -DTW_TEST_SET=integration \
      -DTW_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --timeout 900

step "fuzz targets (libFuzzer, ${TW_FUZZ_SECONDS:-10} s each)"
if [ "${TW_FUZZ_SECONDS:-10}" != 0 ]; then
    TW_FUZZ_JOBS=$jobs tests/fuzz/run.sh "${TW_FUZZ_SECONDS:-10}"
fi
