#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and installs it for this user:
# the plug-in builds into ~/.vst, the install directory (preset library, controller map,
# file-dialog library) into ~/.local/share/velmora/Tarn Weave 2, and its place into the
# registry store. Then says where everything is and starts the standalone program when a
# display is present (TW_NO_START=1 leaves it).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${TW_SKIP_INSTALL:-0}" = 1 ] || tools/install-deps.sh run
cmake -S . -B build/user -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF \
      -DTW_WERROR=ON
cmake --build build/user -j "$(nproc)"
cmake --install build/user

vst_dir=$(sed -n 's/^TW_VST_DIR:PATH=//p' build/user/CMakeCache.txt)
install_dir=$(sed -n 's/^TW_INSTALL_DIR:PATH=//p' build/user/CMakeCache.txt)
bin_dir=$(sed -n 's/^TW_BIN_DIR:PATH=//p' build/user/CMakeCache.txt)
cat <<MSG

Installed.
  Plug-ins (load them in a VST 2.4 host such as Ardour; add the folder to its VST search path):
    $vst_dir/Tarn Weave 2.so        instrument
    $vst_dir/Tarn Weave 2 Efx.so    effect
  Install directory (preset library under "save", controller map, file-dialog library):
    $install_dir
  Standalone program (opens .twc documents; File, Preferences chooses the audio):
    $bin_dir/tarn-weave-2 [document.twc]
    With JACK: start a JACK server first (e.g. jackd -d alsa), then choose the protocol "Asio"
    and the driver "Asio default" (the server's name). With ALSA: the protocol "Direct X" and
    an ALSA device. The choice is kept for the next start.
MSG
if [ -n "${DISPLAY:-}" ] && [ "${TW_NO_START:-0}" != 1 ]; then
    exec "$bin_dir/tarn-weave-2"
fi
echo "No display: start $bin_dir/tarn-weave-2 from a desktop session."
