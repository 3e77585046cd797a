/*
 * Renders known signals through a VcaBank and compares the output with gain formulas, sums of
 * channels, a separate saturator or a second bank. A Rig owns the bank together with the input
 * buffers and ports linked to it. A test normally acquires the outputs it wants to read, sets
 * voices playing, sends its settings as messages and then renders, which fills the listed inputs
 * before each process call. The rig's sample counter runs on between render calls, so a sine stays
 * continuous across them.
 */
#include "engine/dsp/saturator.h"
#include "engine/modules/vca_bank.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using engine::kBlockSize;
using engine::kBufferLength;
using engine::kHistoryLength;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::VcaBank;
using engine::VoicePort;

constexpr int kChannels = VcaBank::kChannels;
using Buffer = std::array<float, kBufferLength>;
// Input of (channel, voice, sample index counted from the first rendered block).
using Input = std::function<float(int, int, int)>;

// A bank whose every channel and voice has a signal source (audio rate unless told) and a CV
// source of the rig's own, not yet linked; outputs are acquired per channel on request.
class Rig {
public:
    // The voice argument limits only the bank; buffers and ports exist for kMaxVoices, so tests
    // can also feed voices above the count. The check is non-fatal because a fatal assertion
    // cannot be used in a constructor.
    explicit Rig(int voices = kMaxVoices) {
        ModuleConfig c;
        c.voices = voices;
        EXPECT_EQ(bank.init(c, VcaBank::kCodeInit, 44100), 0);
        for (int ch = 0; ch < kChannels; ++ch)
            for (int v = 0; v < kMaxVoices; ++v) {
                setPort(sigPort(ch, v), sig(ch, v), 0);
                setPort(cvPort(ch, v), cv(ch, v), 1);
                bank.connectInput(ch, &sigPort(ch, v), v);
            }
    }
    // The data pointer is set past the history, so valid indices run from -kHistoryLength to
    // kBlockSize - 1. It points into the rig's vectors, which must not be resized afterwards.
    static void setPort(VoicePort& p, Buffer& b, int controlRate) {
        p.data = b.data() + kHistoryLength;
        p.historyLength = kHistoryLength;
        p.blockLength = kBlockSize;
        p.controlRate = controlRate;
    }

    // Channel and voice share one flat index, c * kMaxVoices + v, with no range check. Limits are
    // tested by calling the bank directly.
    Buffer& sig(int c, int v) { return sig_[static_cast<std::size_t>(c * kMaxVoices + v)]; }
    Buffer& cv(int c, int v) { return cv_[static_cast<std::size_t>(c * kMaxVoices + v)]; }
    VoicePort& sigPort(int c, int v) {
        return sigPorts_[static_cast<std::size_t>(c * kMaxVoices + v)];
    }
    VoicePort& cvPort(int c, int v) {
        return cvPorts_[static_cast<std::size_t>(c * kMaxVoices + v)];
    }

    // Each call adds one use per voice, so acquiring a channel twice needs two calls of
    // releaseAll.
    void acquire(int c) {
        for (int v = 0; v < kMaxVoices; ++v)
            outs_[static_cast<std::size_t>(c * kMaxVoices + v)] = bank.acquireOutput(c, v);
    }
    void acquireAll() {
        for (int c = 0; c < kChannels; ++c)
            acquire(c);
    }
    // The stored output pointers are kept, which lets tests look at a channel's buffer after it is
    // released.
    void releaseAll(int c) {
        for (int v = 0; v < kMaxVoices; ++v)
            bank.releaseOutput(c, v);
    }
    const float* out(int c, int v) const {
        return outs_[static_cast<std::size_t>(c * kMaxVoices + v)]->data;
    }
    // Valid only for a channel that has been acquired; before that the stored pointer is null.
    const VoicePort& port(int c, int v) const {
        return *outs_[static_cast<std::size_t>(c * kMaxVoices + v)];
    }

