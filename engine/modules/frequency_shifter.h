// FrequencyShifter: outputs 5, 6, 7 (upper, lower, mixed); audio (1) and FM 1..3 (2..4) inputs.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class FrequencyShifter : public StandInModule {
public:
    FrequencyShifter() noexcept;
};

static_assert(DspModule<FrequencyShifter>);

} // namespace engine
