// Lfo: two per engine; sine, square, saw, triangle and sample-and-hold outputs (65, 66, 67, 69,
// 70), a cycle gate (71); FM and PWM inputs (71, 72). Stand-in: honours the module contract and
// renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class Lfo : public StandInModule {
public:
    Lfo() noexcept;
    // Returns the cycle flag and clears it. Thread: audio (the engine publishes it).
    int takeCycle() noexcept;
    // The sine table the LFO reads (handed over at init).
    int tableLength() const noexcept { return table_.points; }
    const LookupTable& table() const noexcept { return table_; }
    int init(const ModuleConfig& config, int code, int sampleRate);

private:
    LookupTable table_{};
    int cycle_ = 0;
};

static_assert(DspModule<Lfo>);

} // namespace engine
