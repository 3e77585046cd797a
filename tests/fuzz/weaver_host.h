// One plug-in instance for the fuzz targets of the plug-in, made once per process in the fuzz
// install directory (with the initial preset store), and a short render whose output must be
// finite.
#pragma once

#include "fuzz_install.h"
#include "plugin/weaver.h"

#include <cstdint>
#include <vector>

namespace fuzz {

// The instance, made on first use at 44100 Hz with 256-frame blocks and resumed.
CWeaver& weaver();
// The chunk the instance had when it was made.
const std::vector<std::uint8_t>& initialChunk();
// The current chunk.
std::vector<std::uint8_t> chunkOf(CWeaver& w);
// Renders blocks of the given size; aborts when a sample is not finite.
void renderChecked(CWeaver& w, int blocks, int frames);
// Plays a chord, renders, releases it and renders again, checking the output.
void playAndRender(CWeaver& w);

} // namespace fuzz
