#include "engine/modules/oscillator.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {1, -1, {0, 0, kPortSignal}}, {2, -1, {0, 0, kPortSignal}}, {3, -1, {0, 0, kPortSignal}},
    {4, -1, {0, 0, kPortSignal}}, {16, -1, {0, 0, kPortSync}},  {17, -1, {0, 0, kPortGate}},
};
constexpr std::int32_t kInputs[] = {9, 10, 11, 12, 13, 14, 15, 16};
} // namespace

Oscillator::Oscillator() noexcept : StandInModule(StandInShape{kOutputs, kInputs, 2, 11, 0}) {}

} // namespace engine
