#include "engine/modules/multimode_filter.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {-1, -1, {1, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {13, 14, 15, 16, 17};
} // namespace

MultimodeFilter::MultimodeFilter() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 2, 6, 0}) {}

} // namespace engine
