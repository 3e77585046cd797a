// StereoChorus: two per engine; a multi-tap modulated delay that adds a stereo pair from a mono
// input. It adds into the output buffers it is given and never overwrites them. Stand-in: adds
// nothing until the real effect lands.
#pragma once

#include "engine/module_types.h"

namespace engine {

class StereoChorus {
public:
    // Thread: UI (engine init). Reads the configuration's sampleRate and blockLength; 0 ok.
    int init(const ModuleConfig& config) noexcept;
    // Thread: UI (engine release).
    void release() noexcept {}
    // Thread: audio.
    void setSampleRate(float rate) noexcept { sampleRate_ = rate; }
    int message(const ModuleMessage& msg, int code) noexcept;
    void process(const float* input, float* left, float* right, int count) noexcept;
    void clear() noexcept {}

private:
    float sampleRate_ = 44100.0f;
};

} // namespace engine
