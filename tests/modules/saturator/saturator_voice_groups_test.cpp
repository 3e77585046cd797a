#include "engine/dsp/saturator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using engine::kMaxVoices;
using engine::dsp::kGroupLanes;
using engine::dsp::kVoiceGroups;
using engine::dsp::Saturator;

constexpr int kBlock = 44;
constexpr int kBlocks = 20;
constexpr int kQuietFrom = 10; // the channel above the sounding ones stops here

float input(int channel, int n) {
    return static_cast<float>(
        (0.5 + 0.3 * channel) *
        std::sin(2.0 * std::numbers::pi * (90.0 + 61.0 * channel) * n / 44100.0));
}

// Channels 0 .. sounding - 1 through processGroup, plus channel `sounding` for the first half;
// returns the sounding channels' outputs.
std::vector<std::vector<float>> grouped(int sounding, bool wide) {
    Saturator s;
    EXPECT_EQ(s.init(44100.0f), 0);
    s.allowWideRegisters(wide);
    std::vector<std::vector<float>> y(static_cast<std::size_t>(kMaxVoices));
    for (int b = 0; b < kBlocks; ++b) {
        std::array<std::array<float, kBlock>, kMaxVoices> x{};
        for (int c = 0; c < kMaxVoices; ++c)
            for (int i = 0; i < kBlock; ++i)
                x[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                    input(c, b * kBlock + i);
        const int running = sounding + (b < kQuietFrom ? 1 : 0);
        for (int g = 0; g < kVoiceGroups; ++g) {
            float* p[kGroupLanes];
            int lanes = 0;
            for (int k = 0; k < kGroupLanes; ++k) {
                const int c = g * kGroupLanes + k;
                p[k] = x[static_cast<std::size_t>(c)].data();
                if (c < running) lanes |= 1 << k;
            }
            s.processGroup(p, kBlock, g, lanes);
        }
        // Lanes left out are neither read nor written.
        for (int c = running; c < kMaxVoices; ++c)
            EXPECT_EQ(x[static_cast<std::size_t>(c)][5], input(c, b * kBlock + 5)) << c;
        for (int c = 0; c < sounding; ++c)
            y[static_cast<std::size_t>(c)].insert(y[static_cast<std::size_t>(c)].end(),
                                                  x[static_cast<std::size_t>(c)].begin(),
                                                  x[static_cast<std::size_t>(c)].end());
    }
    y.resize(static_cast<std::size_t>(sounding));
    return y;
}

// Every channel run in a group, whatever runs beside it, comes out bit for bit as the same
// channel run on its own with process(); a channel that stops beside them changes nothing.
TEST(VoiceGroupsTest, SaturatorGroupedChannelsMatchSingleChannels) {
    std::vector<std::vector<float>> alone(static_cast<std::size_t>(kMaxVoices));
    {
        Saturator s;
        ASSERT_EQ(s.init(44100.0f), 0);
        for (int c = 0; c < kMaxVoices; ++c) {
            std::vector<float>& y = alone[static_cast<std::size_t>(c)];
            for (int n = 0; n < kBlock * kBlocks; ++n)
                y.push_back(input(c, n));
            for (int b = 0; b < kBlocks; ++b)
                s.process(y.data() + b * kBlock, kBlock, c);
        }
    }
    // The SSE2 filters, and the 256-bit ones where the CPU has them.
    for (bool wide : {false, true})
        for (int sounding : {1, 3, 4, 5, 32}) {
            const std::vector<std::vector<float>> y = grouped(sounding, wide);
            for (int c = 0; c < sounding; ++c)
                EXPECT_EQ(y[static_cast<std::size_t>(c)], alone[static_cast<std::size_t>(c)])
                    << "channel " << c << " among " << sounding << ", wide " << wide;
        }
}

} // namespace
