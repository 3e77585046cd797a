#include "engine/modules/envelope_follower.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {3, -1, {1, 0, kPortSignal}},
    {4, -1, {0, 0, kPortGate}},
    {5, -1, {0, 0, kPortGate}},
};
constexpr std::int32_t kInputs[] = {1, 2};
} // namespace

EnvelopeFollower::EnvelopeFollower() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 36, 36, 0}) {}

void EnvelopeFollower::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    const bool had = inputPort(kind, voice) != nullptr;
    StandInModule::connectInput(kind, port, voice);
    if (kind == 1 && validVoice(voice) && !had && port != nullptr) retainActivity();
    if (kind == 1 && validVoice(voice) && had && port == nullptr) releaseActivity();
}

void EnvelopeFollower::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

} // namespace engine
