#include "engine/modules/fixed_filter_bank.h"

namespace engine {

int FixedFilterBank::init(int sampleRate) noexcept {
    sampleRate_ = static_cast<float>(sampleRate);
    return 0;
}

int FixedFilterBank::message(const ModuleMessage& /*msg*/, int /*code*/) noexcept {
    return 0;
}

void FixedFilterBank::process(float* /*buffer*/, int /*count*/) noexcept {}

} // namespace engine
