#include "engine/modules/output_amplifier.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {-1, -1, {0, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {1, 5, 6};
} // namespace

OutputAmplifier::OutputAmplifier() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 100, 100, 0}) {}

int OutputAmplifier::init(const ModuleConfig& config, int code, int sampleRate) {
    audioInputs_ = 0;
    outputUses_ = 0;
    active_ = false;
    return StandInModule::init(config, code, sampleRate);
}

void OutputAmplifier::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (port == nullptr) {
        disconnectInput(kind, voice);
        return;
    }
    const bool had = inputPort(kind, voice) != nullptr;
    StandInModule::connectInput(kind, port, voice);
    if (kind == 1 && validVoice(voice) && !had) {
        ++audioInputs_;
        if (outputUses_ > 0) active_ = true;
    }
}

void OutputAmplifier::disconnectInput(int kind, int voice) noexcept {
    const bool had = inputPort(kind, voice) != nullptr;
    StandInModule::disconnectInput(kind, voice);
    if (kind == 1 && validVoice(voice) && had) {
        --audioInputs_;
        if (audioInputs_ <= 0) active_ = false;
    }
}

VoicePort* OutputAmplifier::acquireOutput(int kind, int voice) noexcept {
    VoicePort* port = StandInModule::acquireOutput(kind, voice);
    if (port != nullptr) {
        ++outputUses_;
        if (audioInputs_ > 0) active_ = true;
    }
    return port;
}

int OutputAmplifier::releaseOutput(int kind, int voice) noexcept {
    const int before = totalUses();
    const int left = StandInModule::releaseOutput(kind, voice);
    if (left < before && --outputUses_ <= 0) active_ = false;
    return left;
}

} // namespace engine
