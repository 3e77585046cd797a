// TriggerDelay: delays gates per voice, counted in whole blocks.
//
// A delayed gate rises once its source has been on for more than the delay (a delay of 0 rises
// in the source's first block) and falls together with its source. Output 1 is input 1 delayed
// by delay 1. Output 2 by mode: 0 input 2 delayed by delay 2; 1 input 1 delayed by delay 2;
// 2 a chain that starts counting delay 2 only once output 1 is on; another mode leaves it off.
// Inputs count only when patched to a gate port. Voice 0's output records carry the any-voice
// word: 1 while any voice's output 1 is on.
//
// Output kinds 1 and 2 (gate ports); input kinds 1 and 2.
// Message codes: 128 voice count (word 0); 130 settings (word 5 delay 1 in blocks, word 6 delay
// 2 in blocks, both truncated; word 7 mode (int)).
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>

namespace engine {

class TriggerDelay {
public:
    enum Kind : std::int32_t {
        kFirst = 1,
        kSecond = 2,
    };

    TriggerDelay() noexcept = default;
    ~TriggerDelay() { release(); }
    TriggerDelay(const TriggerDelay&) = delete;
    TriggerDelay& operator=(const TriggerDelay&) = delete;

    // Code 128 takes the configuration's voice count and sizes. 0 ok, 1 out of memory.
    // Thread: UI (engine init).
    int init(const ModuleConfig& config, int code, int sampleRate);
    // Thread: UI (engine release); safe to call again.
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept { sampleRate_ = rate; }
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept { connectInput(kind, nullptr, voice); }
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    // Takes no kind: any release lowers the total.
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;

    // Read-outs for tests. Thread: audio.
    int voices() const noexcept { return voices_; }
    int delay1() const noexcept { return delay1_; }
    int delay2() const noexcept { return delay2_; }
    int mode() const noexcept { return mode_; }

private:
    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    float delay1Value_ = 0.0f;
    float delay2Value_ = 0.0f;
    int delay1_ = 0;
    int delay2_ = 0;
    int mode_ = 0;

    std::array<VoiceOutput, 2> outputs_{};
    int totalUses_ = 0;
    bool active_ = false;
    bool needsClear_ = false;
    std::array<std::array<const VoicePort*, kMaxVoices>, 2> slots_{};
    std::array<std::array<int, kMaxVoices>, 2> counters_{};
};

static_assert(DspModule<TriggerDelay>);

} // namespace engine
