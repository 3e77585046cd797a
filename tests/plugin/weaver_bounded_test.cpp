// What the host hears stays bounded under in-range settings: values a host or a preset may send,
// alone or together, and cables among the patch's own sources, never make a burst far above full
// scale.
#include "plugin/apply/parameter_application.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/parameter_index.h"
#include "tests/plugin/weaver_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>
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
            in_[static_cast<std::size_t>(i)] =
                0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 *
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
    return static_cast<tw::plugin::ParameterIndex>(
        random() % static_cast<unsigned>(tw::plugin::kParameterCount));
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

// A soak run by hand (not in CI):
//   build/release/tests/plugin/plugin_weaver_automation_test --gtest_also_run_disabled_tests
//       --gtest_filter='*Soak*'
// TW_SOAK_SECONDS sets the audio time each instance renders (600 unless given).
TEST_F(WeaverBoundedTest, DISABLED_SoakOfSixInstancesUnderAutomationFromTwoThreads) {
    // Three instrument and three effect instances start from random patches and cables; one
    // thread renders them all in host blocks of 64 to 512 frames (a sine input with a NaN or an
    // infinity now and then, notes on and off), while two threads move random words of random
    // instances and now and then hand one instance another's chunk or reload its program.
    const char* text = std::getenv("TW_SOAK_SECONDS");
    const double seconds = text != nullptr && std::atof(text) > 0.0 ? std::atof(text) : 600.0;
    constexpr int kInstances = 6;
    std::vector<std::unique_ptr<CWeaver>> w;
    std::mt19937 setup(7);
    for (int k = 0; k < kInstances; ++k) {
        w.push_back(
            start(k < 3 ? tw::plugin::kInstrumentIdentity : tw::plugin::kEffectIdentity, 512));
        for (tw::plugin::ParameterIndex p = 0; p < tw::plugin::kParameterCount; ++p)
            if (tw::plugin::parameterKind(p) != tw::plugin::ParameterKind::Selector)
                w.back()->setParameter(p, inRangeValue(p, setup));
    }
    std::atomic<bool> done{false};
    std::atomic<long> changes{0}, chunks{0};
    auto automate = [&](std::uint32_t seed) {
        std::mt19937 random(seed);
        while (!done.load()) {
            CWeaver& target = *w[random() % kInstances];
            const unsigned what = random() % 1000;
            if (what == 0) {
                CWeaver& from = *w[random() % kInstances];
                void* data = nullptr;
                const VstInt32 size = from.getChunk(&data, false);
                if (size > 0 && data != nullptr) {
                    std::vector<char> copy(static_cast<const char*>(data),
                                           static_cast<const char*>(data) + size);
                    target.setChunk(copy.data(), size, false);
                    ++chunks;
                }
            } else if (what == 1) {
                target.setProgram(0);
            } else {
                const auto index = word(random);
                target.setParameter(index, inRangeValue(index, random));
                ++changes;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread a(automate, 11u), b(automate, 12u);

    std::mt19937 random(5);
    long frames = 0, nonFinite = 0, beyond = 0, above100 = 0;
    float peak = 0.0f;
    std::vector<float> in(512), l(512), r(512);
    const long total = static_cast<long>(seconds * 44100.0);
    for (long at = 0; at < total;) {
        const int n = 64 << (random() % 4);
        for (int i = 0; i < n; ++i)
            in[static_cast<std::size_t>(i)] =
                0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                   static_cast<double>(at + i) / 44100.0));
        if (random() % 2000 == 0)
            in[random() % static_cast<unsigned>(n)] = random() % 2 == 0
                                                          ? std::numeric_limits<float>::quiet_NaN()
                                                          : std::numeric_limits<float>::infinity();
        for (auto& instance : w) {
            if (random() % 200 == 0)
                sendMidi(*instance, random() % 2 == 0 ? 0x90 : 0x80,
                         36 + static_cast<int>(random() % 48), 100);
            float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {l.data(), r.data()};
            instance->processReplacing(inputs, outputs, n);
            for (int i = 0; i < n; ++i)
                for (float x : {l[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]}) {
                    if (!std::isfinite(x)) {
                        ++nonFinite;
                        continue;
                    }
                    peak = std::max(peak, std::fabs(x));
                    beyond += std::fabs(x) > engine::SynthEngine::kOutputBound;
                    above100 += std::fabs(x) > 100.0f;
                }
        }
        at += n;
        frames += n;
    }
    done = true;
    a.join();
    b.join();
    std::printf("soak: %.0f s of audio in each of %d instances, %ld parameter changes, %ld chunks; "
                "peak %g, %ld non-finite, %ld beyond the bound, %ld above 100\n",
                static_cast<double>(frames) / 44100.0, kInstances, changes.load(), chunks.load(),
                static_cast<double>(peak), nonFinite, beyond, above100);
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(beyond, 0);
}

} // namespace
