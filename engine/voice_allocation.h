// Poly voice allocation: which voice a new note takes, from a survey of the voices below the
// polyphony.
//
// A voice counts as releasing when its key is up, it is still playing, and its first amplifier
// envelope is in release or finished (and so is the second one when the second amplifier runs).
// With at most `stealThreshold` voices releasing, the note takes the first free voice (key up,
// not playing); failing that the most released voice of the same key, then the most released
// voice, then the voice with the most blocks since its trigger. With more voices releasing than
// the threshold allows, it takes the most released voice of the same key, else the most
// released voice. Ties go to the lowest voice. Thread: any (pure function).
#pragma once

#include "engine/constants.h"

#include <cstdint>

namespace engine {

// What the allocator needs to know of one voice.
struct VoiceCandidate {
    bool keyGateOn = false;     // the voice's key gate is on
    bool playing = false;       // VoiceState playing
    std::int32_t stage1 = 'I';  // stage letter of the first amplifier envelope
    std::int32_t stage2 = 'I';  // stage letter of the second amplifier envelope
    int blocksSinceRelease = 0; // first amplifier envelope
    int blocksSinceTrigger = 0; // first amplifier envelope
    std::int32_t key = -1;
};

// The chosen voice, or -1 when the polyphony is below 1. voices holds `polyphony` entries.
// secondEnvelopeCounts: the second amplifier runs, so its envelope must be releasing too.
inline int chooseVoice(const VoiceCandidate* voices, int polyphony, int stealThreshold,
                       bool secondEnvelopeCounts, std::int32_t key) noexcept {
    if (polyphony < 1) return -1;
    if (polyphony > kMaxVoices) polyphony = kMaxVoices;
    const auto releasingStage = [](std::int32_t s) { return s == 'F' || s == 'H'; };
    int releasing = 0;
    int mostReleased = -1;
    int mostReleasedSameKey = -1;
    for (int v = 0; v < polyphony; ++v) {
        const VoiceCandidate& c = voices[v];
        if (c.keyGateOn || !c.playing) continue;
        if (!releasingStage(c.stage1)) continue;
        if (secondEnvelopeCounts && !releasingStage(c.stage2)) continue;
        ++releasing;
        if (mostReleased < 0 || c.blocksSinceRelease > voices[mostReleased].blocksSinceRelease)
            mostReleased = v;
        if (c.key == key && (mostReleasedSameKey < 0 ||
                             c.blocksSinceRelease > voices[mostReleasedSameKey].blocksSinceRelease))
            mostReleasedSameKey = v;
    }
    const int released = mostReleasedSameKey >= 0 ? mostReleasedSameKey : mostReleased;
    if (releasing > stealThreshold && released >= 0) return released;
    for (int v = 0; v < polyphony; ++v)
        if (!voices[v].keyGateOn && !voices[v].playing) return v;
    if (released >= 0) return released;
    int oldest = 0;
    for (int v = 1; v < polyphony; ++v)
        if (voices[v].blocksSinceTrigger > voices[oldest].blocksSinceTrigger) oldest = v;
    return oldest;
}

} // namespace engine
