#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and installs it for this user.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${TW_SKIP_INSTALL:-0}" = 1 ] || tools/install-deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
cmake --install build/release
