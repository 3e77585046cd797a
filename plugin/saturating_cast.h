// The one conversion from floating point to integer in the plug-in core: truncation toward zero
// that never overflows. NaN gives 0; values beyond the 32-bit range give its nearest end.
// Thread: any.
#pragma once

#include <cstdint>
#include <limits>

namespace tw::plugin {

constexpr std::int32_t saturatingTrunc(double value) noexcept {
    if (value != value) { // NaN
        return 0;
    }
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (value <= kMin) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= kMax) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace tw::plugin
