#include "engine/modules/ring_modulator.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {4, -1, {0, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {1, 2, 3, 5};
} // namespace

RingModulator::RingModulator() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 35, 35, 3}) {}

} // namespace engine
