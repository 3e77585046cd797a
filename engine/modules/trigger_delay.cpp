#include "engine/modules/trigger_delay.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {1, -1, {0, 0, kPortGate}},
    {2, -1, {0, 0, kPortGate}},
};
constexpr std::int32_t kInputs[] = {1, 2};
} // namespace

TriggerDelay::TriggerDelay() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 128, 128, 0}) {}

} // namespace engine
