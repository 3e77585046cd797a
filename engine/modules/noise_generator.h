// NoiseGenerator: white, pink and filtered noise per voice; outputs 3..8, filter inputs 1 and 2.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class NoiseGenerator : public StandInModule {
public:
    NoiseGenerator() noexcept;
};

static_assert(DspModule<NoiseGenerator>);

} // namespace engine
