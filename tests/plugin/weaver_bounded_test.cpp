// What the host hears stays bounded under in-range settings: values a host or a preset may send,
// alone or together, and cables among the patch's own sources, never make a burst far above full
// scale.
#include "plugin/parameter_dictionary.h"
#include "tests/plugin/weaver_fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using namespace weaver_test;

class WeaverBoundedTest : public InstallFixture {
protected:
    std::unique_ptr<CWeaver> start(const tw::plugin::PluginIdentity& identity, int hostBlock) {
        auto w = make(identity);
        w->setSampleRate(44100.0f);
        w->setBlockSize(hostBlock);
        w->resume();
        return w;
    }
    // Renders one host block with a 0.3 sine at 440 Hz as input; returns its peak.
    float block(CWeaver& w, int hostBlock) {
        in_.resize(static_cast<std::size_t>(hostBlock));
        outL_.resize(in_.size());
        outR_.resize(in_.size());
        for (int i = 0; i < hostBlock; ++i)
            in_[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(
                                                          2.0 * std::numbers::pi * 440.0 *
                                                          static_cast<double>(frame_ + i) / 44100.0));
        frame_ += hostBlock;
        float* inputs[2] = {in_.data(), in_.data()};
        float* outputs[2] = {outL_.data(), outR_.data()};
        w.processReplacing(inputs, outputs, hostBlock);
        float p = 0.0f;
        for (int i = 0; i < hostBlock; ++i)
            p = std::max({p, std::fabs(outL_[static_cast<std::size_t>(i)]),
                          std::fabs(outR_[static_cast<std::size_t>(i)])});
        return p;
    }

    long frame_ = 0;
    std::vector<float> in_, outL_, outR_;
};

TEST_F(WeaverBoundedTest, FmIntoAnOscillatorCabledIntoTheAmplifierMakesNoBurst) {
    // The effect's default program hears a sine. Oscillator 1's saw (output 0) goes into
    // amplifier 1 and back into its own FM input, which holds it at the 20 kHz ceiling with a
    // width where its edges come faster than it can lay them: the voice must fall silent rather
    // than stack what it had written ahead. Each call is followed by one block.
    constexpr int kHostBlock = 64;
    auto w = start(tw::plugin::kEffectIdentity, kHostBlock);
    const std::pair<const char*, float> steps[] = {
        {"AMOUNT_FM4_OSC1", 0.913962007f}, {"INPUT_VCA1", 0.615763366f},
        {"SEUIL_SUIVIT2", 0.892900884f},   {"IN_FM4_OSC1", 0.163176566f},
        {"WIDTH_OSC1", 0.875110209f},
    };
    float peak = 0.0f;
    for (const auto& [name, value] : steps) {
        w->setParameter(parameter(name), value);
        peak = std::max(peak, block(*w, kHostBlock));
    }
    for (int b = 0; b < 44100 / 4 / kHostBlock; ++b)
        peak = std::max(peak, block(*w, kHostBlock));
    EXPECT_LE(peak, 4.0f);
}

} // namespace
