// TriggerDelay: delayed gates; outputs 1 and 2 (gate ports), inputs 1 and 2.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class TriggerDelay : public StandInModule {
public:
    TriggerDelay() noexcept;
};

static_assert(DspModule<TriggerDelay>);

} // namespace engine
