// OutputAmplifier: the voice amplifier at the end of a patch, one output per voice that the
// engine mixes into its voice bus.
//
// Per voice and sample:
//   s      = s * a + (1 - a) * in            DC blocker, a = 10^(-16 / rate) (corner ~5.9 Hz)
//   gain   = env * amGain                    amGain glides (1 ms) toward 10^(2 * depth * am),
//                                            per block for a control-rate AM source, per sample
//                                            for an audio-rate one; the exponent is limited to
//                                            +-kMaxAmExponent
//   out    = (in - s) * gain * level         level glides per block (10 ms) toward
//                                            10^(dB * 0.05); it is 0 until the first level
//                                            message, so the amplifier starts silent
// then, with saturation on, the block goes through the voice's own saturator channel.
//
// Voices run in groups of four (dsp/voice_group.h: voice v is lane v % 4 of group v / 4): the
// gain of each voice is filled on its own (an audio-rate AM source's per-sample glides run
// grouped too, after each voice's targets are read from its own source), then the DC
// blockers of a group's voices run in the lanes of one register (their memories are dc_, one
// float per voice, so group g's four are one aligned F4 at dc_[4 g]) and the saturator takes
// the group's four channels at once. Lanes of voices that do not run read silence, write a
// scratch block and keep their memories, so a voice's output does not depend on its neighbours.
// Inputs: audio (kind 1), amplitude envelope (5), amplitude modulation (6); only the audio input
// makes the module run (together with an acquired output). Voices that are not playing are
// skipped (their output keeps its contents) unless the process-all flag is set.
#pragma once

#include "engine/constants.h"
#include "engine/dsp/saturator.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class OutputAmplifier {
public:
    // Module codes.
    static constexpr int kCodeInit = 100;
    static constexpr int kCodeVoiceCount = 100;     // word 0
    static constexpr int kCodeVoiceState = 101;     // word 3 voice, word 4 VoiceState
    static constexpr int kCodeAmDepth = 102;        // word 5
    static constexpr int kCodeSaturation = 103;     // word 6, nonzero on
    static constexpr int kCodeProcessAll = 104;     // every voice below the count
    static constexpr int kCodeProcessPlaying = 105; // playing voices only
    static constexpr int kCodeLevel = 112;          // word 7, decibels
    // Input kinds.
    static constexpr int kInputAudio = 1;
    static constexpr int kInputEnvelope = 5;
    static constexpr int kInputAm = 6;
    // Limit of 2 * depth * am: the AM gain stays within 10^(+-8).
    static constexpr float kMaxAmExponent = 8.0f;

    OutputAmplifier() = default;
    ~OutputAmplifier() { release(); }
    OutputAmplifier(const OutputAmplifier&) = delete;
    OutputAmplifier& operator=(const OutputAmplifier&) = delete;

    // Thread: UI (engine init / release).
    int init(const ModuleConfig& config, int code, int sampleRate);
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept;
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept;
    // The single output answers every kind.
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;

    // The level takes its target at once (a new program starts at its own level, not at the
    // end of a glide from the old one's). Thread: audio.
    void snapLevel() noexcept { level_ = levelTarget_; }
    // Clears the voice's DC blocker, saturator channel, AM glide and output (history included).
    // The engine's answer to a voice that is no longer finite. Thread: audio.
    void resetVoice(int v) noexcept;

    // Inspection. Thread: audio.
    int voices() const noexcept { return voices_; }
    float level() const noexcept { return level_; }
    bool saturation() const noexcept { return saturation_; }

private:
    struct Voice {
        const VoicePort* audio = nullptr;
        const VoicePort* envelope = nullptr;
        const VoicePort* am = nullptr;
        std::int32_t state = kVoiceIdle;
        float amGain = 0.0f;
        bool gainWasNonzero = true;
        bool idleCleared = false; // DC blocker and saturator channel zeroed since it last played
    };

    const VoicePort** slot(int kind, int voice) noexcept;
    void computeCoefficients() noexcept;
    bool fillGain(int v, float* work) noexcept;
    void glideAmGroup(int group, int lanes) noexcept;
    float amTarget(float am) const noexcept;

    VoiceOutput out_;
    // Block-long rows: the gains of a group's four voices, then silence and a scratch block for
    // the lanes that do not run.
    std::unique_ptr<float[]> work_;
    alignas(16) std::array<float, kMaxVoices> dc_{}; // DC-blocker memories, by voice
    dsp::Saturator saturator_;
    std::array<Voice, kMaxVoices> voice_{};
    int voices_ = 1;
    int run_ = kMaxVoices; // voices rendered in the last block; none above it is playing
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    float amDepth_ = 0.0f;
    bool saturation_ = false;
    bool processAll_ = false;
    float levelTarget_ = 0.0f;
    float level_ = 0.0f;
    float dcA_ = 0.0f;
    float dcB_ = 0.0f;
    float kAmSample_ = 1.0f;
    float kAmBlock_ = 1.0f;
    float kLevel_ = 1.0f;
    int audioInputs_ = 0;
    int outputUses_ = 0;
    bool active_ = false;
    bool clearPending_ = false;
};

static_assert(DspModule<OutputAmplifier>);

} // namespace engine
