// NoiseGenerator: the engine's noise module, computed per running voice.
//
// Per voice two independent white noises in (-1, 1) from logistic maps x = 4 q x (1 - x) with
// per-voice seeds and factors (output 2x - 1), a pink noise filtered from each (six one-pole
// sections plus a delayed direct path, about -3 dB per octave), and two one-pole filters of
// whatever is patched into the inputs: low-pass y = x - c (x - y) of input 2, high-pass
// y = c (y + x - x[n-1]) of input 1, with c = (2 f / sr - 1)^2 for a cutoff f clamped to 0..sr/2
// and glided per block with a 5 ms time constant. Idle voices keep their state and last blocks.
//
// Output kinds: 3 white A, 4 white B, 5 pink A, 6 pink B, 8 low-pass, 7 high-pass.
// Message codes: 36 voice count (word 0); 38 voice state (word 3 voice, word 4 state);
// 39 cutoffs in Hz (word 5 low-pass, word 6 high-pass).
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

class NoiseGenerator {
public:
    enum OutputKind : std::int32_t {
        kWhiteAOutput = 3,
        kWhiteBOutput = 4,
        kPinkAOutput = 5,
        kPinkBOutput = 6,
        kHighPassOutput = 7,
        kLowPassOutput = 8,
    };
    enum InputKind : std::int32_t {
        kHighPassInput = 1,
        kLowPassInput = 2,
    };
    static constexpr int kOutputCount = 6;

    NoiseGenerator() noexcept = default;
    ~NoiseGenerator() { release(); }
    NoiseGenerator(const NoiseGenerator&) = delete;
    NoiseGenerator& operator=(const NoiseGenerator&) = delete;

    // Code 36 takes the configuration's voice count and sizes. 0 ok, 1 out of memory.
    // Thread: UI (engine init).
    int init(const ModuleConfig& config, int code, int sampleRate);
    // Thread: UI (engine release); safe to call again.
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept;
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept { connectInput(kind, nullptr, voice); }
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;

    // Read-outs for tests. Thread: audio.
    int voices() const noexcept { return voices_; }
    float lowPassCoefficient() const noexcept { return lowPass_.current; }
    float highPassCoefficient() const noexcept { return highPass_.current; }
    float lowPassTarget() const noexcept { return lowPass_.target; }
    float highPassTarget() const noexcept { return highPass_.target; }

private:
    struct Filter {
        float cutoff = 0.0f; // Hz, as last received
        float target = 1.0f;
        float current = 1.0f;
    };
    struct Pink {
        std::array<double, 7> s{};
    };
    struct Voice {
        std::int32_t state = kVoiceIdle;
        double a = 0.1, qa = 0.9999999; // white map A
        double b = 0.6, qb = 0.9999998; // white map B
        Pink pinkA, pinkB;
        float lowY = 0.0f;
        float highY = 0.0f;
        float highPrev = 0.0f;
    };

    void retarget(Filter& f) const noexcept;
    int clampVoice(int voice) const noexcept;

    int voices_ = kMaxVoices;
    int block_ = kBlockSize;
    int history_ = kHistoryLength;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
    float samplePeriod_ = 1.0f / static_cast<float>(kInitSampleRate);
    float glide_ = 0.0f; // per-block coefficient glide, 5 ms
    Filter lowPass_, highPass_;

    std::array<VoiceOutput, kOutputCount> outputs_{};
    // Output and input of the unused lanes of the white and pink kernels.
    std::unique_ptr<float[]> scratch_;
    std::unique_ptr<float[]> silence_;
    std::array<int, kOutputCount> uses_{};
    int totalUses_ = 0;
    bool active_ = false;
    bool needsClear_ = false;
    std::array<const VoicePort*, kMaxVoices> highSlots_{};
    std::array<const VoicePort*, kMaxVoices> lowSlots_{};
    std::array<Voice, kMaxVoices> voice_{};
};

static_assert(DspModule<NoiseGenerator>);

} // namespace engine
