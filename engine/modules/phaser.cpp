#include "engine/modules/phaser.h"

namespace engine {

int Phaser::init(const ModuleConfig& config) noexcept {
    sampleRate_ = config.sampleRate;
    return 0;
}

int Phaser::message(const ModuleMessage& /*msg*/, int /*code*/) noexcept {
    return 0;
}

void Phaser::process(const float* /*input*/, float* /*left*/, float* /*right*/,
                     int /*count*/) noexcept {}

} // namespace engine