    void send(int code, ModuleMessage m = {}) { bank.message(m, code); }
    // Every call sends all four fields, so leaving out the last two arguments also sends inversion
    // and saturation as off.
    void gain(int c, float db, int invert = 0, int saturation = 0) {
        send(VcaBank::kCodeGain,
             ModuleMessage{}.setI(4, c).setF(6, db).setI(9, invert).setI(10, saturation));
    }
    void amount(int c, float a) {
        send(VcaBank::kCodeCvAmount, ModuleMessage{}.setI(4, c).setF(6, a));
    }
    void link(int c, int on) { send(VcaBank::kCodeLink, ModuleMessage{}.setI(4, c).setI(8, on)); }
    void state(int v, int s) {
        send(VcaBank::kCodeVoiceState, ModuleMessage{}.setI(3, v).setI(5, s));
    }
    // A voice left idle outputs zeros unless the bank is told to process all voices, so most tests
    // need this before rendering.
    void playAll() {
        for (int v = 0; v < kMaxVoices; ++v)
            state(v, engine::kVoicePlaying);
    }
    void linkCv(int c, int v, int controlRate) {
        cvPort(c, v).controlRate = controlRate;
        bank.connectCvInput(c, &cvPort(c, v), v);
    }
    // Renders blocks with the signal inputs of the listed channels and voices set by `in`.
    void render(int blocks, const Input& in, std::initializer_list<int> channels,
                std::initializer_list<int> voices) {
        // Inputs of channels and voices not listed keep what they held before, which is zero at
        // the start. The history part of the input buffers is not written.
        for (int b = 0; b < blocks; ++b) {
            for (int c : channels)
                for (int v : voices)
                    for (int i = 0; i < kBlockSize; ++i)
                        sig(c, v)[static_cast<std::size_t>(kHistoryLength + i)] = in(c, v, n_ + i);
            bank.process();
            n_ += kBlockSize;
        }
    }

    VcaBank bank;

private:
    std::vector<Buffer> sig_ = std::vector<Buffer>(kChannels * kMaxVoices, Buffer{});
    std::vector<Buffer> cv_ = std::vector<Buffer>(kChannels * kMaxVoices, Buffer{});
    std::vector<VoicePort> sigPorts_ = std::vector<VoicePort>(kChannels * kMaxVoices);
    std::vector<VoicePort> cvPorts_ = std::vector<VoicePort>(kChannels * kMaxVoices);
    std::vector<VoicePort*> outs_ = std::vector<VoicePort*>(kChannels * kMaxVoices, nullptr);
    int n_ = 0;
};

// The frequency is detuned by channel and voice so that a mixed-up route changes the samples. At
// 250 Hz, channel 2 and voice 6 give 250 x 1.20 = 300 Hz.
Input sine(double freq, double amp) {
    return [freq, amp](int c, int v, int n) {
        return static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq *
                                                 (1.0 + 0.07 * c + 0.01 * v) * n / 44100.0));
    };
}

Input constant(float x) {
    return [x](int, int, int) { return x; };
}

// The history in front of the block is checked too, so a buffer counts as cleared only if no old
// samples remain there. The pointer must have kHistoryLength samples before it.
bool allZero(const float* data) {
    return std::all_of(data - kHistoryLength, data + kBlockSize, [](float x) { return x == 0.0f; });
}

TEST(VcaBank, GainInDecibelsAndInversion) {
    struct Case {
        float db;
        int invert;
        float factor;
    };
    // The factor is 10^(dB / 20), negated when inverted: 20 dB inverted gives -10.
    const Case cases[] = {{0.0f, 1, -1.0f},   {0.0f, 0, 1.0f},     {-20.0f, 0, 0.1f},
                          {20.0f, 1, -10.0f}, {-6.0206f, 0, 0.5f}, {-200.0f, 1, -1e-10f}};
    for (const Case& c : cases) {
        Rig rig;
        rig.acquire(4);
        rig.playAll();
        rig.gain(4, c.db, c.invert);
        // Forty blocks let the gain glide settle before the last block is compared. Voices 0 and 9
        // get different frequencies, so each must match its own input.
        rig.render(40, sine(300.0, 0.5), {4}, {0, 9});
        for (int v : {0, 9})
            for (int i = 0; i < kBlockSize; ++i) {
                const float in = rig.sig(4, v)[static_cast<std::size_t>(kHistoryLength + i)];
                ASSERT_NEAR(rig.out(4, v)[i], c.factor * in, 1e-6f * std::fabs(c.factor) + 1e-9f)
                    << c.db << " dB invert " << c.invert;
            }
    }
}

