#include "engine/modules/noise_generator.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {3, -1, {0, 0, kPortSignal}}, {4, -1, {0, 0, kPortSignal}}, {5, -1, {0, 0, kPortSignal}},
    {6, -1, {0, 0, kPortSignal}}, {7, -1, {0, 0, kPortSignal}}, {8, -1, {0, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {1, 2};
} // namespace

NoiseGenerator::NoiseGenerator() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 36, 36, 0}) {}

} // namespace engine
