// The smallest sounding patch, as parameter settings: oscillator 1's sine through the first
// amplifier, whose envelope the key gate opens at once to full level; oscillator 1 follows
// keyboard follow 2, one semitone per key with C4 at key 60.
#pragma once

#include "plugin/cable_ports.h"

#include <vector>

namespace weaver_test {

struct Setting {
    const char* identifier;
    float value;
};

inline std::vector<Setting> sinePatchSettings() {
    return {
        {"TEMPS_ATTAQUE_VCA1", 0.0f},
        {"TEMPS_SLOP_VCA1", 0.0f},
        {"NIVEAU_SLOP_VCA1", 1.0f},
        {"TEMPS_DECAY_VCA1", 0.0f},
        {"NIVEAU_SUSTAIN_VCA1", 1.0f},
        {"TEMPS_RELEASE_VCA1", 0.0f},
        {"VOLUME_VCA1", 1.0f},
        {"PENTE_SUIVIT2", 0.25f},
        {"PIVOT_SUIVIT2", 60.0f / 127.0f},
        // Cables: the key gate starts the amplifier's envelope; oscillator 1 feeds it.
        {"IN_TRIGG_ADSR_VCA1",
         static_cast<float>(tw::plugin::outputPortFromName("OUT_TRIGG_CLAVIER"))},
        {"INPUT_VCA1", static_cast<float>(tw::plugin::outputPortFromName("OUT_OSC1_SIN"))},
    };
}

} // namespace weaver_test