// Steady-state factor of the CV path: 10^(2 A cv) on channels 0..11, (0.5 A cv + 0.5) on 12..15,
// A = 4 x the amount word; limited so that the gain stays finite.
TEST(VcaBank, CvResponse) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int channel;
        float amountWord;
        float cv;
        double factor;
    };
    // Channel 7 with word 0.125 has A = 0.5, so a CV of 1 gives 10^1 = 10. Channel 15 with word
    // 0.5 has A = 2, which gives 0.5 x 2 + 0.5 = 1.5. The exponential channels end at 1e8 and
    // 1e-8, and NaN lands on the lower limit. On channel 12, infinity gives 1e8 and NaN gives 0.
    const Case cases[] = {
        {0, 0.25f, 1.0f, 100.0},  {0, 0.25f, -1.0f, 0.01}, {7, 0.125f, 1.0f, 10.0},
        {11, 0.25f, 0.0f, 1.0},   {3, -0.25f, 0.5f, 0.1},  {12, 0.25f, -1.0f, 0.0},
        {13, 0.25f, 0.0f, 0.5},   {14, 0.25f, 1.0f, 1.0},  {15, 0.5f, 1.0f, 1.5},
        {15, 0.25f, -3.0f, -1.0}, {2, 0.25f, 1e30f, 1e8},  {2, 0.25f, -inf, 1e-8},
        {2, 0.25f, nan, 1e-8},    {12, 0.25f, inf, 1e8},   {12, 0.25f, nan, 0.0},
    };
    // A constant CV must settle to the same factor whether it is read once per block or per
    // sample.
    for (int controlRate : {1, 0}) {
        for (const Case& c : cases) {
            Rig rig;
            rig.acquire(c.channel);
            rig.playAll();
            rig.amount(c.channel, c.amountWord);
            rig.cv(c.channel, 0).fill(c.cv);
            rig.linkCv(c.channel, 0, controlRate);
            // The running gain may have to climb from 1 to 1e8, and the amount glides too, so the
            // run is long enough for both to settle within the relative tolerance.
            rig.render(200, sine(200.0, 0.5), {c.channel}, {0});
            const float* out = rig.out(c.channel, 0);
            const float* in = rig.sigPort(c.channel, 0).data;
            for (int i = 0; i < kBlockSize; ++i) {
                ASSERT_TRUE(std::isfinite(out[i]));
                ASSERT_NEAR(out[i], c.factor * in[i], 1e-4 * std::fabs(c.factor * in[i]) + 1e-7)
                    << "channel " << c.channel << " cv " << c.cv << " control rate " << controlRate;
            }
        }
    }
}

// The running gain glides per sample by k = 1 - exp(-1 / (0.3 ms x rate)): toward a new gain,
// toward a control-rate CV target read once per block, or toward each sample's audio-rate target.
TEST(VcaBank, GainGlidesPerSample) {
    // The time constant is 13.23 samples at 44100 Hz, so k is about 0.0728 and each sample keeps
    // about 0.927 of the remaining distance.
    const double k = 1.0 - std::exp(-1.0 / (0.0003 * 44100.0));
    struct Case {
        const char* name;
        int cvLink; // -1 none, 1 control rate, 0 audio rate
        float db;
        std::function<double(int)> ratio; // expected out / in at sample i of the block
    };
    const int half = kBlockSize / 2;
    // The exponent is i + 1 because the first sample already takes one step. From 1 toward 0.1 it
    // is 0.1 + 0.9 x 0.927, about 0.934; from 1 toward 100 it is about 8.2.
    const Case cases[] = {
        {"gain 0 dB -> -20 dB", -1, -20.0f,
         [&](int i) { return 0.1 + 0.9 * std::pow(1.0 - k, i + 1); }},
        {"control-rate cv 0 -> 1 (first sample only counts)", 1, 0.0f,
         [&](int i) { return 100.0 - 99.0 * std::pow(1.0 - k, i + 1); }},
        {"audio-rate cv 0 -> 1 at mid-block", 0, 0.0f,
         [&](int i) { return i < half ? 1.0 : 100.0 - 99.0 * std::pow(1.0 - k, i - half + 1); }},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.acquire(1);
        rig.playAll();
        // Word 0.25 means A = 1, the value the bank has after init, so the amount itself does not
        // glide and only the gain's own glide is measured.
        rig.amount(1, 0.25f);
        if (c.cvLink >= 0) rig.linkCv(1, 0, c.cvLink);
        rig.render(10, constant(0.5f), {1}, {0});
        // The gain and CV change between two renders, so the glide starts exactly at sample 0 of
        // the block that is compared.
        rig.gain(1, c.db);
        // For the control-rate case only the first sample is 1 and the rest are 0. The output can
        // follow the expected curve only if the target is taken from that first sample and held
        // for the block.
        for (int i = 0; i < kBlockSize; ++i)
            rig.cv(1, 0)[static_cast<std::size_t>(kHistoryLength + i)] =
                c.cvLink == 1 ? (i == 0 ? 1.0f : 0.0f) : (i < half ? 0.0f : 1.0f);
        rig.render(1, constant(0.5f), {1}, {0});
        for (int i = 0; i < kBlockSize; ++i)
            EXPECT_NEAR(rig.out(1, 0)[i] / 0.5, c.ratio(i), 2e-5 * c.ratio(i))
                << c.name << " " << i;
    }
    // The CV amount glides once per block (0.3 ms) toward 4 x the amount word.
    Rig rig;
    rig.acquire(0);
    rig.amount(0, 0.5f);
    // The amount starts at 1 and heads for 4 x 0.5 = 2, so the distance left after n blocks is (1
    // - kBlock)^n. No voice is playing, which shows that the amount moves regardless of voices.
    const double kBlock = 1.0 - std::exp(-kBlockSize / (0.0003 * 44100.0));
    rig.bank.process();
    EXPECT_NEAR(rig.bank.cvAmount(0), 2.0 - std::pow(1.0 - kBlock, 1), 1e-6);
    rig.bank.process();
    EXPECT_NEAR(rig.bank.cvAmount(0), 2.0 - std::pow(1.0 - kBlock, 2), 1e-6);
}

