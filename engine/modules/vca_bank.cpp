#include "engine/modules/vca_bank.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {0, -1, {0, 0, kPortSignal}},  {1, -1, {0, 0, kPortSignal}},  {2, -1, {0, 0, kPortSignal}},
    {3, -1, {0, 0, kPortSignal}},  {4, -1, {0, 0, kPortSignal}},  {5, -1, {0, 0, kPortSignal}},
    {6, -1, {0, 0, kPortSignal}},  {7, -1, {0, 0, kPortSignal}},  {8, -1, {0, 0, kPortSignal}},
    {9, -1, {0, 0, kPortSignal}},  {10, -1, {0, 0, kPortSignal}}, {11, -1, {0, 0, kPortSignal}},
    {12, -1, {0, 0, kPortSignal}}, {13, -1, {0, 0, kPortSignal}}, {14, -1, {0, 0, kPortSignal}},
    {15, -1, {0, 0, kPortSignal}},
};
// Signal inputs take the channel as kind; the CV inputs are kept as kinds 16..31 internally.
constexpr std::int32_t kInputs[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr int kCvBase = 16;
} // namespace

VcaBank::VcaBank() noexcept : StandInModule(StandInShape{kOutputs, kInputs, 116, 116, 0}) {}

void VcaBank::connectInput(int channel, const VoicePort* port, int voice) noexcept {
    StandInModule::connectInput(clampChannel(channel), port, voice);
}
void VcaBank::disconnectInput(int channel, int voice) noexcept {
    StandInModule::disconnectInput(clampChannel(channel), voice);
}
void VcaBank::connectCvInput(int channel, const VoicePort* port, int voice) noexcept {
    StandInModule::connectInput(kCvBase + clampChannel(channel), port, voice);
}
void VcaBank::disconnectCvInput(int channel, int voice) noexcept {
    StandInModule::disconnectInput(kCvBase + clampChannel(channel), voice);
}
VoicePort* VcaBank::acquireOutput(int channel, int voice) noexcept {
    return StandInModule::acquireOutput(clampChannel(channel), voice);
}
int VcaBank::releaseOutput(int channel, int voice) noexcept {
    return StandInModule::releaseOutput(clampChannel(channel), voice);
}
const VoicePort* VcaBank::inputPort(int channel, int voice) const noexcept {
    return StandInModule::inputPort(clampChannel(channel), voice);
}
const VoicePort* VcaBank::cvInputPort(int channel, int voice) const noexcept {
    return StandInModule::inputPort(kCvBase + clampChannel(channel), voice);
}

} // namespace engine
