// The engine as a boundary of its own: every message code with values that no setting sends
// (not a number, infinities, huge magnitudes) in every word, over a patch that runs every
// module, at the host rates from 8 kHz to 192 kHz. Nothing may crash or trip the sanitizers, the
// output stays finite, and a valid message afterwards leaves nothing behind (no NaN lodged in a
// delay line or a filter's memory).
#include "engine/message_limits.h"
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace engine {
namespace {

using test::makeEngine;
using test::note;
using test::send;

constexpr float kRates[] = {8000.0f,  11025.0f, 16000.0f, 22050.0f,
                            44100.0f, 48000.0f, 96000.0f, 192000.0f};

// Every cable of the patch: most modules in one voice chain, the rest on modulation inputs, the
// host's input through filter 2 into amplifier 2.
constexpr int kCables[][2] = {
    {77, 136},  // key gate -> envelope 1
    {86, 137},  // trigger delay 1 -> envelope 2
    {77, 144},  // key gate -> trigger delay input 1
    {0, 84},    // oscillator 1 saw -> filter 1 audio
    {94, 0},    // LFO 1 sine -> oscillator 1 FM 1
    {95, 150},  // LFO 1 saw -> LFO 1 FM (feedback)
    {104, 80},  // sequencer row 1 -> filter 1 FM 1
    {89, 177},  // noise white B -> sample and hold 1 signal
    {150, 81},  // sample and hold 1 -> filter 1 FM 2
    {5, 169},   // oscillator 2 saw -> follower 1 signal
    {138, 82},  // follower 1 envelope -> filter 1 FM 3
    {50, 83},   // envelope 2 -> filter 1 resonance
    {45, 100},  // filter 1 -> VCA channel 0
    {57, 183},  // VCA channel 0 -> ring modulator audio
    {152, 187}, // ring modulator -> formant audio
    {153, 201}, // formant -> frequency shifter audio
    {154, 132}, // frequency shifter (up) -> amplifier 1 audio
    {99, 134},  // LFO 2 sine -> amplifier 1 AM
    {136, 89},  // input left -> filter 2 audio
    {46, 133},  // filter 2 -> amplifier 2 audio
    {88, 149},  // noise white A -> noise input 1
    {91, 148},  // pink -> noise input 2
    {92, 1},    // noise low-pass -> oscillator 1 FM 2
    {10, 101},  // oscillator 3 saw -> VCA channel 1 (summed into channel 0)
};

// Sets up the patch with loud settings, effects on, and two notes held.
void patch(SynthEngine& e, float rate) {
    test::sendRate(e, rate);
    for (const auto& c : kCables)
        e.connect(c[0], c[1]);
    EngineMessage m;
    send(e, 24, EngineMessage().setI(36, 2));
    send(e, 101, EngineMessage().setI(3, 4));
    send(e, 66, EngineMessage().setF(16, 12.0f));
    send(e, 67, EngineMessage().setF(16, 12.0f));
    send(e, 21, EngineMessage().setI(60, 0).setF(61, 12.0f));
    send(e, 21, EngineMessage().setI(60, 1).setF(61, 12.0f).setI(62, 1));
    send(e, 17, EngineMessage().setI(39, 12).setF(40, 4.0f).setF(41, 20000.0f).setF(42, 1.0f));
    send(e, 18, EngineMessage().setI(39, 4).setF(40, 20.0f).setF(41, 3000.0f).setF(43, 24.0f));
    send(e, 120, EngineMessage().setF(61, 1.0f).setF(93, 5000.0f).setI(4, 1));
    send(e, 130, EngineMessage().setF(61, 0.5f).setF(93, 5000.0f).setI(21, 1));
    for (int f = 0; f < 4; ++f)
        send(
            e, 129,
            EngineMessage().setI(60, f).setF(41, 500.0f * (f + 1)).setF(43, 24.0f).setF(40, 40.0f));
    for (int b = 0; b < 14; ++b)
        for (int code : {64, 65})
            send(e, code, EngineMessage().setI(20, b).setF(57, 24.0f).setF(58, 1.0f).setI(59, 1));
    for (int code : {73, 80})
        send(e, code,
             EngineMessage()
                 .setI(59, 1)
                 .setF(75, 1.0f)
                 .setF(76, 3.0f)
                 .setF(77, 12.0f)
                 .setF(78, 12.0f)
                 .setF(85, 12.0f)
                 .setF(86, 12.0f));
    send(e, 134, EngineMessage().setI(59, 1).setF(86, 12.0f));
    send(e, 135, EngineMessage().setI(59, 1).setF(86, 12.0f));
    send(e, 60, EngineMessage().setF(63, 1.0f).setF(64, 1.0f));
    send(e, 61, EngineMessage().setF(63, 1.0f).setF(64, 1.0f));
    send(e, 136, EngineMessage().setF(26, 1.0f).setF(61, 24.0f));
    note(e, 40, true);
    note(e, 108, true);
}

struct Renderer {
    std::vector<float> in = std::vector<float>(kBlockSize);
    std::vector<float> l = std::vector<float>(kBlockSize), r = std::vector<float>(kBlockSize);
    std::minstd_rand random{7};

    float peak = 0.0f;

    // One block with noise at +12 dBFS on the input; true when every output sample is finite.
    bool block(SynthEngine& e) {
        std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
        for (float& x : in)
            x = noise(random);
        e.feedInput(in.data(), in.data(), kBlockSize);
        int frames = kBlockSize;
        int more = 0;
        e.renderReplacing(l.data(), r.data(), frames, more);
        bool finite = true;
        for (int n = 0; n < frames; ++n) {
            const float a = l[static_cast<std::size_t>(n)];
            const float b = r[static_cast<std::size_t>(n)];
            finite = finite && std::isfinite(a) && std::isfinite(b);
            peak = std::max({peak, std::fabs(a), std::fabs(b)});
        }
        return finite;
    }
};

// The valid form of a code's message: every float word the code reads at its neutral value,
// every other word 0.
EngineMessage validMessage(int code) {
    EngineMessage m;
    for (int w = 0; w < EngineMessage::kWords; ++w)
        if (const WordLimit* l = wordLimit(code, w)) m.setF(w, l->neutral);
    return m;
}

const float kHostile[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          1e30f,
                          -1e30f,
                          8.3e34f};

TEST(EngineBoundary, ExtremeSettingsAtEveryRateKeepTheOutputFinite) {
    for (float rate : kRates) {
        SCOPED_TRACE(rate);
        auto e = makeEngine();
        patch(*e, rate);
        Renderer r;
        for (int b = 0; b < 400; ++b)
            ASSERT_TRUE(r.block(*e)) << "block " << b;
        // Every gain of the chain at its limit multiplies to some 10^7 here: loud, but bounded.
        EXPECT_LT(r.peak, 1e9f);
        e->releaseAll();
    }
}

// Every handled code with hostile values in all words at once, then in each word on its own
// (the words read as integers or not read with one pattern, NaN's): each hostile message, a
// block, the code's valid message, a block.
TEST(EngineBoundary, HostileWordsInEveryCodeLeaveTheOutputFinite) {
    for (int code = code::kFirst; code <= code::kLast; ++code) {
        if (!SynthEngine::handlesCode(code) || code == code::kSampleRate) continue;
        SCOPED_TRACE(::testing::Message() << "code " << code);
        auto e = makeEngine();
        patch(*e, 44100.0f);
        Renderer r;
        for (int b = 0; b < 8; ++b)
            r.block(*e);
        const EngineMessage valid = validMessage(code);
        for (int word = -1; word < EngineMessage::kWords; ++word)
            for (float v : kHostile) {
                // A word the code reads as an integer or not at all: one hostile bit pattern.
                if (word >= 0 && wordLimit(code, word) == nullptr && !std::isnan(v)) continue;
                EngineMessage m = valid;
                for (int w = 0; w < EngineMessage::kWords; ++w)
                    if (w == word || word < 0) m.setF(w, v);
                send(*e, code, m);
                ASSERT_TRUE(r.block(*e)) << "word " << word << " value " << v;
                send(*e, code, valid);
                ASSERT_TRUE(r.block(*e)) << "after word " << word << " value " << v;
            }
        e->releaseAll();
    }
}

// The sample rate has its own rule: a rate that is not finite and above 0 is ignored, and the
// others are held within 8 kHz .. 192 kHz.
TEST(EngineBoundary, HostileRatesKeepTheOutputFinite) {
    auto e = makeEngine();
    patch(*e, 44100.0f);
    Renderer r;
    for (float v : kHostile) {
        test::sendRate(*e, v);
        EXPECT_GE(e->sampleRate(), 8000.0f);
        EXPECT_LE(e->sampleRate(), 192000.0f);
        for (int b = 0; b < 4; ++b)
            ASSERT_TRUE(r.block(*e)) << v;
    }
    e->releaseAll();
}

} // namespace
} // namespace engine
