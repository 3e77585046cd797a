#include "engine/modules/sample_and_hold.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {4, -1, {1, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {1, 2, 3};
} // namespace

SampleAndHold::SampleAndHold() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 52, 52, 0}) {}

} // namespace engine
