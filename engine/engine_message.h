// EngineMessage: the 114-word record that the plug-in class fills and hands to the engine with an
// engine message code. Each word holds a signed 32-bit integer or a single-precision float,
// according to the code that reads it; the bit pattern is kept when a word is copied into a
// module's record. Thread: any (a plain value; each sender owns its own record).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace engine {

class EngineMessage {
public:
    static constexpr int kWords = 114;

    // Word k as a float / integer; k outside 0..113 reads 0.
    float f(int k) const noexcept { return std::bit_cast<float>(raw(k)); }
    std::int32_t i(int k) const noexcept { return static_cast<std::int32_t>(raw(k)); }
    std::uint32_t raw(int k) const noexcept { return valid(k) ? words_[k] : 0u; }

    // Writes word k; k outside 0..113 does nothing. Returns *this so senders can chain.
    EngineMessage& setF(int k, float v) noexcept {
        return setRaw(k, std::bit_cast<std::uint32_t>(v));
    }
    EngineMessage& setI(int k, std::int32_t v) noexcept {
        return setRaw(k, static_cast<std::uint32_t>(v));
    }
    EngineMessage& setRaw(int k, std::uint32_t v) noexcept {
        if (valid(k)) words_[k] = v;
        return *this;
    }

    friend bool operator==(const EngineMessage&, const EngineMessage&) = default;

private:
    static constexpr bool valid(int k) noexcept { return k >= 0 && k < kWords; }
    std::array<std::uint32_t, kWords> words_{};
};

static_assert(sizeof(EngineMessage) == 114 * 4);

// Engine message codes that the engine itself interprets (1..137; others are module settings
// or ignored).
namespace code {
constexpr int kNoteEvent = 1;
constexpr int kVoiceMode = 24;
constexpr int kSampleRate = 26;
constexpr int kAftertouch = 41;
constexpr int kVoiceCount = 101;
constexpr int kTransportGate1 = 103;
constexpr int kTransportGate2 = 104;
constexpr int kSustain = 112;
constexpr int kFirst = 1;
constexpr int kLast = 137;
} // namespace code

} // namespace engine
