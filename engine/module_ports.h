// Plumbing several module classes share: the shape (voices, block, history) a module is built
// for, which port a voice reads from an input slot, and the sine table a module reads.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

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

// The sine table over one turn with `points` points and a guard point: the engine's (`given`)
// when it has that size, else one built into `own`. false when out of memory (`table` is then
// `given`). Thread: UI (module init).
inline bool sineTable(const LookupTable& given, int points, std::unique_ptr<float[]>& own,
                      LookupTable& table) {
    table = given;
    if (table.valid() && table.points == points) return true;
    own.reset(new (std::nothrow) float[static_cast<std::size_t>(points) + 1]);
    if (!own) return false;
    const double twoPi = static_cast<double>(6.2831855f);
    for (int i = 0; i < points; ++i)
        own[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(twoPi * i / points));
    own[static_cast<std::size_t>(points)] = own[0];
    table = {own.get(), points, 0.0f, 6.2831855f};
    return true;
}

} // namespace engine
