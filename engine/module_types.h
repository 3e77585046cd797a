// The types every module class shares with the engine: port descriptors, gate records, lookup
// tables, the configuration and message records, and the module contract.
//
// Buffers: every port buffer is kBufferLength floats per voice; VoicePort::data points past the
// history, so a reader may look back historyLength samples. At the start of each block the
// buffer's owner moves the last historyLength samples to the front, then writes the block.
#pragma once

#include "engine/constants.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>

namespace engine {

// Record behind a gate port. Voice 0's record also carries the any-voice words.
struct GateState {
    std::int32_t gate = 0;         // 1 on, 0 off
    std::int32_t anyGate = 0;      // voice 0 only: 1 while any voice of the source is on
    std::int32_t retrigger = 0;    // 1 for the block in which an on arrived while on
    std::int32_t owner = 0;        // kept for the owner
    std::int32_t anyRetrigger = 0; // voice 0 only
};

// Descriptor of one voice of one output. Every output holds kMaxVoices of them; a module input
// slot holds a pointer to one (or nullptr).
struct VoicePort {
    std::int32_t controlRate = 0; // 1: one value per block (controllers, keyboard values, gates)
    std::int32_t mono = 0;        // 1: one signal serves all voices; readers take voice 0's port
    float* data = nullptr;        // buffer + history; always a valid kBufferLength buffer
    std::int32_t historyLength = 0;
    std::int32_t blockLength = 0;
    GateState* gate = nullptr;       // gate ports (kind kPortGate) only
    std::int32_t kind = kPortSignal; // PortKind
    // Owner-defined words (the oscillators: frequency in Hz, then period in seconds).
    float frequency = 0.0f;
    float period = 0.0f;
    // Sync ports (kind kPortSync) only: the per-sample phases in ticks, data-aligned.
    std::int64_t* syncPhases = nullptr;
};

// A shared table handed to modules as data: point i stands for min + (max - min) * i / points.
struct LookupTable {
    const float* data = nullptr;
    std::int32_t points = 0;
    float min = 0.0f;
    float max = 0.0f;

    bool valid() const noexcept { return data != nullptr && points > 0; }

    // Table read of the modules: at or above max reads the last point, at or below min (and NaN)
    // the first; in between, linear interpolation weighting the upper point by the fraction.
    float read(float x) const noexcept {
        if (!(x > min)) return data[0];
        if (x >= max) return data[points - 1];
        const float pos = (x - min) * static_cast<float>(points) / (max - min);
        int i = static_cast<int>(pos);
        i = std::clamp(i, 0, points - 1);
        if (i >= points - 1) return data[points - 1];
        const float frac = pos - static_cast<float>(i);
        return data[i] + frac * (data[i + 1] - data[i]);
    }
};

// Index into a table of `points` entries from a computed value: truncation toward zero,
// clamped into 0..points-1; NaN gives 0.
inline int clampIndex(float value, int points) noexcept {
    if (!(value > 0.0f)) return 0;
    if (value >= static_cast<float>(points - 1)) return points - 1;
    return static_cast<int>(value);
}
inline int clampIndex(double value, int points) noexcept {
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(points - 1)) return points - 1;
    return static_cast<int>(value);
}

// Configuration view of a module class's record, filled by the engine before init.
struct ModuleConfig {
    std::int32_t voices = 0; // the polyphony at that moment
    std::int32_t blockLength = kBlockSize;
    std::int32_t historyLength = kHistoryLength;
    std::int32_t number = 1; // member number in its class, 1-based
    std::int32_t mode = 0;   // envelopes: 2 the VCA envelopes, 1 the others
    float sampleRate = static_cast<float>(kInitSampleRate);
    // Shared tables the class uses (the others stay empty).
    LookupTable sine;
    LookupTable exp512;
    LookupTable exp8;
    LookupTable exp64;
    LookupTable exp10;
    LookupTable exp16;
    LookupTable tan;
};

// Message view of a module class's record: numbered 32-bit words, each an integer or a float by
// the module code that reads it (the module's own documentation names the words).
class ModuleMessage {
public:
    static constexpr int kWords = 32;

    float f(int k) const noexcept { return std::bit_cast<float>(raw(k)); }
    std::int32_t i(int k) const noexcept { return static_cast<std::int32_t>(raw(k)); }
    std::uint32_t raw(int k) const noexcept { return valid(k) ? words_[k] : 0u; }

    ModuleMessage& setF(int k, float v) noexcept {
        return setRaw(k, std::bit_cast<std::uint32_t>(v));
    }
    ModuleMessage& setI(int k, std::int32_t v) noexcept {
        return setRaw(k, static_cast<std::uint32_t>(v));
    }
    ModuleMessage& setRaw(int k, std::uint32_t v) noexcept {
        if (valid(k)) words_[k] = v;
        return *this;
    }

private:
    static constexpr bool valid(int k) noexcept { return k >= 0 && k < kWords; }
    std::array<std::uint32_t, kWords> words_{};
};

// The one record per module class that the engine keeps beside that class's members.
struct ModuleRecord {
    ModuleConfig config;
    ModuleMessage message;
};

// The contract of every patchable module class. No base class and no virtual call: the engine
// calls each operation directly, once per block or per event, never per sample.
//   init            allocate every buffer for kMaxVoices voices and take the configuration;
//                   0 ok, 1 out of memory (after freeing what it took). Thread: UI (engine init).
//   message         apply one setting; codes are the class's own; returns 0. Thread: audio.
//   setSampleRate   recompute rate-dependent coefficients. Thread: audio.
//   process         render one block for every voice in use; a module none of whose outputs is
//                   in use zeroes them once and then skips work. Thread: audio.
//   release         free every buffer; may be called again. Thread: UI (engine release).
//   clear           zero the signal memory (most classes: nothing to do). Thread: audio.
//   connectInput    store the source port in the input slot (kind, voice). Thread: audio.
//   disconnectInput clear that slot. Thread: audio.
//   acquireOutput   raise the output's use count; returns the voice's port, or nullptr for a kind
//                   the class does not have (then nothing changes). Thread: audio.
//   releaseOutput   lower the use count (not below 0); returns the remaining count. Thread: audio.
//   isActive        true while any output is in use. Thread: audio.
//   inputPort       the port held in an input slot (kind, voice), or nullptr. Thread: audio.
// Classes with a single output or a kind-less operation accept and ignore the kind argument.
// Out-of-range voices are ignored (or answer nullptr).
template <class M>
concept DspModule = requires(M m, const M cm, const ModuleConfig& config, const ModuleMessage& msg,
                             const VoicePort* port) {
    { m.init(config, 0, kInitSampleRate) } -> std::same_as<int>;
    { m.message(msg, 0) }
    noexcept->std::same_as<int>;
    { m.setSampleRate(44100.0f) }
    noexcept;
    { m.process() }
    noexcept;
    { m.release() }
    noexcept;
    { m.clear() }
    noexcept;
    { m.connectInput(0, port, 0) }
    noexcept;
    { m.disconnectInput(0, 0) }
    noexcept;
    { m.acquireOutput(0, 0) }
    noexcept->std::same_as<VoicePort*>;
    { m.releaseOutput(0, 0) }
    noexcept->std::same_as<int>;
    { cm.isActive() }
    noexcept->std::same_as<bool>;
};

} // namespace engine
