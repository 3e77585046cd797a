// FormantFilter: four-formant vowel filter; output 21; audio (1), frequency (2..5), gain (6..9),
// resonance (16..19) and vowel (20) modulation inputs.
// Stand-in: honours the module contract and renders silence until the real module lands.
#pragma once

#include "engine/modules/stand_in.h"

namespace engine {

class FormantFilter : public StandInModule {
public:
    FormantFilter() noexcept;
    // Frequency (Hz), gain (dB) and Q of formant n (0..3) as the filter holds them.
    void getFormant(int n, float& frequency, float& gain, float& q) const noexcept;
};

static_assert(DspModule<FormantFilter>);

} // namespace engine
