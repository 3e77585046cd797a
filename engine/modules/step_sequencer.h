// StepSequencer: three rows of eight steps and a fourth derived row, clocked per voice. Outputs:
// rows 1..4 (53..56), clock trigger (57), step triggers 1..8 (64..71). Inputs: clock on/off,
// next step, set step 1..8, row triggers (32..41, 48..51); the clock-rate modulation input has
// its own pair (setRateInput / clearRateInput).
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class StepSequencer : public StandInModule {
public:
    StepSequencer() noexcept;

    // Thread: UI (engine init).
    int init(const ModuleConfig& config, int code, int sampleRate);

    // Thread: audio.
    void setRateInput(const VoicePort* port, int voice) noexcept;
    void clearRateInput(int voice) noexcept;
    const VoicePort* rateInputPort(int voice) const noexcept;
    // The engine's own reading of the rows: counts a use without a port.
    void retain() noexcept { retainActivity(); }
    void unretain() noexcept { releaseActivity(); }
    void setAllVoices(int flag) noexcept { allVoices_ = flag; }
    int allVoices() const noexcept { return allVoices_; }
    int currentStep() const noexcept { return 0; }
    // Glided value of row 1..4 (1.0 while nothing plays).
    float pitchRatio(int /*row*/) const noexcept { return 1.0f; }

private:
    std::array<const VoicePort*, kMaxVoices> rateInputs_{};
    int allVoices_ = 0;
};

static_assert(DspModule<StepSequencer>);

} // namespace engine
