// Bounded copies of texts into caller-owned character buffers. Thread: any.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tw::plugin {

// Copies as much of text as fits in size bytes with the terminator; returns the characters
// copied. With size 0 (or no buffer) nothing is written.
inline std::size_t copyBounded(char* buffer, std::size_t size, std::string_view text) noexcept {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const std::size_t n = std::min(text.size(), size - 1);
    if (n > 0) {
        std::memcpy(buffer, text.data(), n);
    }
    buffer[n] = '\0';
    return n;
}

} // namespace tw::plugin
