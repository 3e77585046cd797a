// Voices end to end with the amplifier envelopes: stealing and reuse of released voices, the
// voice state each block derives, which voices the voice pass lists, aftertouch, and voices
// stopped by a lowered polyphony. Skipped while the envelope generator renders nothing.
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <set>
#include <vector>

namespace engine {
namespace {

using test::makeEngine;
using test::renderOneBlock;
using Sys = SystemSourceType;

void send(SynthEngine& e, int code, const EngineMessage& m) {
    e.message(m, code);
    e.applyPending();
}
void note(SynthEngine& e, int key, bool on) {
    EngineMessage m;
    m.setI(4, on ? 3 : 0).setI(5, key).setI(6, 100);
    send(e, code::kNoteEvent, m);
}
void blocks(SynthEngine& e, int n) {
    for (int b = 0; b < n; ++b)
        renderOneBlock(e);
}
bool ended(int stage) {
    return stage == 'H' || stage == 'I';
}
// Neither held nor rising: released, finished or idle.
bool letGo(int stage) {
    return stage == 'F' || ended(stage);
}

// Key gate -> envelope 1, amplifier 1 in use; envelope 1 rises at once, sustains at full level
// and releases over releaseMs.
std::unique_ptr<SynthEngine> voicedEngine(int voices, float releaseMs) {
    auto e = makeEngine();
    test::sendRate(*e, 44100.0f);
    e->connect(77, 136);
    e->connect(88, 132);
    e->applyPending();
    EngineMessage env;
    env.setF(7, 0.5f).setF(8, 1.0f).setF(9, 1.0f).setF(10, releaseMs);
    env.setF(13, 1.0f).setF(14, 1.0f).setI(18, 0).setI(19, 0).setI(4, 0);
    send(*e, 2, env);
    EngineMessage count;
    count.setI(3, voices);
    send(*e, code::kVoiceCount, count);
    return e;
}

// True when the envelope generator follows its gate (not a stand-in).
bool envelopesRespond() {
    auto e = voicedEngine(4, 10.0f);
    note(*e, 60, true);
    blocks(*e, 2);
    return !ended(e->envelope(0).stageOf(0));
}

#define REQUIRE_ENVELOPES()                                                                        \
    if (!envelopesRespond()) GTEST_SKIP() << "the envelope generator does not follow its gate yet"

TEST(Voices, StealTheOldestAndReuseReleasedVoices) {
    REQUIRE_ENVELOPES();
    auto e = voicedEngine(4, 5000.0f);
    const auto& k = e->keyboard();
    for (int key : {60, 62, 64, 65}) {
        note(*e, key, true);
        blocks(*e, 3);
    }
    for (int v = 0; v < 4; ++v)
        ASSERT_EQ(k.voiceState[static_cast<std::size_t>(v)], kVoicePlaying) << v;
    // Every voice held: the one triggered longest ago, retriggered.
    note(*e, 67, true);
    EXPECT_EQ(k.key[0], 67);
    EXPECT_EQ(e->systemPort(Sys::KeyGate, 0)->gate->retrigger, 1);
    blocks(*e, 2);

    note(*e, 62, false); // voice 1 releases first
    blocks(*e, 5);
    note(*e, 64, false); // then voice 2
    blocks(*e, 2);
    ASSERT_EQ(e->envelope(0).stageOf(1), 'F');
    ASSERT_EQ(e->envelope(0).stageOf(2), 'F');
    note(*e, 64, true); // its own released voice, though voice 1 released longer ago
    EXPECT_EQ(k.key[2], 64);
    EXPECT_EQ(k.key[1], 62);
    note(*e, 70, true); // the most released voice
    EXPECT_EQ(k.key[1], 70);
}

TEST(Voices, StateAftertouchAndTheListedVoices) {
    REQUIRE_ENVELOPES();
    auto e = voicedEngine(8, 10.0f);
    e->connect(85, 80); // aftertouch -> filter 1 FM 1
    e->connect(0, 84);  // oscillator 1 -> filter 1: oscillator 1 runs
    e->applyPending();
    const auto& k = e->keyboard();
    note(*e, 60, true);
    note(*e, 64, true);
    blocks(*e, 1);
    EXPECT_EQ(k.voiceState[0], kVoicePlaying);
    EXPECT_EQ(k.voiceState[1], kVoicePlaying);
    EXPECT_EQ(k.voiceState[2], kVoiceIdle);

    EngineMessage touch;
    touch.setI(5, 64).setF(55, 1.0f);
    send(*e, code::kAftertouch, touch);
    touch.setI(5, 70); // no voice plays it
    send(*e, code::kAftertouch, touch);
    blocks(*e, 1);
    const float c = e->perVoiceCoefficient();
    EXPECT_FLOAT_EQ(k.aftertouch[1], c);
    EXPECT_FLOAT_EQ(k.aftertouch[0], 0.0f);
    EXPECT_FLOAT_EQ(k.aftertouchTarget[2], 0.0f);
    const VoicePort* port = e->systemPort(Sys::Aftertouch, 1);
    EXPECT_FLOAT_EQ(port->data[0], c);
    EXPECT_FLOAT_EQ(port->data[kBlockSize - 1], c);

    // Only playing voices get pitch messages; a voice that stops is listed once more, idle.
    auto pitchedVoices = [&] {
        std::vector<ModuleMessageTrace::Entry> storage(1024);
        ModuleMessageTrace trace{storage.data(), static_cast<int>(storage.size()), 0};
        e->setModuleMessageTrace(&trace);
        renderOneBlock(*e);
        e->setModuleMessageTrace(nullptr);
        std::vector<std::pair<int, int>> voices; // voice, state
        for (int n = 0; n < trace.count; ++n) {
            const auto& t = storage[static_cast<std::size_t>(n)];
            if (t.cls == ModuleClass::Oscillator && t.member == 0 && t.code == 3)
                voices.emplace_back(t.record.i(1), t.record.i(4));
        }
        return voices;
    };
    EXPECT_EQ(pitchedVoices(), (std::vector<std::pair<int, int>>{{0, 16}, {1, 16}}));
    note(*e, 64, false);
    std::vector<std::pair<int, int>> last;
    for (int b = 0; b < 200 && k.voiceState[1] == kVoicePlaying; ++b)
        last = pitchedVoices();
    ASSERT_EQ(k.voiceState[1], kVoiceIdle);
    EXPECT_EQ(last, (std::vector<std::pair<int, int>>{{0, 16}, {1, 18}}));
    EXPECT_FLOAT_EQ(k.aftertouch[1], 0.0f);
    EXPECT_FLOAT_EQ(k.aftertouchTarget[1], 0.0f);
    EXPECT_TRUE(ended(e->envelope(0).stageOf(1)));
    EXPECT_EQ(pitchedVoices(), (std::vector<std::pair<int, int>>{{0, 16}}));
}

TEST(Voices, ALoweredPolyphonyStopsTheVoicesAboveIt) {
    REQUIRE_ENVELOPES();
    auto e = voicedEngine(8, 5000.0f);
    for (int key = 60; key < 68; ++key)
        note(*e, key, true);
    blocks(*e, 2);
    EngineMessage count;
    count.setI(3, 3);
    send(*e, code::kVoiceCount, count);
    blocks(*e, 2);
    const auto& k = e->keyboard();
    for (int v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(letGo(e->envelope(0).stageOf(v)), v >= 3);
        EXPECT_EQ(e->systemPort(Sys::KeyGate, v)->gate->gate, v < 3 ? 1 : 0);
        EXPECT_EQ(k.voiceState[static_cast<std::size_t>(v)], v < 3 ? kVoicePlaying : kVoiceIdle);
    }
    // Raising it again does not revive them.
    count.setI(3, 8);
    send(*e, code::kVoiceCount, count);
    blocks(*e, 2);
    for (int v = 3; v < 8; ++v)
        EXPECT_TRUE(letGo(e->envelope(0).stageOf(v))) << v;
}

// Oscillator 1 (following the keyboard through follow 1) into amplifier 1 at 0 dB.
std::unique_ptr<SynthEngine> soundingEngine(int voices) {
    auto e = voicedEngine(voices, 20.0f);
    e->disconnect(132);
    e->connect(0, 132);
    e->applyPending();
    EngineMessage m;
    m.setI(20, 0).setI(21, 3).setI(22, 1).setI(24, 1).setF(25, 0.25f).setF(26, 1.0f);
    m.setI(27, 0).setF(28, 0.5f).setF(29, 0.5f).setI(31, 0);
    send(*e, 16, m);
    m = EngineMessage{};
    m.setI(44, 0).setI(45, 60).setF(46, 1.0f).setI(47, 64).setI(48, 64).setI(49, 1).setI(50, 1);
    send(*e, 27, m);
    m = EngineMessage{};
    m.setF(16, 0.0f).setI(62, 0);
    send(*e, 66, m);
    return e;
}

std::vector<float> renderLeft(SynthEngine& e, int n) {
    std::vector<float> left(static_cast<std::size_t>(n * kBlockSize));
    for (int b = 0; b < n; ++b)
        renderOneBlock(e, left.data() + b * kBlockSize);
    return left;
}

TEST(Voices, AHeldNoteSoundsAtItsPitchAndEndsInExactSilence) {
    REQUIRE_ENVELOPES();
    auto e = soundingEngine(4);
    note(*e, 69, true);
    renderLeft(*e, 20);
    const std::vector<float> held = renderLeft(*e, 200);
    double energy = 0.0;
    int rising = 0;
    double first = -1.0, last = -1.0;
    for (std::size_t i = 1; i < held.size(); ++i) {
        energy += static_cast<double>(held[i]) * held[i];
        if (held[i - 1] < 0.0f && held[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + held[i - 1] / (held[i - 1] - held[i]);
            if (first < 0.0) first = at;
            last = at;
            ++rising;
        }
    }
    ASSERT_GT(energy / static_cast<double>(held.size()), 1e-4) << "the note is heard";
    EXPECT_NEAR((rising - 1) * 44100.0 / (last - first), 440.0 * e->detune(0), 1.0);

    note(*e, 69, false);
    renderLeft(*e, 300); // a 20 ms release falls below 1e-4 within 200 ms; then the voice idles
    EXPECT_EQ(e->keyboard().voiceState[0], kVoiceIdle);
    const std::vector<float> after = renderLeft(*e, 10);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return x == 0.0f; }));
}

TEST(Voices, OnlyVoicesBelowThePolyphonyReachTheBus) {
    REQUIRE_ENVELOPES();
    auto e = soundingEngine(4);
    note(*e, 60, true);
    note(*e, 64, true); // voice 1
    note(*e, 60, false);
    renderLeft(*e, 300); // voice 0 ends; voice 1 sounds on
    ASSERT_EQ(e->keyboard().voiceState[0], kVoiceIdle);
    ASSERT_EQ(e->keyboard().voiceState[1], kVoicePlaying);
    const std::vector<float> before = renderLeft(*e, 2);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](float x) { return x != 0.0f; }));
    EngineMessage count;
    count.setI(3, 1);
    send(*e, code::kVoiceCount, count);
    const std::vector<float> after = renderLeft(*e, 3);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return x == 0.0f; }));
}

} // namespace
} // namespace engine
