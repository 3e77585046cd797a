// What the host hears stays bounded under in-range settings: values a host or a preset may send,
// alone or together, and cables among the patch's own sources, never make a burst far above full
// scale.
#include "plugin/apply/parameter_application.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/parameter_index.h"
#include "tests/plugin/weaver_fixture.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <random>
#include <sstream>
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

// A value the word may take where values enter: a cable names an output or none, a rack slot a
// module or "Empty", every other word is 0..1.
float inRangeValue(tw::plugin::ParameterIndex index, std::mt19937& random) {
    using tw::plugin::ParameterKind;
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    if (tw::plugin::parameterKind(index) == ParameterKind::Cable) return uniform(-2.0f, 158.99f);
    if (index >= tw::plugin::kFirstRackSlot && index <= tw::plugin::kLastRackSlot)
        return uniform(-1.0f, 15.99f);
    // Ends and the middle come up often in hosts and presets.
    switch (random() % 8) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return 0.5f;
    default:
        return uniform(0.0f, 1.0f);
    }
}

// Any word; a cable word half the time, as what sounds depends on what is plugged where.
tw::plugin::ParameterIndex word(std::mt19937& random) {
    static const std::vector<tw::plugin::ParameterIndex> cables = [] {
        std::vector<tw::plugin::ParameterIndex> list;
        for (tw::plugin::ParameterIndex p = 0; p < tw::plugin::kParameterCount; ++p)
            if (tw::plugin::parameterKind(p) == tw::plugin::ParameterKind::Cable) list.push_back(p);
        return list;
    }();
    if (random() % 2 == 0) return cables[random() % cables.size()];
    return static_cast<tw::plugin::ParameterIndex>(random() %
                                                   static_cast<unsigned>(tw::plugin::kParameterCount));
}

// Steps per seed: a short run in the unit tests, 20,000 in the optimised integration tree.
#ifndef TW_AUTOMATION_STEPS
#define TW_AUTOMATION_STEPS 400
#endif

TEST_F(WeaverBoundedTest, RandomInRangeAutomationOfEveryWordStaysBounded) {
    // Both builds hear a sine (the instrument also holds a chord); one word, a cable half the
    // time, changes to a random in-range value before each 64-frame block. A patch is meant to
    // reach +24 dBFS at most: a sample above 100 (+40 dBFS) is a runaway.
    constexpr int kHostBlock = 64;
    for (const auto* identity : {&tw::plugin::kInstrumentIdentity, &tw::plugin::kEffectIdentity}) {
        for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(identity->effectName) + " seed " + std::to_string(seed));
            std::mt19937 random(seed);
            frame_ = 0;
            auto w = start(*identity, kHostBlock);
            for (int key : {48, 55, 64})
                sendMidi(*w, 0x90, key, 100);
            std::deque<std::pair<int, float>> recent;
            const int steps = TW_AUTOMATION_STEPS;
            for (int step = 0; step < steps; ++step) {
                const auto index = word(random);
                const float value = inRangeValue(index, random);
                w->setParameter(index, value);
                recent.emplace_back(index, value);
                if (recent.size() > 12) recent.pop_front();
                const float peak = block(*w, kHostBlock);
                if (peak <= 100.0f) continue;
                std::ostringstream last;
                for (const auto& [i, v] : recent)
                    last << " (" << i << ", " << v << ")";
                ADD_FAILURE() << "peak " << peak << " at step " << step
                              << "; the last changes:" << last.str();
                break;
            }
        }
    }
}

} // namespace
