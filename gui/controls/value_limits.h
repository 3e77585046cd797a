// Parameter values reach the controls from hosts, documents and chunks unchecked. Every control
// limits a value before it becomes an integer: a 0..1 value with limitUnit before it becomes a
// frame, a position or a pixel offset, so a NaN, an infinity or 1e30 shows an end of the range;
// a value that names a whole number (a cable's source, a slot's module) with wholeValue. No
// value converts out of the integer range.
// Thread: any (pure).
#pragma once

#include <cstdint>

// The value limited to 0..1; NaN gives 0.
constexpr float limitUnit(float value) noexcept {
    return value > 0.0F ? (value < 1.0F ? value : 1.0F) : 0.0F;
}

// The integer part of the limited value times count, never beyond count - 1 (0 for a count
// below 1).
constexpr std::int32_t unitIndex(float value, std::int32_t count) noexcept {
    if (count < 1) return 0;
    const auto index = static_cast<std::int32_t>(limitUnit(value) * static_cast<float>(count));
    return index < count ? index : count - 1;
}

// The whole number a value names, truncated toward zero; -1 (none) for NaN and for what no int
// holds.
constexpr std::int32_t wholeValue(float value) noexcept {
    return value > -1e9F && value < 1e9F ? static_cast<std::int32_t>(value) : -1;
}
