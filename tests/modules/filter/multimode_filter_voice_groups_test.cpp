// The filter runs voices in groups of four: a voice's output must not depend on which voices sound
// beside it in its group or elsewhere, nor on whether the grouped loops run on 16-byte or (where
// the CPU has them) 32-byte registers.
#include "engine/modules/multimode_filter.h"
#include "engine/voice_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleMessage;
using engine::VoiceOutput;

constexpr int kBlocks = 60;

float noiseAt(int n, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u +
                      static_cast<std::uint32_t>(seed) * 40503u + 17u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h) / 2147483648.0f - 1.0f;
}

// Every mode, the resonant low-pass (12) in every lane, with and without audio-rate FM, and
// beside other modes in its group.
constexpr int kModes[kMaxVoices] = {12, 6,  12, 14, 4,  12, 13, 15, 5,  12, 7,  12, 8, 9,  10, 11,
                                    13, 14, 12, 6,  15, 4,  12, 5,  12, 13, 14, 12, 7, 15, 8,  12};

// Which voices sound: first .. first + count - 1; those in `released` go idle after
// `releaseBlock` blocks. `wide`: the grouped loops may use 32-byte registers.
struct Sounding {
    int first;
    int count;
    std::uint32_t released = 0;
    int releaseBlock = kBlocks;
    bool wide = false;
};

// Every voice has its own mode, cutoff, resonance, audio input
// and FM/resonance-modulation sources (audio rate, block rate or none). Returns each voice's
// output over all blocks.
std::vector<std::vector<float>> render(const Sounding& s) {
    engine::ModuleConfig config;
    config.voices = kMaxVoices;
    engine::MultimodeFilter filter;
    EXPECT_EQ(filter.init(config, 2, 44100), 0);
    filter.allowWideRegisters(s.wide);
    VoiceOutput audio, fmAudio, fmBlock, rmAudio, rmBlock;
    audio.allocate({0, 0, engine::kPortSignal});
    fmAudio.allocate({0, 0, engine::kPortSignal});
    fmBlock.allocate({1, 0, engine::kPortSignal});
    rmAudio.allocate({0, 0, engine::kPortSignal});
    rmBlock.allocate({1, 0, engine::kPortSignal});
    // No cutoff drift: its shared sequence advances once per processed voice.
    ModuleMessage drift;
    drift.setF(15, 2e-6f).setF(16, 0.0f);
    filter.message(drift, 11);
    ModuleMessage gains;
    gains.setF(10, 1.0f).setF(11, 1.0f).setF(12, 1.0f).setF(13, 0.4f);
    filter.message(gains, 5);
    for (int v = 0; v < kMaxVoices; ++v) {
        filter.setAudioInput(&audio.port(v), v);
        filter.acquireOutput(0, v);
        if (v % 3 == 0) filter.connectInput(13, &fmAudio.port(v), v);
        if (v % 3 == 1) filter.connectInput(13, &fmBlock.port(v), v);
        if (v % 4 == 1) filter.connectInput(16, &rmAudio.port(v), v);
        if (v % 4 == 2) filter.connectInput(16, &rmBlock.port(v), v);
        const int mode = kModes[v];
        // The resonant low-pass: loudness control on odd voices (k = 3.6), fixed feedback on
        // even ones; no word of 20 (its noise burst draws from a sequence shared by all voices).
        const float resonance =
            mode == 12 ? (v % 2 ? 18.0f : 10.0f) : static_cast<float>((v * 7) % 20);
        ModuleMessage m;
        m.setI(3, v).setF(5, 150.0f + 97.0f * static_cast<float>(v)).setF(6, resonance);
        m.setF(7, 0.5f).setI(8, mode).setF(9, static_cast<float>(v % 5 * 3 - 6));
        filter.message(m, 3);
    }
    std::vector<std::vector<float>> out(kMaxVoices);
    for (int b = 0; b < kBlocks; ++b) {
        for (int v = 0; v < kMaxVoices; ++v) {
            const bool sounding = v >= s.first && v < s.first + s.count &&
                                  !(((s.released >> v) & 1) && b >= s.releaseBlock);
            ModuleMessage st;
            st.setI(3, v).setI(4, sounding ? engine::kVoicePlaying : engine::kVoiceIdle);
            filter.message(st, 4);
            for (int i = 0; i < kBlockSize; ++i) {
                const int n = b * kBlockSize + i;
                const float t = static_cast<float>(n);
                audio.data(v)[i] =
                    v % 2 ? noiseAt(n, v) : 0.5f * std::sin(0.013f * static_cast<float>(v + 1) * t);
                // A swept cutoff with a jump every 10 blocks (restarts the resonant low-pass).
                fmAudio.data(v)[i] = 0.3f * std::sin(0.002f * static_cast<float>(v + 2) * t) +
                                     ((b / 10) % 2 ? 0.25f : 0.0f);
                fmBlock.data(v)[i] = 0.1f * std::sin(0.05f * static_cast<float>(b + v));
                rmAudio.data(v)[i] = 0.5f * std::sin(0.004f * static_cast<float>(v + 1) * t);
                rmBlock.data(v)[i] = 0.3f * std::sin(0.07f * static_cast<float>(b + 2 * v));
            }
        }
        filter.process();
        for (int v = 0; v < kMaxVoices; ++v)
            out[static_cast<std::size_t>(v)].insert(out[static_cast<std::size_t>(v)].end(),
                                                    filter.output(v),
                                                    filter.output(v) + kBlockSize);
    }
    return out;
}

