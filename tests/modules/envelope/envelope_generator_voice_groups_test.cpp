#include "engine/modules/envelope_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using engine::EnvelopeGenerator;
using engine::GateState;
using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::VoicePort;

constexpr int kBlocks = 60;

using Outputs = std::vector<std::vector<float>>; // [voice][sample]

// Voices 0 .. sounding - 1 are gated on and off at times of their own (so each passes through
// attack, slope, decay, sustain and release at its own moments); voice `sounding` is gated for
// a few blocks only and then released, finishing beside them. `wide` (the default): whole blocks
// may go through 32-byte registers.
Outputs render(int sounding, bool loop, bool wide = true) {
    auto env = std::make_unique<EnvelopeGenerator>();
    ModuleConfig c;
    c.voices = kMaxVoices;
    c.mode = 1;
    EXPECT_EQ(env->init(c, EnvelopeGenerator::kCodeInit, 44100), 0);
    env->allowWideRegisters(wide);
    ModuleMessage m;
    m.setF(3, 4.0f).setF(4, 6.0f).setF(5, 8.0f).setF(6, 12.0f);
    m.setF(9, 0.7f).setF(10, 0.4f).setI(14, loop ? 1 : 0);
    env->message(m, EnvelopeGenerator::kCodeSettings);
    std::array<GateState, kMaxVoices> gates{};
    std::array<VoicePort, kMaxVoices> ports{};
    std::array<VoicePort*, kMaxVoices> out{};
    for (int v = 0; v < kMaxVoices; ++v) {
        VoicePort& p = ports[static_cast<std::size_t>(v)];
        p.kind = engine::kPortGate;
        p.controlRate = 1;
        p.gate = &gates[static_cast<std::size_t>(v)];
        env->connectInput(0, &p, v);
        out[static_cast<std::size_t>(v)] = env->acquireOutput(EnvelopeGenerator::kOutputKind, v);
    }
    Outputs y(static_cast<std::size_t>(sounding));
    for (int b = 0; b < kBlocks; ++b) {
        for (int v = 0; v <= sounding && v < kMaxVoices; ++v) {
            const bool neighbour = v == sounding;
            const int on = v % 5;
            const int off = neighbour ? on + 3 : 25 + (v * 7) % 19;
            gates[static_cast<std::size_t>(v)].gate = b >= on && b < off ? 1 : 0;
        }
        env->process();
        for (int v = 0; v < sounding; ++v)
            y[static_cast<std::size_t>(v)].insert(
                y[static_cast<std::size_t>(v)].end(), out[static_cast<std::size_t>(v)]->data,
                out[static_cast<std::size_t>(v)]->data + kBlockSize);
    }
    return y;
}

// A voice's envelope is the same bit for bit whichever voices sound beside it.
TEST(VoiceGroupsTest, EnvelopeVoiceOutputDoesNotDependOnItsNeighbours) {
    for (bool loop : {false, true}) {
        std::vector<Outputs> runs;
        const int counts[] = {1, 3, 4, 5, 32};
        for (int n : counts)
            runs.push_back(render(n, loop));
        for (std::size_t r = 1; r < runs.size(); ++r)
            for (std::size_t v = 0; v < runs[r - 1].size(); ++v)
                EXPECT_EQ(runs[r][v], runs[r - 1][v])
                    << "voice " << v << " among " << counts[r] << " and " << counts[r - 1]
                    << ", loop " << loop;
        for (const std::vector<float>& y : runs.back())
            EXPECT_GT(*std::max_element(y.begin(), y.end()), 0.9f);
    }
}

// The 32-byte registers (where the CPU has them) write what the 16-byte ones write, bit for bit.
TEST(VoiceGroupsTest, EnvelopeWideRegistersWriteWhatNarrowOnesWrite) {
    for (bool loop : {false, true}) {
        const Outputs narrow = render(kMaxVoices, loop, false);
        const Outputs wide = render(kMaxVoices, loop, true);
        for (std::size_t v = 0; v < narrow.size(); ++v) {
            ASSERT_EQ(wide[v].size(), narrow[v].size());
            for (std::size_t n = 0; n < narrow[v].size(); ++n)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(wide[v][n]),
                          std::bit_cast<std::uint32_t>(narrow[v][n]))
                    << "voice " << v << " sample " << n << ", loop " << loop;
        }
    }
}

} // namespace
