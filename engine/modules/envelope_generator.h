// EnvelopeGenerator: eight per engine (1 and 2 drive the output amplifiers); one output per voice
// (kinds 80 and 81 name it), one gate input that takes any kind.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class EnvelopeGenerator : public StandInModule {
public:
    EnvelopeGenerator() noexcept;
    // Stage letter code of the voice ('I' while the module is inactive). Thread: audio.
    int stageOf(int voice) const noexcept;
    int blocksSinceTrigger(int voice) const noexcept;
    int blocksSinceRelease(int voice) const noexcept;
};

static_assert(DspModule<EnvelopeGenerator>);

} // namespace engine
