#include "engine/modules/stereo_delay.h"

namespace engine {

int StereoDelay::init(int sampleRate) noexcept {
    sampleRate_ = static_cast<float>(sampleRate);
    return 0;
}

int StereoDelay::message(const ModuleMessage& /*msg*/, int /*code*/) noexcept {
    return 0;
}

void StereoDelay::processMono(const float* /*input*/, float* /*left*/, float* /*right*/,
                              int /*count*/) noexcept {}

void StereoDelay::processStereo(const float* /*inLeft*/, const float* /*inRight*/, float* /*left*/,
                                float* /*right*/, int /*count*/) noexcept {}

} // namespace engine