// Linked channels add into the first unlinked channel below; every output keeps its own signal
// otherwise.
TEST(VcaBank, LinksSumIntoTheFirstUnlinkedChannel) {
    struct Case {
        const char* name;
        std::vector<int> linked;
    };
    // In the case with two runs, channels 5 to 7 add into 4 and channels 13 to 15 into 12. In the
    // last case the link on channel 0 has no effect and channel 2 adds into 1.
    const Case cases[] = {
        {"1..3", {1, 2, 3}},
        {"odd channels", {1, 3, 5, 7, 9, 11, 13, 15}},
        {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"two runs", {5, 6, 7, 13, 14, 15}},
        {"channel 0 never links", {0, 2}},
    };
    for (const Case& cs : cases) {
        Rig rig;
        rig.acquireAll();
        std::array<bool, kChannels> linked{};
        for (int c : cs.linked) {
            rig.link(c, 1);
            // The message is sent for channel 0 as well, but the expectation leaves it unlinked
            // because no channel lies below it.
            if (c > 0) linked[static_cast<std::size_t>(c)] = true;
        }
        // Each channel gets its own level, and every third one is inverted, so a signal added to
        // the wrong head or added twice changes the sum.
        for (int c = 0; c < kChannels; ++c)
            rig.gain(c, -1.0f * c, c % 3 == 0 ? 1 : 0);
        rig.playAll();
        // Voice 6 is fed like the others but set idle after playAll, so the zeros checked at the
        // end come from its state and not from silent input.
        rig.state(6, engine::kVoiceIdle);
        const auto in = sine(250.0, 0.3);
        std::initializer_list<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        rig.render(20, in, all, {0, 6, 31});
        for (int v : {0, 31}) {
            std::array<std::vector<float>, kChannels> own;
            for (int c = 0; c < kChannels; ++c) {
                const float g =
                    static_cast<float>(std::pow(10.0, -0.05 * c)) * (c % 3 == 0 ? -1.0f : 1.0f);
                for (int i = 0; i < kBlockSize; ++i)
                    own[static_cast<std::size_t>(c)].push_back(g * rig.sigPort(c, v).data[i]);
            }
            std::array<std::vector<float>, kChannels> expected = own;
            // The walk goes upward and remembers the last unlinked channel. A linked channel adds
            // its own signal to that head, while its own expected output stays unsummed.
            int head = 0;
            for (int c = 1; c < kChannels; ++c) {
                if (!linked[static_cast<std::size_t>(c)]) {
                    head = c;
                    continue;
                }
                for (int i = 0; i < kBlockSize; ++i)
                    expected[static_cast<std::size_t>(head)][static_cast<std::size_t>(i)] +=
                        own[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
            }
            for (int c = 0; c < kChannels; ++c)
                for (int i = 0; i < kBlockSize; ++i)
                    ASSERT_NEAR(rig.out(c, v)[i],
                                expected[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)],
                                2e-6f)
                        << cs.name << " channel " << c << " voice " << v;
        }
        for (int c = 0; c < kChannels; ++c)
            EXPECT_TRUE(allZero(rig.out(c, 6))) << cs.name << " idle voice, channel " << c;
    }
}