TEST(VoiceGroupsTest, AVoiceSoundsTheSameWhateverSoundsBesideIt) {
    // The reference: every voice sounding, 16-byte registers.
    const std::vector<std::vector<float>> all = render({0, kMaxVoices});
    const Sounding cases[] = {
        {0, kMaxVoices, 0, kBlocks, true},
        {0, 1},
        {0, 3},
        {0, 4, 0, kBlocks, true},
        {0, 5},
        {0, 5, 0, kBlocks, true},
        {2, 1},  // alone in the middle of a group
        {2, 1, 0, kBlocks, true},
        {7, 5},  // from a group's last lane across the next group into a third
        {7, 5, 0, kBlocks, true},
        {29, 3}, // the last group's tail
        {29, 3, 0, kBlocks, true},
        // Every other voice goes idle a third of the way in: the rest sound on beside them.
        {0, kMaxVoices, 0xAAAAAAAAu, kBlocks / 3},
        {0, kMaxVoices, 0xAAAAAAAAu, kBlocks / 3, true},
    };
    for (const Sounding& s : cases) {
        const std::vector<std::vector<float>> out = render(s);
        for (int v = s.first; v < s.first + s.count; ++v) {
            const auto k = static_cast<std::size_t>(v);
            ASSERT_EQ(out[k].size(), all[k].size());
            // A released voice sounds like the reference until then, and keeps its last block.
            const bool released = (s.released >> v) & 1;
            const std::size_t until = released ? s.releaseBlock * kBlockSize : out[k].size();
            for (std::size_t n = 0; n < out[k].size(); ++n) {
                const float expected =
                    n < until ? all[k][n] : out[k][until - kBlockSize + n % kBlockSize];
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k][n]),
                          std::bit_cast<std::uint32_t>(expected))
                    << "voice " << v << " sample " << n << " with " << s.count
                    << " voices from " << s.first << (s.wide ? ", wide registers" : "");
            }
        }
    }
    // The voices render something: silence would pass trivially.
    for (int v = 0; v < kMaxVoices; ++v) {
        float peak = 0.0f;
        for (float x : all[static_cast<std::size_t>(v)])
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 1e-3f) << "voice " << v;
    }
}

} // namespace
