#include "engine/modules/frequency_shifter.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {5, -1, {0, 0, kPortSignal}},
    {6, -1, {0, 0, kPortSignal}},
    {7, -1, {0, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {1, 2, 3, 4};
} // namespace

FrequencyShifter::FrequencyShifter() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 35, 35, 3}) {}

} // namespace engine
