// The delay each build reports to its host, as a host reads it from the record the entry point
// returns: the effect's output follows its input by exactly initialDelay frames, whatever the
// host's block length and rate and whichever factory effect preset plays; the instrument's notes
// sound without that delay, and it reports none.
#include "presets/factory/factory_banks.h"
#include "tests/plugin/sine_patch.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/vsthost/vst_test_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace weaver_test;
using tw::test::AudioBlock;
using tw::test::VstTestHost;

struct Stereo {
    std::vector<float> left, right;
};

class WeaverLatencyTest : public InstallFixture {
protected:
    // The build loaded into `host` at this rate and block length, resumed.
    AEffect* open(VstTestHost& host, const char* path, float rate, int block) {
        host.answers().sampleRate = static_cast<VstIntPtr>(rate);
        host.answers().blockSize = block;
        if (!host.load(path)) {
            ADD_FAILURE() << host.error();
            return nullptr;
        }
        AEffect* e = host.instantiate();
        if (e == nullptr) return nullptr;
        host.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        host.dispatch(effSetBlockSize, 0, block);
        host.dispatch(effMainsChanged, 0, 1);
        return e;
    }

    // Renders `frames` frames in host blocks of `block`, both input channels given per frame;
    // `events` go with the first block.
    static Stereo render(VstTestHost& host, int frames, int block,
                         const std::function<float(int)>& input,
                         const std::vector<VstMidiEvent>& events = {}) {
        Stereo out;
        AudioBlock b(2, 2, block);
        for (int at = 0; at < frames; at += block) {
            if (at == 0 && !events.empty()) host.sendMidi(events);
            for (int i = 0; i < block; ++i)
                b.in[0][static_cast<std::size_t>(i)] = b.in[1][static_cast<std::size_t>(i)] =
                    input(at + i);
            host.processReplacing(b);
            out.left.insert(out.left.end(), b.out[0].begin(), b.out[0].end());
            out.right.insert(out.right.end(), b.out[1].begin(), b.out[1].end());
        }
        out.left.resize(static_cast<std::size_t>(frames));
        out.right.resize(static_cast<std::size_t>(frames));
        return out;
    }
    static float silence(int) { return 0.0f; }

    // The value a text patch stores for a parameter (NaN when it has none).
    static float storedValue(const std::string& patchFile, const std::string& identifier) {
        std::istringstream lines(slurp(patchFile));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(identifier + " ", 0) == 0) return std::stof(line.substr(identifier.size()));
        return std::numeric_limits<float>::quiet_NaN();
    }

    // The first frame at or after `from` whose sample is not silent, or -1.
    static long firstSound(const std::vector<float>& x, std::size_t from = 0) {
        for (std::size_t k = from; k < x.size(); ++k)
            if (std::fabs(x[k]) > 1e-9f) return static_cast<long>(k);
        return -1;
    }
};

constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f};

TEST_F(WeaverLatencyTest, TheEffectsPassThroughComesExactlyItsReportedDelayLate) {
    for (const float rate : kRates) {
        for (const int block : {1, 32, 64, 441, 512, 4096}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
            VstTestHost host;
            AEffect* e = open(host, TW_PLUGIN_EFFECT, rate, block);
            ASSERT_NE(e, nullptr);
            const int delay = e->initialDelay;
            // The impulse lies inside a host block and an engine block, a tenth of a second in.
            const int impulse = static_cast<int>(rate / 10.0f) + 7;
            const Stereo out = render(host, impulse + delay + 4096, block,
                                      [&](int frame) { return frame == impulse ? 1.0f : 0.0f; });
            std::printf("MEASURE pass %g %d first %ld delay %d\n", rate, block, firstSound(out.left) - impulse, delay);
            for (const auto* channel : {&out.left, &out.right}) {
                // Alone, at 0 dB, at the reported frame.
                ASSERT_EQ(firstSound(*channel), impulse + delay);
                EXPECT_NEAR((*channel)[static_cast<std::size_t>(impulse + delay)], 1.0f, 0.01f);
                EXPECT_EQ(firstSound(*channel, static_cast<std::size_t>(impulse + delay) + 1), -1);
            }
        }
    }
}

