#include "engine/modules/step_sequencer.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {53, -1, {1, 0, kPortSignal}}, {54, -1, {1, 0, kPortSignal}}, {55, -1, {1, 0, kPortSignal}},
    {56, -1, {1, 0, kPortSignal}}, {57, -1, {1, 0, kPortGate}},   {64, -1, {1, 0, kPortGate}},
    {65, -1, {1, 0, kPortGate}},   {66, -1, {1, 0, kPortGate}},   {67, -1, {1, 0, kPortGate}},
    {68, -1, {1, 0, kPortGate}},   {69, -1, {1, 0, kPortGate}},   {70, -1, {1, 0, kPortGate}},
    {71, -1, {1, 0, kPortGate}},
};
constexpr std::int32_t kInputs[] = {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51};
} // namespace

StepSequencer::StepSequencer() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 18, 18, 0}) {}

int StepSequencer::init(const ModuleConfig& config, int code, int sampleRate) {
    rateInputs_.fill(nullptr);
    allVoices_ = 0;
    return StandInModule::init(config, code, sampleRate);
}

void StepSequencer::setRateInput(const VoicePort* port, int voice) noexcept {
    if (validVoice(voice)) rateInputs_[static_cast<std::size_t>(voice)] = port;
}
void StepSequencer::clearRateInput(int voice) noexcept {
    setRateInput(nullptr, voice);
}
const VoicePort* StepSequencer::rateInputPort(int voice) const noexcept {
    return validVoice(voice) ? rateInputs_[static_cast<std::size_t>(voice)] : nullptr;
}

} // namespace engine
