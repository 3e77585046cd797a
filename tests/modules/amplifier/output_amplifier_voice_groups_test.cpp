#include "engine/modules/output_amplifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::OutputAmplifier;
using engine::VoicePort;

constexpr int kBlocks = 24;
constexpr int kQuietFrom = 12; // the neighbour above the sounding voices falls idle here

using Buffer = std::array<float, kBufferLength>;
using Outputs = std::vector<std::vector<float>>; // [voice][sample]

// Voices 0 .. sounding - 1 play through every block; voice `sounding` plays the first half and
// is then set idle. Each voice has its own input pitch and level, envelope level and audio-rate
// AM, so a value that strays into another lane changes that voice's output.
Outputs render(int sounding, bool saturation) {
    auto amp = std::make_unique<OutputAmplifier>();
    ModuleConfig c;
    c.voices = kMaxVoices;
    EXPECT_EQ(amp->init(c, OutputAmplifier::kCodeInit, 44100), 0);
    auto audio = std::make_unique<std::array<Buffer, kMaxVoices>>();
    auto env = std::make_unique<std::array<Buffer, kMaxVoices>>();
    auto am = std::make_unique<std::array<Buffer, kMaxVoices>>();
    std::array<VoicePort, kMaxVoices> audioPort{};
    std::array<VoicePort, kMaxVoices> envPort{};
    std::array<VoicePort, kMaxVoices> amPort{};
    std::array<VoicePort*, kMaxVoices> out{};
    for (int v = 0; v < kMaxVoices; ++v) {
        const auto k = static_cast<std::size_t>(v);
        for (auto [port, buf, rate] :
             {std::tuple{&audioPort[k], &(*audio)[k], 0}, std::tuple{&envPort[k], &(*env)[k], 1},
              std::tuple{&amPort[k], &(*am)[k], 0}}) {
            port->data = buf->data() + kHistoryLength;
            port->historyLength = kHistoryLength;
            port->blockLength = kBlockSize;
            port->controlRate = rate;
        }
        out[k] = amp->acquireOutput(3, v);
        amp->connectInput(OutputAmplifier::kInputAudio, &audioPort[k], v);
        amp->connectInput(OutputAmplifier::kInputEnvelope, &envPort[k], v);
        amp->connectInput(OutputAmplifier::kInputAm, &amPort[k], v);
    }
    const auto state = [&](int v, int s) {
        amp->message(ModuleMessage{}.setI(3, v).setI(4, s), OutputAmplifier::kCodeVoiceState);
    };
    for (int v = 0; v <= sounding && v < kMaxVoices; ++v)
        state(v, engine::kVoicePlaying);
    amp->message(ModuleMessage{}.setF(7, 0.0f), OutputAmplifier::kCodeLevel);
    amp->message(ModuleMessage{}.setF(5, 0.4f), OutputAmplifier::kCodeAmDepth);
    amp->message(ModuleMessage{}.setI(6, saturation ? 1 : 0), OutputAmplifier::kCodeSaturation);

    Outputs y(static_cast<std::size_t>(sounding));
    for (int b = 0; b < kBlocks; ++b) {
        if (b == kQuietFrom && sounding < kMaxVoices) state(sounding, engine::kVoiceIdle);
        for (int v = 0; v < kMaxVoices; ++v)
            for (int i = 0; i < kBlockSize; ++i) {
                const double n = b * kBlockSize + i;
                const auto k = static_cast<std::size_t>(v);
                const auto at = static_cast<std::size_t>(kHistoryLength + i);
                (*audio)[k][at] = static_cast<float>(
                    (1.0 + 0.1 * v) *
                    std::sin(2.0 * std::numbers::pi * (150.0 + 37.0 * v) * n / 44100.0));
                (*env)[k][at] = 0.5f + 0.015f * static_cast<float>(v);
                (*am)[k][at] = static_cast<float>(
                    0.5 * std::sin(2.0 * std::numbers::pi * (3.0 + v) * n / 44100.0));
            }
        amp->process();
        for (int v = 0; v < sounding; ++v)
            y[static_cast<std::size_t>(v)].insert(
                y[static_cast<std::size_t>(v)].end(), out[static_cast<std::size_t>(v)]->data,
                out[static_cast<std::size_t>(v)]->data + kBlockSize);
    }
    return y;
}

// A voice's output is the same bit for bit whichever voices sound beside it: alone, as the
// first, middle or last lane of a group, beside a partly filled group, and among all 32.
TEST(VoiceGroupsTest, AmplifierVoiceOutputDoesNotDependOnItsNeighbours) {
    for (bool saturation : {false, true}) {
        std::vector<Outputs> runs;
        const int counts[] = {1, 3, 4, 5, 32};
        for (int n : counts)
            runs.push_back(render(n, saturation));
        for (std::size_t r = 1; r < runs.size(); ++r)
            for (std::size_t v = 0; v < runs[r - 1].size(); ++v)
                EXPECT_EQ(runs[r][v], runs[r - 1][v])
                    << "voice " << v << " among " << counts[r] << " and " << counts[r - 1]
                    << ", saturation " << saturation;
        // Every voice sounds (nothing compared trivially silent).
        for (const std::vector<float>& y : runs.back()) {
            float peak = 0.0f;
            for (float s : y)
                peak = std::max(peak, std::fabs(s));
            EXPECT_GT(peak, 0.1f);
        }
    }
}

} // namespace
