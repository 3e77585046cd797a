// Oscillator: nine per engine; saw, pulse, triangle, sine, sync and trigger outputs per voice.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class Oscillator : public StandInModule {
public:
    Oscillator() noexcept;
    // Sizes the engine reads after init.
    int blockLength() const noexcept { return kBlockSize; }
    int historyLength() const noexcept { return kHistoryLength; }
};

static_assert(DspModule<Oscillator>);

} // namespace engine
