// RingModulator: output 4; audio (1), FM (2), depth (3) and multiplier (5) inputs.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class RingModulator : public StandInModule {
public:
    RingModulator() noexcept;
};

static_assert(DspModule<RingModulator>);

} // namespace engine
