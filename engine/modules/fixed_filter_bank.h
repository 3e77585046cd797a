// FixedFilterBank: fourteen fixed bands that filter one bus in place. Two per engine, one per
// voice bus. Stand-in: every band inactive, so the bus passes unchanged.
#pragma once

#include "engine/module_types.h"

namespace engine {

class FixedFilterBank {
public:
    // Thread: UI (engine init). Allocates nothing; always 0.
    int init(int sampleRate) noexcept;
    // Thread: audio.
    void setSampleRate(float rate) noexcept { sampleRate_ = rate; }
    int message(const ModuleMessage& msg, int code) noexcept;
    // Filters count samples of buffer in place through every active band.
    void process(float* buffer, int count) noexcept;

private:
    float sampleRate_ = 44100.0f;
};

} // namespace engine
