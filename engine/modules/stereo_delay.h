// StereoDelay: two per engine; a stereo feedback delay with cross feedback and tempo sync.
// It adds into the output buffers it is given and never overwrites them.
// Stand-in: adds nothing until the real effect lands.
#pragma once

#include "engine/module_types.h"

namespace engine {

class StereoDelay {
public:
    // Thread: UI (engine init / release). 0 ok, 1 out of memory.
    int init(int sampleRate) noexcept;
    void release() noexcept {}
    // Thread: audio.
    void setSampleRate(float rate) noexcept { sampleRate_ = rate; }
    int message(const ModuleMessage& msg, int code) noexcept;
    void processMono(const float* input, float* left, float* right, int count) noexcept;
    void processStereo(const float* inLeft, const float* inRight, float* left, float* right,
                       int count) noexcept;
    void clear() noexcept {}

private:
    float sampleRate_ = 44100.0f;
};

} // namespace engine
