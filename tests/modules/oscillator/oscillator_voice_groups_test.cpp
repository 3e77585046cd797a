// Voices run in groups of four: a voice's output must not depend on which other voices sound
// beside it in its group or elsewhere. Each voice here has its own pitch, width, audio-rate FM
// signal (some none) and (every third voice) a sync master; its outputs are compared bit for bit
// with the same voice sounding alone.
//
// The drift, the random start and the edge jitter draw on sequences the module shares between
// its voices in voice order (by design), so they are kept out: drift depth 0, no random start,
// and either the low range (no jitter; the direct triangle) or pitches from 1500 Hz up (no
// jitter there; the leaky triangle).
#include "oscillator_rig.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <string>

namespace osctest {
namespace {

constexpr int kVoices = engine::kMaxVoices;
constexpr int kBlocks = 30;

struct VoiceRender {
    std::vector<std::uint32_t> bits; // every output sample of the voice, as bit patterns
};

// sounding(v, block): whether voice v is playing in that block.
using Sounding = std::function<bool(int, int)>;

std::vector<VoiceRender> render(bool lowRange, int voiceCount, const Sounding& sounding) {
    Oscillator slave;
    Oscillator master;
    ModuleConfig c;
    c.voices = kVoices;
    c.number = 1;
    EXPECT_EQ(slave.init(c, 2, 44100), 0);
    c.number = 2;
    EXPECT_EQ(master.init(c, 2, 44100), 0);
    for (Oscillator* o : {&slave, &master}) {
        o->message(ModuleMessage().setF(11, 2e-6f).setF(12, 0.0f), 6); // no drift
        o->message(ModuleMessage().setI(9, 0), 4);                     // no random start
        o->message(ModuleMessage().setI(10, lowRange ? 1 : 0), 5);
        o->message(ModuleMessage().setI(0, voiceCount), 11);
    }
    std::vector<std::array<VoicePort*, 5>> ports(kVoices);
    std::vector<Source> fm;
    fm.reserve(kVoices);
    for (int v = 0; v < kVoices; ++v) {
        int slot = 0;
        for (int kind : {Oscillator::kSaw, Oscillator::kPulse, Oscillator::kTriangle,
                         Oscillator::kSine, Oscillator::kSync})
            ports[static_cast<std::size_t>(v)][static_cast<std::size_t>(slot++)] =
                slave.acquireOutput(kind, v);
        fm.emplace_back(0.0f, false);
        // Groups 2 and 5 and the last lane of the others run without FM: one frequency a chunk,
        // in groups of their own and beside voices modulated at audio rate.
        const bool plain = (v / 4) % 3 == 2 || v % 4 == 3;
        if (!plain) slave.connectInput(Oscillator::kFm1, &fm.back().port, v);
        if (v % 3 == 1)
            slave.connectInput(Oscillator::kSyncIn, master.acquireOutput(Oscillator::kSync, v), v);
    }
    std::vector<VoiceRender> out(kVoices);
    for (int b = 0; b < kBlocks; ++b) {
        for (int v = 0; v < kVoices; ++v) {
            // Each voice its own vibrato: rate and depth by voice index.
            Source& s = fm[static_cast<std::size_t>(v)];
            for (int i = -engine::kHistoryLength; i < kBlock; ++i)
                s.port.data[i] = (0.01f + 0.002f * static_cast<float>(v)) *
                                 static_cast<float>(std::sin((0.002 + 0.0003 * v) *
                                                             static_cast<double>(b * kBlock + i)));
            if (v >= voiceCount) continue; // (a message names a voice below the voice count)
            const std::int32_t state = sounding(v, b) ? engine::kVoicePlaying : engine::kVoiceIdle;
            // Low range: 110 Hz up; otherwise from 1900 Hz, so that the vibrato stays above 1500.
            const float f = lowRange ? 110.0f * std::pow(1.17f, static_cast<float>(v))
                                     : 1900.0f * std::pow(1.03f, static_cast<float>(v));
            ModuleMessage m;
            m.setI(1, v)
                .setF(2, f)
                .setF(3, 0.1f + 0.025f * static_cast<float>(v))
                .setI(4, state)
                .setI(8, v % 3 == 1 ? 1 : 0);
            slave.message(m, 3);
            // The master too stays above 1500 Hz out of the low range.
            const float masterF = f * (lowRange ? 0.71f : 0.83f);
            ModuleMessage mm;
            mm.setI(1, v).setF(2, masterF).setF(3, 0.5f).setI(4, state);
            master.message(mm, 3);
        }
        master.process();
        slave.process();
        for (int v = 0; v < kVoices; ++v) {
            std::vector<std::uint32_t>& bits = out[static_cast<std::size_t>(v)].bits;
            for (std::size_t k = 0; k < 4; ++k) {
                const VoicePort* p = ports[static_cast<std::size_t>(v)][k];
                for (int i = 0; i < kBlock; ++i)
                    bits.push_back(std::bit_cast<std::uint32_t>(p->data[i]));
            }
            const std::int64_t* phases = ports[static_cast<std::size_t>(v)][4]->syncPhases;
            for (int i = 0; i < kBlock; ++i) {
                const auto u = static_cast<std::uint64_t>(phases[i]);
                bits.push_back(static_cast<std::uint32_t>(u));
                bits.push_back(static_cast<std::uint32_t>(u >> 32));
            }
        }
    }
    return out;
}

struct GroupCase {
    const char* name;
    int voiceCount;    // the module's voice count
    Sounding sounding; // which voices play in which block
    Sounding checked;  // the voices compared with their solo rendering
};

TEST(VoiceGroupsTest, EachVoiceSoundsTheSameWhateverSoundsBesideIt) {
    const auto first = [](int n) { return [n](int v, int) { return v < n; }; };
    const std::vector<GroupCase> cases = {
        {"1 voice", 1, first(1), first(1)},
        {"3 voices", 3, first(3), first(3)},
        {"4 voices", 4, first(4), first(4)},
        {"5 voices", 5, first(5), first(5)},
        {"32 voices", 32, first(32), first(32)},
        // Neighbours in the same groups released mid-way, or idle while the rest sound.
        {"32 voices, odd ones released at block 12", 32,
         [](int v, int b) { return v % 2 == 0 || b < 12; }, [](int v, int) { return v % 2 == 0; }},
        {"5 voices, 1 to 3 idle, 4 released at block 9", 32,
         [](int v, int b) { return v == 0 || (v == 4 && b < 9); },
         [](int v, int) { return v == 0; }},
        {"voices 2 and 6 alone (a tail lane of groups 0 and 1)", 32,
         [](int v, int) { return v == 2 || v == 6; }, [](int v, int) { return v == 2 || v == 6; }},
    };

    for (const bool lowRange : {true, false}) {
        SCOPED_TRACE(lowRange ? "low range" : "high range");
        // Each voice sounding alone (the module set to all 32 voices).
        std::vector<std::vector<std::uint32_t>> solo(kVoices);
        for (int k = 0; k < kVoices; ++k)
            solo[static_cast<std::size_t>(k)] =
                render(lowRange, 32,
                       [k](int v, int) { return v == k; })[static_cast<std::size_t>(k)]
                    .bits;

        for (const GroupCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::vector<VoiceRender> out = render(lowRange, c.voiceCount, c.sounding);
            for (int k = 0; k < kVoices; ++k) {
                if (!c.checked(k, 0)) continue;
                const std::vector<std::uint32_t>& got = out[static_cast<std::size_t>(k)].bits;
                const std::vector<std::uint32_t>& want = solo[static_cast<std::size_t>(k)];
                ASSERT_EQ(got.size(), want.size());
                std::size_t firstDiff = got.size();
                for (std::size_t n = 0; n < got.size() && firstDiff == got.size(); ++n)
                    if (got[n] != want[n]) firstDiff = n;
                EXPECT_EQ(firstDiff, got.size())
                    << "voice " << k << " differs from its solo output";
            }
        }
    }
}

// In the shared-voice mode with all voices running, the module's own voice-0 output patched into
// its FM or sync input reaches every voice as voice 0's port. Voice 0 runs first, so the voices
// after it read the block it has just written, as they would from a module that ran before
// (voices 1 to 3 share its group). The reference: a second module whose voices read a copy of
// that block, taken after the first module's block.
struct SelfPatch {
    const char* name;
    int outputKind;
    int inputKind;
};

TEST(VoiceGroupsTest, SharedVoicePatchedIntoItselfReachesLaterVoicesAsItsCurrentBlock) {
    constexpr int kCount = 6; // group 0 whole and two voices of group 1
    const SelfPatch cases[] = {
        {"saw into FM 1", Oscillator::kSaw, Oscillator::kFm1},
        {"triangle into FM 3", Oscillator::kTriangle, Oscillator::kFm3},
        {"sync output into sync", Oscillator::kSync, Oscillator::kSyncIn},
    };
    for (const SelfPatch& c : cases) {
        SCOPED_TRACE(c.name);
        Oscillator shared;
        Oscillator reference;
        ModuleConfig config;
        config.voices = kVoices;
        config.number = 1;
        ASSERT_EQ(shared.init(config, 2, 44100), 0);
        ASSERT_EQ(reference.init(config, 2, 44100), 0);
        for (Oscillator* o : {&shared, &reference}) {
            o->message(ModuleMessage().setF(11, 2e-6f).setF(12, 0.0f), 6); // no drift
            o->message(ModuleMessage().setI(9, 0), 4);                     // no random start
            o->message(ModuleMessage().setI(0, kCount), 11);
            o->message(ModuleMessage(), 12); // all voices run
        }
        shared.message(ModuleMessage().setI(7, 1), 9); // shared voice: mono ports

        // What the voices read: the shared module's voice-0 port, and its copy.
        const VoicePort* own = shared.acquireOutput(c.outputKind, 0);
        std::vector<float> data(engine::kBufferLength, 0.0f);
        std::vector<std::int64_t> phases(engine::kBufferLength, Oscillator::kNoPhase);
        VoicePort copy;
        copy.kind = own->kind;
        copy.historyLength = own->historyLength;
        copy.blockLength = kBlock;
        copy.data = data.data() + engine::kHistoryLength;
        if (own->syncPhases != nullptr) copy.syncPhases = phases.data() + engine::kHistoryLength;
        std::vector<std::array<VoicePort*, 2>> shOut(kCount), refOut(kCount);
        for (int v = 0; v < kCount; ++v) {
            shared.connectInput(c.inputKind, own, v);
            if (v > 0) reference.connectInput(c.inputKind, &copy, v);
            const auto i = static_cast<std::size_t>(v);
            shOut[i] = {shared.acquireOutput(Oscillator::kSaw, v),
                        shared.acquireOutput(Oscillator::kPulse, v)};
            refOut[i] = {reference.acquireOutput(Oscillator::kSaw, v),
                         reference.acquireOutput(Oscillator::kPulse, v)};
        }
        std::vector<std::vector<std::uint32_t>> got(kCount), want(kCount);
        for (int b = 0; b < 40; ++b) {
            for (int v = 0; v < kCount; ++v) {
                ModuleMessage m;
                m.setI(1, v)
                    .setF(2, 150.0f * std::pow(1.37f, static_cast<float>(v)))
                    .setF(3, 0.2f + 0.05f * static_cast<float>(v))
                    .setI(4, v == 0 ? engine::kVoicePlaying : engine::kVoiceIdle)
                    .setI(8, 1);
                shared.message(m, 3);
                reference.message(m, 3);
            }
            shared.process();
            const int h = own->historyLength;
            std::copy(own->data - h, own->data + kBlock, copy.data - h);
            if (own->syncPhases != nullptr)
                std::copy(own->syncPhases - h, own->syncPhases + kBlock, copy.syncPhases - h);
            copy.frequency = own->frequency;
            copy.period = own->period;
            reference.process();
            for (int v = 1; v < kCount; ++v)
                for (int k = 0; k < 2; ++k) {
                    const auto i = static_cast<std::size_t>(v);
                    for (int n = 0; n < kBlock; ++n) {
                        got[i].push_back(std::bit_cast<std::uint32_t>(shOut[i][k]->data[n]));
                        want[i].push_back(std::bit_cast<std::uint32_t>(refOut[i][k]->data[n]));
                    }
                }
        }
        for (int v = 1; v < kCount; ++v)
            EXPECT_TRUE(got[static_cast<std::size_t>(v)] == want[static_cast<std::size_t>(v)])
                << "voice " << v << " did not read voice 0's current block";
    }
}

} // namespace
} // namespace osctest