// A linked channel runs when it is in use or a channel below it in its chain is. A sum whose
// head is not in use lands there all the same, and is cleared every block.
TEST(VcaBank, ChainsRunFromTheirUsedMembers) {
    Rig rig;
    rig.playAll();
    rig.link(1, 1);
    rig.link(2, 1);
    rig.link(4, 1);
    // Channel 0 is acquired only to obtain its output pointer, then released, so that the buffer
    // can be watched while the channel is not in use.
    rig.acquire(0);
    const VoicePort* head = &rig.port(0, 3);
    rig.releaseAll(0);
    rig.acquire(2);
    struct Step {
        const char* what;
        std::function<void()> act;
        float head; // channel 0's output: its own signal when in use, plus the linked ones that run
        int headRate;
    };
    // The steps build on each other and must stay in this order. With 0.25 on each input, the
    // head's value counts the channels that contribute: 0.75 means 0, 1 and 2, while 0.25 in the
    // first step means 2 alone.
    const Step steps[] = {
        {"only 2 in use: 2 runs, 1 rests", [] {}, 0.25f, 0},
        {"head in use: 1 and 2 run", [&] { rig.acquire(0); }, 0.75f, 0},
        {"2 released: still pulled in by the head", [&] { rig.releaseAll(2); }, 0.75f, 0},
        {"unlinked",
         [&] {
             rig.link(1, 0);
             rig.link(2, 0);
         },
         0.25f, 0},
    };
    for (const Step& s : steps) {
        s.act();
        // The input 0.25 at unity gain sums without rounding, so exact comparison works. If the
        // unused head were not cleared for each block, 50 blocks would build up to 12.5.
        rig.render(50, constant(0.25f), {0, 1, 2, 3, 4}, {3});
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_EQ(head->data[i], s.head) << s.what << " " << i;
        EXPECT_EQ(head->controlRate, s.headRate) << s.what;
    }
    // With the links gone and the last use released, one block has to zero the buffer and mark the
    // port control rate.
    rig.releaseAll(0);
    rig.render(1, constant(0.25f), {0, 1, 2, 3, 4}, {3});
    EXPECT_TRUE(allZero(head->data));
    EXPECT_EQ(head->controlRate, 1);
}

