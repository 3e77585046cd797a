// SampleAndHold: two per engine; output 4; signal (1), trigger (2) and FM (3) inputs.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class SampleAndHold : public StandInModule {
public:
    SampleAndHold() noexcept;
};

static_assert(DspModule<SampleAndHold>);

} // namespace engine
