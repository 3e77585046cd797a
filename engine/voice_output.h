// VoiceOutput: one module output for kMaxVoices voices: a port buffer per voice, its VoicePort,
// an optional GateState (gate ports) or phase buffer (sync ports), and the use counts.
// Allocation happens in allocate() only (engine init); everything else is real-time safe.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

struct VoiceOutputFlags {
    std::int32_t controlRate = 0;
    std::int32_t mono = 0;
    std::int32_t portKind = kPortSignal;
};

class VoiceOutput {
public:
    // Allocates and zeroes the buffers and sets every voice's port. false when out of memory
    // (nothing kept). Thread: UI (init).
    bool allocate(VoiceOutputFlags flags, int historyLength = kHistoryLength,
                  int blockLength = kBlockSize);
    // Frees the buffers; ports point nowhere afterwards. Safe to call again. Thread: UI.
    void release() noexcept;
    bool allocated() const noexcept { return storage_ != nullptr; }

    VoicePort& port(int voice) noexcept { return ports_[static_cast<std::size_t>(voice)]; }
    const VoicePort& port(int voice) const noexcept {
        return ports_[static_cast<std::size_t>(voice)];
    }
    // Start of the voice's buffer (the history); the block follows at data().
    float* buffer(int voice) noexcept { return storage_.get() + voice * stride_; }
    float* data(int voice) noexcept { return buffer(voice) + history_; }
    GateState* gate(int voice) noexcept { return gates_ ? &gates_[voice] : nullptr; }
    int historyLength() const noexcept { return history_; }
    int blockLength() const noexcept { return block_; }

    // Moves the last historyLength samples of the voice's previous block to the front.
    void shiftHistory(int voice) noexcept;
    // Zeroes every voice's whole buffer and gate record. Thread: audio.
    void zero() noexcept;
    // Zeroes one voice's whole buffer (history included). Thread: audio.
    void zeroVoice(int voice) noexcept;

    // Use counts. acquire returns the voice's port; release returns the voice's remaining count.
    VoicePort* acquire(int voice) noexcept;
    int releaseUse(int voice) noexcept;
    int uses(int voice) const noexcept { return uses_[static_cast<std::size_t>(voice)]; }
    int totalUses() const noexcept { return total_; }

private:
    std::unique_ptr<float[]> storage_;
    std::unique_ptr<GateState[]> gates_;
    std::unique_ptr<std::int64_t[]> phases_;
    std::array<VoicePort, kMaxVoices> ports_{};
    std::array<int, kMaxVoices> uses_{};
    int total_ = 0;
    int history_ = kHistoryLength;
    int block_ = kBlockSize;
    int stride_ = kBufferLength;
};

// True when voice is a valid voice index.
constexpr bool validVoice(int voice) noexcept {
    return voice >= 0 && voice < kMaxVoices;
}

} // namespace engine
