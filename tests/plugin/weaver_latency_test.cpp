// The delay each build reports to its host, as a host reads it from the record the entry point
// returns: the effect's output follows its input by exactly initialDelay frames, whatever the
// host's block length and rate, with each factory effect preset too (where the whole signal passes
// a multimode filter, the filter's own lookahead comes on top); the instrument's notes sound
// without that delay, and it reports none.
#include "engine/modules/multimode_filter.h"
#include "presets/factory/factory_banks.h"
#include "tests/plugin/sine_patch.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/vsthost/vst_test_host.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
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
            if (line.rfind(identifier + " ", 0) == 0)
                return std::stof(line.substr(identifier.size()));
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
            for (const auto* channel : {&out.left, &out.right}) {
                // Silence until the reported frame, which holds the impulse: the loudest sample.
                ASSERT_EQ(firstSound(*channel), impulse + delay);
                const auto loudest =
                    std::max_element(channel->begin(), channel->end(),
                                     [](float a, float b) { return std::fabs(a) < std::fabs(b); });
                EXPECT_EQ(loudest - channel->begin(), impulse + delay);
            }
        }
    }
}

// Each preset hears an impulse: silence until the frame at which it comes out, the reported delay
// after it went in.
TEST_F(WeaverLatencyTest, EveryFactoryEffectPresetAnswersAnImpulseAtTheReportedDelay) {
    std::string error;
    const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    ASSERT_FALSE(banks.empty()) << error;
    std::vector<std::string> added;
    ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, error), 0) << error;
    const auto efx = std::find_if(banks.begin(), banks.end(),
                                  [](const auto& bank) { return bank.name == "Factory_Efx"; });
    ASSERT_NE(efx, banks.end());
    // Auto_Wah's whole signal goes through its multimode filters, which delay it by their fixed
    // lookahead on top of the engine's delay; the others' first answer comes without a filter.
    const std::map<std::string, int> ownDelay = {{"Auto_Wah", engine::MultimodeFilter::kLookahead}};
    const struct {
        float rate;
        int block;
    } settings[] = {{44100.0f, 1}, {48000.0f, 441}, {96000.0f, 4096}};
    for (std::size_t j = 0; j < efx->subBanks.size(); ++j) {
        for (std::size_t k = 0; k < efx->subBanks[j].presets.size(); ++k) {
            for (const auto& [rate, block] : settings) {
                const std::string& name = efx->subBanks[j].presets[k].name;
                SCOPED_TRACE(testing::Message()
                             << name << ", " << rate << " Hz, blocks of " << block);
                VstTestHost host;
                AEffect* e = open(host, TW_PLUGIN_EFFECT, rate, block);
                ASSERT_NE(e, nullptr);
                const int delay = e->initialDelay;
                // Bank 3 is Factory_Efx (after the initial bank and Factory).
                const std::vector<VstMidiEvent> choose = {
                    VstTestHost::midi(0xB0, 0, 3),
                    VstTestHost::midi(0xB0, 32, static_cast<unsigned char>(j + 1)),
                    VstTestHost::midi(0xC0, static_cast<unsigned char>(k), 0)};
                const int impulse = static_cast<int>(rate / 10.0f) + 7;
                const Stereo out = render(
                    host, impulse + 512, block,
                    [&](int frame) { return frame == impulse ? 1.0f : 0.0f; }, choose);
                // Its first amplifier's level, which no preset shares with the pass-through.
                EXPECT_FLOAT_EQ(host.getParameter(parameter("VOLUME_VCA1")),
                                storedValue(efx->subBanks[j].presets[k].patchFile, "VOLUME_VCA1"))
                    << "the preset is not loaded";
                const auto own = ownDelay.find(name);
                EXPECT_EQ(std::min(firstSound(out.left), firstSound(out.right)),
                          impulse + delay + (own != ownDelay.end() ? own->second : 0));
            }
        }
    }
}

// A note is delivered at the start of the first engine block that reaches its frame, so notes
// sound from at once to two engine blocks (88 frames) late, as the engine's blocks fall against
// the host's: no delay is common to them all, and the instrument reports none.
TEST_F(WeaverLatencyTest,
       TheInstrumentsNotesSoundWithinTwoEngineBlocksOfTheirFrameAndItReportsNone) {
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
            for (int frame = 0; frame < std::min(block, 64); frame += 3) {
                SCOPED_TRACE(frame);
                // The note before it released and died away, then silence for a varying count
                // of frames, so that the engine's blocks fall differently against the host's.
                host.sendMidi({VstTestHost::midi(0x80, 69, 0)});
                for (int waited = 0; firstSound(render(host, 4096, block, silence).left) >= 0;
                     waited += 4096)
                    ASSERT_LT(waited, static_cast<int>(rate)) << "the released note still sounds";
                render(host, block * (frame % 4), block, silence);
                const Stereo out = render(host, std::max(block, 256), block, silence,
                                          {VstTestHost::midi(0x90, 69, 100, frame)});
                const long late = firstSound(out.left) - frame;
                earliest = std::min(earliest, late);
                latest = std::max(latest, late);
            }
            EXPECT_GE(earliest, 0);
            EXPECT_LT(earliest, 44) << "every note comes late by the same delay";
            EXPECT_LT(latest, 88);
        }
    }
}

} // namespace
