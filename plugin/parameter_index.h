// Parameter index ranges shared by the record, the dictionary and the catalogue. Thread: any.
#pragma once

#include <cstdint>

namespace tw::plugin {

// A patch parameter 0..798; signed, so that a host's negative index is simply out of range.
using ParameterIndex = std::int32_t;
// A cable source 0..158 (-1 none, -2 default connection bypassed).
using OutputPortId = std::int32_t;
// A cable destination 0..204.
using InputPortId = std::int32_t;

inline constexpr ParameterIndex kParameterCount = 799;
inline constexpr ParameterIndex kHostParameterCount = 344;
inline constexpr ParameterIndex kLearnableParameterCount = 391;
// GUI indexes 0..1028: parameters 0..798, then group ids 930 + 42·bank + control.
inline constexpr std::int32_t kGuiIndexCount = 1029;

inline constexpr OutputPortId kOutputPortCount = 159;
inline constexpr InputPortId kInputPortCount = 205;
inline constexpr OutputPortId kNoOutput = -1;

// The rack slots TRANCHE2U_1 .. TRANCHE1U_8.
inline constexpr ParameterIndex kFirstRackSlot = 391;
inline constexpr ParameterIndex kLastRackSlot = 402;

constexpr bool isParameterIndex(std::int32_t index) noexcept {
    return index >= 0 && index < kParameterCount;
}

} // namespace tw::plugin