TEST(VcaBank, ControlRatePropagation) {
    struct Case {
        const char* name;
        int headRate; // -1: no signal link
        int linkedRate;
        int saturation;
        int headPort;
        int linkedPort;
    };
    // The head is control rate only when everything added into it is: one audio-rate source makes
    // the sum audio rate. A head without a source takes the rate of the linked channel, which
    // itself keeps its own rate in each case.
    const Case cases[] = {
        {"control into control", 1, 1, 0, 1, 1},
        {"audio into control", 1, 0, 0, 0, 0},
        {"control into audio", 0, 1, 0, 0, 1},
        {"audio into audio", 0, 0, 1, 0, 0},
        {"control into an empty head", -1, 1, 1, 1, 1},
        {"audio into an empty head", -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.acquire(7);
        rig.acquire(8);
        rig.link(8, 1);
        rig.playAll();
        rig.gain(7, 0.0f, 0, c.saturation);
        rig.gain(8, 0.0f, 0, c.saturation);
        if (c.headRate < 0)
            for (int v = 0; v < kMaxVoices; ++v)
                rig.bank.disconnectInput(7, v);
        else
            rig.sigPort(7, 2).controlRate = c.headRate;
        // The rate is changed on ports that are already connected, so the bank has to read it
        // while processing, not when linking.
        rig.sigPort(8, 2).controlRate = c.linkedRate;
        rig.render(3, constant(0.4f), {7, 8}, {2});
        EXPECT_EQ(rig.port(7, 2).controlRate, c.headPort) << c.name;
        EXPECT_EQ(rig.port(8, 2).controlRate, c.linkedPort) << c.name;
        // A control-rate signal passes unsaturated.
        if (c.linkedRate == 1) {
            EXPECT_EQ(rig.out(8, 2)[10], 0.4f) << c.name;
        }
        // An idle voice's ports must report control rate even in the cases where they carried
        // audio before.
        rig.state(2, engine::kVoiceIdle);
        rig.render(1, constant(0.4f), {7, 8}, {2});
        EXPECT_EQ(rig.port(7, 2).controlRate, 1) << c.name;
        EXPECT_EQ(rig.port(8, 2).controlRate, 1) << c.name;
    }
}

// Idle voices are zeroed once and skipped; a voice that plays again starts from the channel's
// gain with a clean saturator, like a fresh bank.
TEST(VcaBank, IdleVoicesAreZeroedAndRestartClean) {
    for (int saturation : {0, 1}) {
        Rig rig;
        Rig fresh;
        // Both banks get identical settings; the high input level and the 6 dB gain drive the
        // saturator hard, so leftover state from the first run would be audible in the restart.
        for (Rig* r : {&rig, &fresh}) {
            r->acquire(3);
            r->gain(3, 6.0f, 0, saturation);
            r->amount(3, 0.1f);
            r->linkCv(3, 5, 1);
            r->cv(3, 5).fill(1.0f);
        }
        rig.state(5, engine::kVoicePlaying);
        rig.render(20, sine(500.0, 2.0), {3}, {5});
        // The 24 blocks match the 20 + 1 + 3 that the other rig renders. Both then have the same
        // CV amount and the same sample counter, which the exact comparison below relies on.
        fresh.render(24, sine(500.0, 2.0), {3}, {5}); // idle: only the CV amount glides
        ASSERT_FALSE(allZero(rig.out(3, 5)));
        rig.state(5, engine::kVoiceIdle);
        rig.render(1, sine(500.0, 2.0), {3}, {5});
        EXPECT_TRUE(allZero(rig.out(3, 5))) << saturation;
        rig.render(3, sine(500.0, 2.0), {3}, {5});
        EXPECT_TRUE(allZero(rig.out(3, 5))) << saturation;

        rig.state(5, engine::kVoicePlaying);
        fresh.state(5, engine::kVoicePlaying);
        const auto in = sine(700.0, 1.5);
        for (int b = 0; b < 10; ++b) {
            rig.render(1, in, {3}, {5});
            fresh.render(1, in, {3}, {5});
            // Exact equality is required: a gain still gliding from the earlier run, or saturator
            // memory kept from it, would change the first samples.
            for (int i = 0; i < kBlockSize; ++i)
                ASSERT_EQ(rig.out(3, 5)[i], fresh.out(3, 5)[i]) << saturation << " " << b;
        }
    }
}

TEST(VcaBank, ProcessAllRunsIdleVoicesAndVoiceCountLimitsTheRun) {
    Rig rig(4);
    rig.acquire(0);
    // No voice has been set playing, and voice 4 is also above the count of 4. The two voices
    // therefore separate the effect of the processing mode from that of the count.
    rig.render(2, constant(0.5f), {0}, {1, 4});
    EXPECT_TRUE(allZero(rig.out(0, 1)));
    rig.send(VcaBank::kCodeProcessAll);
    rig.render(1, constant(0.5f), {0}, {1, 4});
    // The very first sample is at full level, so a voice that begins to run starts at the
    // channel's gain without gliding up to it.
    EXPECT_EQ(rig.out(0, 1)[0], 0.5f);
    EXPECT_TRUE(allZero(rig.out(0, 4))); // above the voice count
    // A count of 99 is limited to kMaxVoices, which brings voice 4 into the run while all voices
    // are still being processed.
    rig.send(VcaBank::kCodeVoiceCount, ModuleMessage{}.setI(0, 99));
    EXPECT_EQ(rig.bank.voices(), kMaxVoices);
    rig.render(1, constant(0.5f), {0}, {1, 4});
    EXPECT_EQ(rig.out(0, 4)[0], 0.5f);
    // Back in this mode, voice 4 is silent again because it has not been set playing, although it
    // is now within the count.
    rig.send(VcaBank::kCodeProcessPlaying);
    rig.render(1, constant(0.5f), {0}, {1, 4});
    EXPECT_TRUE(allZero(rig.out(0, 4)));
    // The voice of a state message is limited to the voice range.
    rig.send(VcaBank::kCodeVoiceState, ModuleMessage{}.setI(3, 77).setI(5, engine::kVoicePlaying));
    rig.render(1, constant(0.5f), {0}, {31});
    EXPECT_EQ(rig.out(0, 31)[0], 0.5f);
}

// Every voice of a channel is saturated, each with its own state: the output equals the
// unsaturated output run through a saturator of its own.
TEST(VcaBank, SaturationActsOnEveryVoice) {
    Rig clean;
    Rig saturated;
    for (Rig* r : {&clean, &saturated}) {
        r->acquire(9);
        r->playAll();
    }
    saturated.gain(9, 0.0f, 0, 1);
    std::array<std::vector<float>, kMaxVoices> yClean;
    std::array<std::vector<float>, kMaxVoices> ySat;
    // An amplitude of 4 pushes the signal well into saturation, and each voice has its own
    // frequency, so state shared between voices would show as a mismatch.
    const auto in = sine(180.0, 4.0);
    std::initializer_list<int> voices = {0, 1, 2, 17, 31};
    for (int b = 0; b < 30; ++b) {
        clean.render(1, in, {9}, voices);
        saturated.render(1, in, {9}, voices);
        for (int v : voices) {
            auto& c = yClean[static_cast<std::size_t>(v)];
            auto& s = ySat[static_cast<std::size_t>(v)];
            // Blocks are joined into one long signal per voice, so that the separate saturator can
            // process it in a single call. A match then also shows that the bank carries its state
            // across block boundaries.
            c.insert(c.end(), clean.out(9, v), clean.out(9, v) + kBlockSize);
            s.insert(s.end(), saturated.out(9, v), saturated.out(9, v) + kBlockSize);
        }
    }
    for (int v : voices) {
        const auto k = static_cast<std::size_t>(v);
        engine::dsp::Saturator alone;
        ASSERT_EQ(alone.init(44100.0f, 1), 0);
        std::vector<float> expected = yClean[k];
        alone.process(expected.data(), static_cast<int>(expected.size()), 0);
        float peak = 0.0f;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(ySat[k][i], expected[i], 1e-5) << "voice " << v << " sample " << i;
            // The first samples are left out of the peak so that the start-up does not count. The
            // bounds then show that a signal of amplitude 4 is held between 1.3 and 1.49.
            if (i > 300) peak = std::max(peak, std::fabs(ySat[k][i]));
        }
        EXPECT_LT(peak, 1.49f) << v;
        EXPECT_GT(peak, 1.3f) << v;
    }
}

