#include "engine/modules/formant_filter.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {21, -1, {1, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20};
} // namespace

FormantFilter::FormantFilter() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 132, 132, 0}) {}

void FormantFilter::getFormant(int /*n*/, float& frequency, float& gain, float& q) const noexcept {
    frequency = 0.0f;
    gain = 0.0f;
    q = 0.0f;
}

} // namespace engine
