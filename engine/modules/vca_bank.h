// VcaBank: sixteen voltage-controlled amplifiers per voice that double as a mixer.
//
// Channel c (0..15) multiplies its signal input by g, which glides (0.3 ms, per sample, only
// while more than 0.0001 away) toward G x m: G = 10^(dB / 20), negated when inverted; m from the
// CV input and the CV amount A (A glides per block toward 4 x the amount word):
//   channels 0..11 (exponential)  m = 10^(2 x A x cv), the exponent limited to +-kMaxCvExponent
//   channels 12..15 (linear)      m = 0.5 x A x cv + 0.5, limited to +-10^kMaxCvExponent
//   no CV link                    m = 1
// A control-rate CV is read once per block (cv[0]), an audio-rate one per sample. With the
// saturation switch on, an audio-rate result goes through the channel's saturator, each voice
// through its own state. A linked channel (1..15) also adds its result into the output of the
// first unlinked channel below it, whose port turns audio rate when any summed signal is;
// its own output keeps its unsummed signal. Each output port carries its signal's control-rate
// flag.
//
// A channel runs while its output is in use, or while it is linked and a channel of its chain
// below is in use. A channel that stops running is zeroed once; an unused sum target's block is
// zeroed every block before linked channels add into it. Voices that are not playing (unless the
// process-all flag is set) are zeroed once and skipped.
//
// Kinds: channel c is the output kind and the signal input kind; its CV input has its own pair.
// Channels outside 0..15 are limited into it.
#pragma once

#include "engine/constants.h"
#include "engine/dsp/saturator.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class VcaBank {
public:
    static constexpr int kChannels = 16;
    static constexpr int kFirstLinearChannel = 12;
    // Module codes.
    static constexpr int kCodeInit = 116;
    static constexpr int kCodeVoiceCount = 116; // word 0
    static constexpr int kCodeVoiceState = 118; // word 3 voice, word 5 VoiceState
    static constexpr int kCodeGain = 119;       // word 4 channel, 6 dB, 9 invert, 10 saturation
    static constexpr int kCodeCvAmount = 120;   // word 4 channel, 6 amount (target = 4 x amount)
    static constexpr int kCodeLink = 121;       // word 4 channel 1..15, 8 link
    static constexpr int kCodeProcessAll = 129;
    static constexpr int kCodeProcessPlaying = 130;
    // Limit of the exponent 2 x A x cv: the CV factor stays within 10^(+-8).
    static constexpr float kMaxCvExponent = 8.0f;

    VcaBank() noexcept = default;
    ~VcaBank() { release(); }
    VcaBank(const VcaBank&) = delete;
    VcaBank& operator=(const VcaBank&) = delete;

    // Thread: UI (engine init / release).
    int init(const ModuleConfig& config, int code, int sampleRate);
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept;
    void process() noexcept;
    void clear() noexcept {}
    // kind = channel, limited to 0..15.
    void connectInput(int channel, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int channel, int voice) noexcept;
    void connectCvInput(int channel, const VoicePort* port, int voice) noexcept;
    void disconnectCvInput(int channel, int voice) noexcept;
    VoicePort* acquireOutput(int channel, int voice) noexcept;
    int releaseOutput(int channel, int voice) noexcept;
    bool isActive() const noexcept { return totalUses_ > 0; }
    const VoicePort* inputPort(int channel, int voice) const noexcept;
    const VoicePort* cvInputPort(int channel, int voice) const noexcept;

    static constexpr int clampChannel(int channel) noexcept {
        return channel < 0 ? 0 : (channel > 15 ? 15 : channel);
    }

    // Inspection (tests). Thread: audio.
    int voices() const noexcept { return voices_; }
    float gain(int channel) const noexcept { return ch_[idx(clampChannel(channel))].gain; }
    float cvAmount(int channel) const noexcept { return ch_[idx(clampChannel(channel))].amount; }
    bool linked(int channel) const noexcept { return ch_[idx(clampChannel(channel))].linked; }
    int uses(int channel) const noexcept { return ch_[idx(clampChannel(channel))].uses; }

private:
    static constexpr std::size_t idx(int k) noexcept { return static_cast<std::size_t>(k); }

    struct Channel {
        float gain = 1.0f;
        float amountTarget = 1.0f;
        float amount = 1.0f;
        bool linked = false;
        bool saturation = false;
        bool exponential = true;
        bool clearPending = true;
        int uses = 0;
        // Voices of this (unused) channel's buffer that hold a sum from the last block.
        std::uint32_t summed = 0;
    };
    struct Lane { // one channel, one voice
        const VoicePort* signal = nullptr;
        const VoicePort* cv = nullptr;
        float g = 1.0f;
        bool idleCleared = false;
    };
    struct SumTarget {
        VoicePort* port = nullptr;
        int channel = -1;
        bool unused = false;
    };

    bool chainInUse(int c) const noexcept;
    bool running(int c) const noexcept;
    // Zeroes a channel that does not run (once, after it was connected or stopped).
    void clearOnce(int c) noexcept;
    float cvFactor(const Channel& ch, float v) const noexcept;
    void gainStage(int c, int v, const float* in, const VoicePort* cv, float* out) noexcept;
    void computeCoefficients() noexcept;
    void zeroVoice(int c, int v) noexcept;

    std::array<VoiceOutput, kChannels> out_{};
    std::array<dsp::Saturator, kChannels> saturator_{};
    std::array<Channel, kChannels> ch_{};
    std::array<std::array<Lane, kMaxVoices>, kChannels> lane_{};
    std::array<std::int32_t, kMaxVoices> state_{};
    std::array<SumTarget, kMaxVoices> sum_{};
    std::unique_ptr<float[]> work_;  // one block of per-sample gain targets
    std::unique_ptr<float[]> decay_; // (1 - kGain)^(i + 1), i = 0 .. block - 1
    int voices_ = 1;
    int block_ = kBlockSize;
    int history_ = 12;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    float kGain_ = 1.0f;
    float kAmount_ = 1.0f;
    bool processAll_ = false;
    int totalUses_ = 0;
    bool ranLastBlock_ = true; // some channel ran in the last block (or none was rendered yet)
};

static_assert(DspModule<VcaBank>);

} // namespace engine
