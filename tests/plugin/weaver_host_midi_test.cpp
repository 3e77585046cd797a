// The instrument build in the test host: MIDI through the host's event call, the host's tempo,
// what the host's buffers receive, and a note played end to end from the default program with
// oscillator 1 cabled into the first amplifier.
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "tests/plugin/sine_patch.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/vsthost/vst_test_host.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace weaver_test;
using tw::test::AudioBlock;
using tw::test::VstTestHost;

// Drives the loaded instrument library through host calls: events, parameters and audio go in, and
// the checks read back parameters, recorded callbacks and rendered samples. The fixture prepares
// the install first, because the plug-in reads it while it is constructed, then opens the
// instance, gives it a rate and a block size, and switches it on last. Each test thus starts with
// a running instance, and tear-down closes it before the install goes.
class WeaverHostMidiTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        ASSERT_TRUE(host.load(TW_PLUGIN_INSTRUMENT)) << host.error();
        ASSERT_NE(host.instantiate(), nullptr);
        host.dispatch(effOpen);
        host.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        host.dispatch(effSetBlockSize, 0, 512);
        host.dispatch(effMainsChanged, 0, 1);
    }
    void TearDown() override {
        // Switched off and closed while the install still exists: the base tear-down deletes the
        // folder and unsets the registry variable.
        host.dispatch(effMainsChanged, 0, 0);
        host.close();
        InstallFixture::TearDown();
    }
    static tw::plugin::ParameterIndex parameter(const char* identifier) {
        tw::plugin::ParameterIndex index = -1;
        tw::plugin::findParameter(identifier, index);
        EXPECT_GE(index, 0) << identifier;
        return index;
    }
    // Renders n frames in blocks of 512 and returns the left channel.
    std::vector<float> render(int n) {
        std::vector<float> left;
        while (static_cast<int>(left.size()) < n) {
            // The last block is cut to what is left, so exactly n samples come back: 22050 gives
            // 43 blocks of 512 and one of 34.
            AudioBlock block(2, 2, std::min(512, n - static_cast<int>(left.size())), 0.0f, 0.5f);
            host.processReplacing(block);
            left.insert(left.end(), block.out[0].begin(), block.out[0].end());
        }
        return left;
    }
    VstTestHost host;
};

TEST_F(WeaverHostMidiTest, EventsSetBendAndWheelAndReplacingOwnsEveryFrame) {
    struct Case {
        std::vector<VstMidiEvent> events;
        int parameter;
        float value;
    };
    // The bend joins its two data bytes, low seven bits first, and divides by 16384: 127 and 127
    // give 16383 / 16384. The wheel divides by 127, so 64 gives 0.5039.
    const Case cases[] = {
        {{VstTestHost::midi(0xE0, 0, 0)}, 243, 0.0f},
        {{VstTestHost::midi(0xE0, 0, 64)}, 243, 0.5f},
        {{VstTestHost::midi(0xE0, 127, 127)}, 243, 0.99993896484375f},
        {{VstTestHost::midi(0xB0, 1, 64)}, 244, 0.503937006f},
        // Another channel while all are received, a masked data byte.
        {{VstTestHost::midi(0xBF, 1, 0x80 | 127)}, 244, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host.sendMidi(c.events), 1);
        EXPECT_EQ(host.getParameter(c.parameter), c.value);
    }
    // Every frame of a replacing call is written, also when nothing sounds.
    AudioBlock block(2, 2, 1000, 0.0f, 0.75f);
    host.processReplacing(block);
    for (const auto& channel : block.out)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return x == 0.0f; }));
    AudioBlock zero(2, 2, 0);
    host.processReplacing(zero);
}

TEST_F(WeaverHostMidiTest, TheHostIsAskedForTempoPositionAndTransport) {
    VstTimeInfo time{};
    time.tempo = 90.0;
    time.flags = kVstTempoValid;
    host.answers().timeInfo = time;
    // Drops the calls made during SetUp, so that the first time request found below belongs to
    // this render.
    host.clearCalls();
    render(64);
    const auto asked = host.callsOf(audioMasterGetTime);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].value, kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying);
}

#if __has_include("engine/voice_allocation.h")
// A constant, not a preprocessor guard around the test, so the test still compiles without that
// header and is reported as skipped.
constexpr bool kEngineHasVoices = true;
#else
constexpr bool kEngineHasVoices = false;
#endif

TEST_F(WeaverHostMidiTest, ANoteA4SoundsAt440HertzOnlyWhileHeld) {
    if (!kEngineHasVoices)
        GTEST_SKIP() << "the engine's voice, keyboard and output stages are not built yet: notes "
                        "do not sound end to end";
    for (const auto& [identifier, value] : sinePatchSettings())
        host.setParameter(parameter(identifier), value);

    auto peak = [](const std::vector<float>& x, std::size_t from = 0) {
        float m = 0.0f;
        for (std::size_t i = from; i < x.size(); ++i)
            m = std::max(m, std::fabs(x[i]));
        return m;
    };
    EXPECT_LT(peak(render(8192)), 1e-6f) << "silent before the note";

    host.sendMidi({VstTestHost::midi(0x90, 69, 100)});
    const std::vector<float> held = render(44100 / 2);
    ASSERT_GT(peak(held), 0.01f) << "the note is heard";
    int rising = 0;
    double first = -1.0, last = -1.0;
    // Skips the first tenth of a second, 4410 frames, so that the note's onset does not disturb
    // the measured pitch.
    for (std::size_t i = 4410; i < held.size(); ++i) {
        if (held[i - 1] < 0.0f && held[i] >= 0.0f) {
            // Places the crossing between two samples by a straight line: -0.01 followed by 0.03
            // crosses a quarter of a frame after i - 1.
            const double at = static_cast<double>(i - 1) + held[i - 1] / (held[i - 1] - held[i]);
            if (first < 0.0) first = at;
            last = at;
            ++rising;
        }
    }
    ASSERT_GT(rising, 10);
    // The crossings enclose rising - 1 whole periods, so frames per period turn into hertz; the
    // tolerance is one percent.
    EXPECT_NEAR((rising - 1) * 44100.0 / (last - first), 440.0, 4.4);

    host.sendMidi({VstTestHost::midi(0x80, 69, 0)});
    const std::vector<float> after = render(44100);
    // Only the second half second is measured, which leaves the release 22050 frames to die away.
    EXPECT_LT(peak(after, 44100 / 2), 1e-4f) << "silent after the release";
}

} // namespace
