// Plumbing several module classes share: the shape (voices, block, history) a module is built
// for, and which port a voice reads from an input slot.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace engine {

// The voice count, block length and history length a module is built for.
struct ModuleShape {
    int voices = 1;
    int block = 44;
    int history = 12;
};

// The engine's own initialisation (fromEngine) passes its configuration: voices clamped to
// [0, kMaxVoices], a missing block length taken as kBlockSize, history clamped to [0, block].
// Any other caller gets the default shape: one voice, a 44-sample block, 12 history samples.
// Thread: UI (module init).
inline ModuleShape moduleShape(const ModuleConfig& config, bool fromEngine) noexcept {
    ModuleShape shape;
    if (fromEngine) {
        shape.voices = std::clamp(config.voices, 0, kMaxVoices);
        shape.block = config.blockLength > 0 ? config.blockLength : kBlockSize;
        shape.history = std::clamp(config.historyLength, 0, shape.block);
    }
    return shape;
}

// The port a voice reads from an input slot: voice 0's when the source serves all voices (is
// mono); null when nothing with data is connected. Thread: audio.
inline const VoicePort* sourceOf(const std::array<const VoicePort*, kMaxVoices>& slots,
                                 int voice) noexcept {
    const VoicePort* p = slots[static_cast<std::size_t>(voice)];
    if (p != nullptr && p->mono != 0) p = slots[0];
    return p != nullptr && p->data != nullptr ? p : nullptr;
}

} // namespace engine
