// EnvelopeFollower: four per engine; level (3), gate (4) and inverted gate (5) outputs; signal (1)
// and control (2) inputs. A patched signal input makes the module run.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class EnvelopeFollower : public StandInModule {
public:
    EnvelopeFollower() noexcept;
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept;
    // The gate state word shown by the editor. Thread: audio.
    int gateState() const noexcept { return 0; }
};

static_assert(DspModule<EnvelopeFollower>);

} // namespace engine
