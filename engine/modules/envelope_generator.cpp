#include "engine/modules/envelope_generator.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {80, 81, {1, 0, kPortSignal}},
};
constexpr std::int32_t kInputs[] = {-1};
} // namespace

EnvelopeGenerator::EnvelopeGenerator() noexcept
    : StandInModule(StandInShape{kOutputs, kInputs, 52, 52, 0}) {}

int EnvelopeGenerator::stageOf(int /*voice*/) const noexcept {
    return 'I';
}
int EnvelopeGenerator::blocksSinceTrigger(int /*voice*/) const noexcept {
    return 0;
}
int EnvelopeGenerator::blocksSinceRelease(int /*voice*/) const noexcept {
    return 0;
}

} // namespace engine
