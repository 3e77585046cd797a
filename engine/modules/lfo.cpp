#include "engine/modules/lfo.h"

namespace engine {

namespace {
constexpr StandInOutput kOutputs[] = {
    {65, -1, {1, 0, kPortSignal}}, {66, -1, {1, 0, kPortSignal}}, {67, -1, {1, 0, kPortSignal}},
    {69, -1, {1, 0, kPortSignal}}, {70, -1, {1, 0, kPortSignal}}, {71, -1, {1, 1, kPortGate}},
};
constexpr std::int32_t kInputs[] = {71, 72};
} // namespace

Lfo::Lfo() noexcept : StandInModule(StandInShape{kOutputs, kInputs, 5, 5, 11}) {}

int Lfo::init(const ModuleConfig& config, int code, int sampleRate) {
    table_ = code == 5 ? config.sine : LookupTable{};
    cycle_ = 0;
    return StandInModule::init(config, code, sampleRate);
}

int Lfo::takeCycle() noexcept {
    const int c = cycle_;
    cycle_ = 0;
    return c;
}

} // namespace engine
