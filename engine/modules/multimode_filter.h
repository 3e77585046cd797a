// MultimodeFilter: four per engine; one output per voice; FM 1..3 (kinds 13..15), resonance
// modulation (16) and the audio input (its own setter; kind 17 when disconnecting).
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class MultimodeFilter : public StandInModule {
public:
    MultimodeFilter() noexcept;
    // The audio input's own setter; disconnectInput(17, voice) clears it. Thread: audio.
    void setAudioInput(const VoicePort* port, int voice) noexcept { connectInput(17, port, voice); }
};

static_assert(DspModule<MultimodeFilter>);

} // namespace engine
