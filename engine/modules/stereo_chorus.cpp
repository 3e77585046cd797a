#include "engine/modules/stereo_chorus.h"

namespace engine {

int StereoChorus::init(const ModuleConfig& config) noexcept {
    sampleRate_ = config.sampleRate;
    return 0;
}

int StereoChorus::message(const ModuleMessage& /*msg*/, int /*code*/) noexcept {
    return 0;
}

void StereoChorus::process(const float* /*input*/, float* /*left*/, float* /*right*/,
                           int /*count*/) noexcept {}

} // namespace engine