// Each preset plays a tone, once with an impulse added: the two outputs are the same sample for
// sample up to the frame at which the impulse comes out, the reported delay after it went in.
TEST_F(WeaverLatencyTest, EveryFactoryEffectPresetAnswersAnImpulseAtTheReportedDelay) {
    std::string error;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    ASSERT_FALSE(banks.empty()) << error;
    std::vector<std::string> added;
    ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, error), 0) << error;
    const auto efx = std::find_if(banks.begin(), banks.end(),
                                  [](const auto& bank) { return bank.name == "Factory_Efx"; });
    ASSERT_NE(efx, banks.end());
    const struct {
        float rate;
        int block;
    } settings[] = {{44100.0f, 1}, {48000.0f, 441}, {96000.0f, 4096}};
    for (std::size_t j = 0; j < efx->subBanks.size(); ++j) {
        for (std::size_t k = 0; k < efx->subBanks[j].presets.size(); ++k) {
            for (const auto& [rate, block] : settings) {
                const std::string& name = efx->subBanks[j].presets[k].name;
                SCOPED_TRACE(testing::Message() << name << ", " << rate << " Hz, blocks of "
                                                << block);
                const int impulse = static_cast<int>(rate / 5.0f) + 7;
                // Its first amplifier's level, which no preset shares with the pass-through.
                const float volume = storedValue(efx->subBanks[j].presets[k].patchFile, "VOLUME_VCA1");
                const auto tone = [&](int frame) {
                    return 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 *
                                                               frame / static_cast<double>(rate)));
                };
                Stereo out[2];
                int delay[2] = {};
                for (int withImpulse = 0; withImpulse < 2; ++withImpulse) {
                    VstTestHost host;
                    AEffect* e = open(host, TW_PLUGIN_EFFECT, rate, block);
                    ASSERT_NE(e, nullptr);
                    // Bank 3 is Factory_Efx (after the initial bank and Factory).
                    const std::vector<VstMidiEvent> choose = {
                        VstTestHost::midi(0xB0, 0, 3),
                        VstTestHost::midi(0xB0, 32, static_cast<unsigned char>(j + 1)),
                        VstTestHost::midi(0xC0, static_cast<unsigned char>(k), 0)};
                    out[withImpulse] = render(
                        host, impulse + 4096, block,
                        [&](int frame) {
                            return tone(frame) + (withImpulse != 0 && frame == impulse ? 0.5f : 0.0f);
                        },
                        choose);
                    EXPECT_FLOAT_EQ(host.getParameter(parameter("VOLUME_VCA1")), volume)
                        << "the preset is not loaded";
                    delay[withImpulse] = e->initialDelay;
                }
                EXPECT_EQ(delay[0], delay[1]);
                long differs = -1;
                for (std::size_t f = 0; f < out[0].left.size() && differs < 0; ++f)
                    if (out[0].left[f] != out[1].left[f] || out[0].right[f] != out[1].right[f])
                        differs = static_cast<long>(f);
                std::printf("MEASURE preset %s %g %d differs %ld\n", name.c_str(), rate, block, differs - impulse);
                EXPECT_EQ(differs, impulse + delay[1]);
            }
        }
    }
}

// A note is delivered at the start of the first engine block that reaches its frame, so notes
// sound from at once to two engine blocks (88 frames) late, as the engine's blocks fall against
// the host's: no delay is common to them all, and the instrument reports none.
TEST_F(WeaverLatencyTest, TheInstrumentsNotesSoundWithinTwoEngineBlocksOfTheirFrameAndItReportsNone) {
    for (const float rate : kRates) {
        for (const int block : {64, 441, 4096}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
            VstTestHost host;
            AEffect* e = open(host, TW_PLUGIN_INSTRUMENT, rate, block);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->initialDelay, 0);
            for (const auto& [identifier, value] : sinePatchSettings())
                host.setParameter(parameter(identifier), value);
            long earliest = 1000, latest = -1000;
            for (int frame = 0; frame < std::min(block, 64); ++frame) {
                SCOPED_TRACE(frame);
                // The note before it released, and silence for a varying count of frames, so
                // that the engine's blocks fall differently against the host's each time.
                host.sendMidi({VstTestHost::midi(0x80, 69, 0)});
                render(host, static_cast<int>(rate / 20.0f) + block * (frame % 5), block, silence);
                const Stereo out = render(host, std::max(block, 256), block, silence,
                                          {VstTestHost::midi(0x90, 69, 100, frame)});
                const long late = firstSound(out.left) - frame;
                if (late < 0) { const Stereo more = render(host, 44100, block, silence); std::printf("NOSOUND %d later %ld\n", frame, firstSound(more.left)); }
                earliest = std::min(earliest, late);
                latest = std::max(latest, late);
            }
            std::printf("MEASURE instrument %g %d late %ld..%ld\n", rate, block, earliest, latest);
            EXPECT_GE(earliest, 0);
            EXPECT_LE(earliest, 1) << "a note at an engine block's start sounds at once";
            EXPECT_LT(latest, 88);
        }
    }
}

} // namespace
