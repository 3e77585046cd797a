// The engine's message boundary: every float word that an engine message code reads is held in
// its meaningful range before the message is queued or applied, and a word that is not a number
// takes the word's neutral value. The ranges are data (message_limits.cpp), one rule per group
// of codes and words; integer words are left as they are (their readers limit them).
// Thread: any (constant data, no state).
#pragma once

#include "engine/engine_message.h"

#include <cstdint>

namespace engine {

struct WordLimit {
    float low = 0.0f;
    float high = 0.0f;
    float neutral = 0.0f; // what a NaN becomes
};

// The limit of float word `word` for `code`, or nullptr when the code reads no float there.
const WordLimit* wordLimit(int code, int word) noexcept;

// Holds every float word that `code` reads in its range (NaN to its neutral value).
void limitMessageWords(EngineMessage& m, int code) noexcept;

} // namespace engine
