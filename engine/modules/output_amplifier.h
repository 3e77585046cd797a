// OutputAmplifier: two per engine; amplifies each voice by its VCA envelope into the voice output
// the engine mixes into a bus. Inputs: audio (1), amplitude envelope (5), amplitude modulation
// (6). The module runs while its output is in use and an audio input is patched.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class OutputAmplifier : public StandInModule {
public:
    OutputAmplifier() noexcept;

    // Thread: UI (engine init).
    int init(const ModuleConfig& config, int code, int sampleRate);

    // Thread: audio. The single output ignores the kind; only kind 1 inputs count for activity.
    void connectInput(int kind, const VoicePort* port, int voice) noexcept;
    void disconnectInput(int kind, int voice) noexcept;
    VoicePort* acquireOutput(int kind, int voice) noexcept;
    int releaseOutput(int kind, int voice) noexcept;
    bool isActive() const noexcept { return active_; }

private:
    int audioInputs_ = 0;
    int outputUses_ = 0;
    bool active_ = false;
};

static_assert(DspModule<OutputAmplifier>);

} // namespace engine
