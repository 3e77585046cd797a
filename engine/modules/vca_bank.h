// VcaBank: sixteen voltage-controlled amplifier channels per voice. Channel c (0..15) is both the
// output kind and the input kind of its signal input; its CV input has its own pair. Channels
// outside 0..15 are limited into it.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class VcaBank : public StandInModule {
public:
    VcaBank() noexcept;

    // Thread: audio. kind = channel, limited to 0..15.
    void connectInput(int channel, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int channel, int voice) noexcept;
    void connectCvInput(int channel, const VoicePort* port, int voice) noexcept;
    void disconnectCvInput(int channel, int voice) noexcept;
    VoicePort* acquireOutput(int channel, int voice) noexcept;
    int releaseOutput(int channel, int voice) noexcept;
    const VoicePort* inputPort(int channel, int voice) const noexcept;
    const VoicePort* cvInputPort(int channel, int voice) const noexcept;

    static constexpr int clampChannel(int channel) noexcept {
        return channel < 0 ? 0 : (channel > 15 ? 15 : channel);
    }
};

static_assert(DspModule<VcaBank>);

} // namespace engine