TEST(VcaBank, ReleasedChannelIsZeroedOnceAndLeftAlone) {
    Rig rig;
    rig.acquire(5);
    rig.playAll();
    rig.render(5, constant(0.7f), {5}, {0, 1});
    const VoicePort* p = &rig.port(5, 1);
    ASSERT_EQ(p->data[3], 0.7f);
    EXPECT_TRUE(rig.bank.isActive());
    // The bank reports inactive at once, but the old samples remain in the buffer until the next
    // block is processed.
    rig.releaseAll(5);
    EXPECT_FALSE(rig.bank.isActive());
    EXPECT_EQ(rig.bank.releaseOutput(5, 0), 0); // not below 0
    rig.render(1, constant(0.7f), {5}, {0, 1});
    EXPECT_TRUE(allZero(p->data));
    EXPECT_EQ(p->controlRate, 1);
}

TEST(VcaBank, ChannelNumbersAndMessagesKeepTheirLimits) {
    Rig rig;
    // Channel numbers are limited to 0..15, while a voice out of range is refused with null. The
    // first line acquires channel 0 twice, through -3 and 0, hence the two uses.
    EXPECT_EQ(rig.bank.acquireOutput(-3, 0), rig.bank.acquireOutput(0, 0));
    EXPECT_EQ(rig.bank.acquireOutput(99, 2), rig.bank.acquireOutput(15, 2));
    EXPECT_EQ(rig.bank.uses(0), 2);
    EXPECT_EQ(rig.bank.acquireOutput(3, 32), nullptr);
    EXPECT_EQ(rig.bank.inputPort(-1, 4), &rig.sigPort(0, 4));
    EXPECT_EQ(rig.bank.inputPort(40, 4), &rig.sigPort(15, 4));
    rig.bank.connectCvInput(77, &rig.cvPort(15, 4), 4);
    EXPECT_EQ(rig.bank.cvInputPort(15, 4), &rig.cvPort(15, 4));
    rig.bank.disconnectCvInput(16, 4);
    EXPECT_EQ(rig.bank.cvInputPort(15, 4), nullptr);

    struct LinkCase {
        int channel;
        int linkedChannel; // -1 none
    };
    // Channels -4 and 0 both mean channel 0, which does not link, so no channel may be marked; 20
    // is limited to 15 and links there.
    for (const LinkCase& c :
         {LinkCase{0, -1}, LinkCase{-4, -1}, LinkCase{1, 1}, LinkCase{15, 15}, LinkCase{20, 15}}) {
        Rig r;
        r.link(c.channel, 1);
        for (int k = 0; k < kChannels; ++k)
            EXPECT_EQ(r.bank.linked(k), k == c.linkedChannel) << c.channel << " " << k;
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Channel -2 acts on channel 0, and -6 dB inverted is -10^(-0.3) = -0.501187. The next two
    // calls send no inversion, so the unchanged negative sign shows that NaN and a level too large
    // for a float discard the whole message. Minus infinity is accepted and means a gain of 0.
    rig.gain(-2, -6.0f, 1);
    EXPECT_NEAR(rig.bank.gain(0), -0.501187f, 1e-6f);
    rig.gain(0, nan);
    rig.gain(0, 1e6f);
    EXPECT_NEAR(rig.bank.gain(0), -0.501187f, 1e-6f);
    rig.gain(0, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(rig.bank.gain(0), 0.0f);
    rig.amount(20, 0.5f);
    // The NaN must leave the target set by the line before, so the amount still settles at 4 x 0.5
    // = 2.
    rig.amount(15, nan);
    for (int b = 0; b < 50; ++b)
        rig.bank.process();
    EXPECT_NEAR(rig.bank.cvAmount(15), 2.0f, 1e-6f);
}

TEST(VcaBank, InitSizesAndRelease) {
    VcaBank bank;
    ModuleConfig c;
    c.voices = 40;
    c.historyLength = 9;
    ASSERT_EQ(bank.init(c, VcaBank::kCodeInit, 44100), 0);
    EXPECT_EQ(bank.voices(), kMaxVoices);
    EXPECT_EQ(bank.acquireOutput(0, 0)->historyLength, 9);
    // A second init on the same object replaces the first. With this code the configured 40 voices
    // and history of 9 are not used: the bank has one voice, a history of 12 and blocks of 44,
    // with gain and amount back at 1.
    ASSERT_EQ(bank.init(c, 2, 48000), 0);
    EXPECT_EQ(bank.voices(), 1);
    const VoicePort* p = bank.acquireOutput(0, 0);
    EXPECT_EQ(p->historyLength, 12);
    EXPECT_EQ(p->blockLength, 44);
    EXPECT_EQ(bank.gain(3), 1.0f);
    EXPECT_EQ(bank.cvAmount(3), 1.0f);
    bank.release();
    // Releasing twice and processing after a release both have to be tolerated.
    bank.release();
    bank.process();
}

// The gain and CV-amount glides keep their time constants at other rates.
TEST(VcaBank, SampleRateSetsTheGlides) {
    for (float rate : {48000.0f, 96000.0f}) {
        Rig rig;
        // The rate changes after init, so the bank has to work out its glide coefficients again.
        rig.bank.setSampleRate(rate);
        rig.acquire(0);
        rig.playAll();
        rig.render(2, constant(1.0f), {0}, {0});
        rig.gain(0, -20.0f);
        rig.render(1, constant(1.0f), {0}, {0});
        const double k = 1.0 - std::exp(-1.0 / (0.0003 * rate));
        // Index 9 is the tenth sample, hence the power of 10. The time constant is 14.4 samples at
        // 48000 Hz and 28.8 at 96000 Hz, so the expected values are about 0.549 and 0.736.
        EXPECT_NEAR(rig.out(0, 0)[9], 0.1 + 0.9 * std::pow(1.0 - k, 10), 1e-5) << rate;
    }
}

TEST(VcaBank, RendersAndTakesMessagesWithoutAllocatingOrLocking) {
    // Zero counts prove something only if the counter really sees allocations, so this is
    // confirmed first.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Rig rig;
    rig.acquireAll();
    // Control-rate and audio-rate CV alternate over channels and voices, so both CV paths run
    // while the counts are taken.
    for (int c = 0; c < kChannels; ++c)
        for (int v = 0; v < kMaxVoices; ++v)
            rig.linkCv(c, v, (c + v) % 2);
    std::initializer_list<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    rtcheck::Scope scope;
    rig.bank.setSampleRate(48000.0f);
    // Saturation, links and voice states change every 10 blocks, so starting, stopping and
    // regrouping channels are covered as well as steady rendering.
    for (int b = 0; b < 60; ++b) {
        for (int c = 0; c < kChannels; ++c) {
            rig.gain(c, -3.0f, c % 2, b % 20 < 10 ? 1 : 0);
            rig.amount(c, 0.1f);
            rig.link(c, (b / 10 + c) % 3 == 0);
        }
        for (int v = 0; v < kMaxVoices; ++v)
            rig.state(v, (b / 10 + v) % 2 == 0 ? engine::kVoicePlaying : engine::kVoiceIdle);
        // The input function is created inside the counted scope. Its two captured doubles have to
        // fit the inline storage of std::function, so a larger capture could make the test itself
        // allocate.
        rig.render(1, sine(440.0, 2.0), all, {0, 5, 31});
    }
    // Releasing a channel and the block that then clears it are counted too.
    rig.releaseAll(3);
    rig.render(1, sine(440.0, 2.0), all, {0});
    const rtcheck::Counts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.locks, 0u);
}

} // namespace
