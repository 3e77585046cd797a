// StandInModule: a minimal patchable module that honours the module contract (output and input
// kinds, use counts, isActive, zeroed outputs) and renders silence. A module class whose own
// DSP is not built yet derives from it; the real class replaces its own header and source and
// no longer uses this one.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"
#include "engine/voice_output.h"

#include <array>
#include <cstdint>
#include <span>

namespace engine {

// One output of a stand-in: the kinds that address it and the flags of its ports.
struct StandInOutput {
    std::int32_t kind;     // kind accepted by acquireOutput; -1: any kind
    std::int32_t alsoKind; // a second kind naming the same output, or -1
    VoiceOutputFlags flags;
};

// Input kinds a stand-in keeps slots for; a kind of -1 accepts any kind into slot 0.
struct StandInShape {
    std::span<const StandInOutput> outputs;
    std::span<const std::int32_t> inputKinds;
    std::int32_t ownInitCode;    // init takes the configuration's sizes only with this code
    std::int32_t voiceCountCode; // -1: none
    std::int32_t voiceCountWord;
};

class StandInModule {
public:
    static constexpr int kMaxOutputs = 16;
    static constexpr int kMaxInputs = 32;

    explicit StandInModule(const StandInShape& shape) noexcept : shape_(shape) {}
    ~StandInModule() { release(); }
    StandInModule(const StandInModule&) = delete;
    StandInModule& operator=(const StandInModule&) = delete;

    // Thread: UI (engine init / release).
    int init(const ModuleConfig& config, int code, int sampleRate);
    void release() noexcept;

    // Thread: audio.
    int message(const ModuleMessage& msg, int code) noexcept;
    void setSampleRate(float rate) noexcept { sampleRate_ = rate; }
    void process() noexcept;
    void clear() noexcept {}
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept;
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return totalUses_ > 0; }

    // Inspection (tests and the engine's own reads). Thread: audio.
    int voices() const noexcept { return voices_; }
    float sampleRate() const noexcept { return sampleRate_; }
    const VoicePort* inputPort(int kind, int voice) const noexcept;
    int totalUses() const noexcept { return totalUses_; }

protected:
    // Raise or lower the activity count without an output (inputs that make a module run).
    void retainActivity() noexcept {
        ++totalUses_;
        needsClear_ = true;
    }
    void releaseActivity() noexcept {
        if (totalUses_ > 0) --totalUses_;
    }
    int outputIndex(int kind) const noexcept;
    int inputIndex(int kind) const noexcept;

private:
    StandInShape shape_;
    std::array<VoiceOutput, kMaxOutputs> outputs_{};
    std::array<std::array<const VoicePort*, kMaxVoices>, kMaxInputs> inputs_{};
    int voices_ = 1;
    int totalUses_ = 0;
    bool needsClear_ = false;
    float sampleRate_ = static_cast<float>(kInitSampleRate);
};

} // namespace engine
