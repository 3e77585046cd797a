#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Usage: tools/install-deps.sh [run|test]   (default: test, which is a superset of run)
set -euo pipefail
what=${1:-test}

run_pkgs=(build-essential cmake ninja-build pkg-config libcairo2-dev libx11-dev libasound2-dev
          fonts-dejavu-core zenity qt6-base-dev libjack-jackd2-dev)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
           xvfb xdotool x11-utils imagemagick locales ardour jackd2 libjack-jackd2-dev sox ffmpeg)

pkgs=("${run_pkgs[@]}")
[ "$what" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$what" = test ]; then
    # A decimal-comma locale for the tests that prove number texts never follow the locale.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        sudo_cmd=()
        [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
        "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8"
    fi
fi
