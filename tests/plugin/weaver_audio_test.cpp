// The audio path of in-process instances around a preset change and for long host blocks: the
// audio input reaches the patch whatever the host's block length, and a load does not let the
// old sound blast through the new one.
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "tests/plugin/sine_patch.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/signal/signal_measure.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace weaver_test;

float outputPort(const char* name) {
    return static_cast<float>(tw::plugin::outputPortFromName(name));
}

class WeaverAudioTest : public InstallFixture {
protected:
    std::unique_ptr<CWeaver> start(int hostBlock = 512) {
        auto w = make();
        w->setSampleRate(44100.0f);
        w->setBlockSize(hostBlock);
        w->resume();
        return w;
    }
    static void play(CWeaver& w, const std::vector<Setting>& settings) {
        for (const auto& [identifier, value] : settings)
            w.setParameter(parameter(identifier), value);
    }
    // Renders the input (or silence past its end) in host blocks; returns the left output.
    static std::vector<float> render(CWeaver& w, int frames, int hostBlock,
                                     const std::vector<float>& input = {}) {
        std::vector<float> out(static_cast<std::size_t>(frames));
        std::vector<float> in(static_cast<std::size_t>(hostBlock)), right(in.size());
        for (int at = 0; at < frames; at += hostBlock) {
            const int n = std::min(hostBlock, frames - at);
            for (int i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(at + i);
                in[static_cast<std::size_t>(i)] = k < input.size() ? input[k] : 0.0f;
            }
            float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {out.data() + at, right.data()};
            w.processReplacing(inputs, outputs, n);
        }
        return out;
    }
};

TEST_F(WeaverAudioTest, TheAudioInputReachesThePatchWhateverTheHostBlock) {
    // The left input through the first amplifier, opened by a held key.
    std::vector<Setting> settings = sinePatchSettings();
    settings.push_back({"INPUT_VCA1", outputPort("OUT_EXTERNE_LEFT")});
    const int frames = 3 * 16384;
    std::vector<float> input(static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < input.size(); ++k)
        input[k] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 441.0 *
                                                      static_cast<double>(k) / 44100.0));
    std::vector<float> reference;
    for (int hostBlock : {512, 441, 4096, 4410, 8192, 16384}) {
        SCOPED_TRACE(hostBlock);
        auto w = start(hostBlock);
        play(*w, settings);
        sendMidi(*w, 0x90, 60, 100);
        (void)w->takeLeftInputActivity();
        const std::vector<float> out = render(*w, frames, hostBlock, input);
        EXPECT_EQ(w->takeLeftInputActivity(), 1);
        if (reference.empty()) {
            reference = out;
            // The input is heard: past the first tenth of a second every host-size stretch
            // holds it at full level.
            for (int at = 4410; at + 441 <= frames; at += 441) {
                float peak = 0.0f;
                for (int i = at; i < at + 441; ++i)
                    peak = std::max(peak, std::fabs(out[static_cast<std::size_t>(i)]));
                ASSERT_GT(peak, 0.4f) << at;
            }
            continue;
        }
        // Every host block length gives the same samples, none lost or moved.
        for (std::size_t k = 0; k < out.size(); ++k)
            ASSERT_NEAR(out[k], reference[k], 1e-6f) << k;
    }
}

// The largest step between neighbouring samples of `a` followed by `b`.
float largestStep(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> all = a;
    all.insert(all.end(), b.begin(), b.end());
    float step = 0.0f;
    for (std::size_t k = 1; k < all.size(); ++k)
        step = std::max(step, std::fabs(all[k] - all[k - 1]));
    return step;
}

float peakOf(const std::vector<float>& v, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t k = from; k < std::min(to, v.size()); ++k)
        peak = std::max(peak, std::fabs(v[k]));
    return peak;
}

TEST_F(WeaverAudioTest, ALoadFadesTheOldSoundOutThenPlaysTheNewProgram) {
    // The old program: sines with a long release. The new one: the same sine, softer.
    std::vector<Setting> oldProgram = sinePatchSettings();
    oldProgram.push_back({"TEMPS_RELEASE_VCA1", 0.6f});
    std::vector<Setting> newProgram = sinePatchSettings();
    newProgram.push_back({"VOLUME_VCA1", 0.8f});
    // The fade starts with the first engine block rendered after the load (the frames rendered
    // before it, at most one block, play as they are) and lasts at most 5 ms at 44.1 kHz.
    constexpr std::size_t kFadeEnd = 43 + 221;
    enum class Load { Chunk, Select, ProgramChange };
    struct Case {
        const char* name;
        Load load;
        bool released; // the chord is releasing when the load comes
        bool newNote;  // a note of the new program is sent with the load
    };
    const Case cases[] = {
        {"chunk while held", Load::Chunk, false, false},
        {"chunk while releasing", Load::Chunk, true, false},
        {"chunk, then a note", Load::Chunk, false, true},
        {"preset selected while held", Load::Select, false, false},
        {"preset selected while releasing", Load::Select, true, false},
        {"preset selected, then a note", Load::Select, false, true},
        {"program change while held", Load::ProgramChange, false, false},
        {"program change while releasing", Load::ProgramChange, true, false},
        {"program change, then a note", Load::ProgramChange, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = start();
        play(*w, oldProgram);
        ASSERT_EQ(w->saveAsNewPreset(), 0);
        const int first = w->getCurrentPreset();
        play(*w, newProgram);
        ASSERT_EQ(w->saveAsNewPreset(), 0);
        const int second = w->getCurrentPreset();
        ASSERT_NE(first, second);
        void* data = nullptr;
        const VstInt32 size = w->getChunk(&data);
        std::vector<char> chunk(static_cast<const char*>(data),
                                static_cast<const char*>(data) + size);
        w->selectPreset(first);
        render(*w, 441, 441);

        for (int key : {57, 64, 69})
            sendMidi(*w, 0x90, key, 100);
        std::vector<float> before = render(*w, 8820, 512);
        const float own = largestStep(std::vector<float>(before.begin() + 441, before.end()), {});
        ASSERT_GT(peakOf(before, 0, before.size()), 0.5f);
        if (c.released) {
            for (int key : {57, 64, 69})
                sendMidi(*w, 0x80, key, 0);
            before = render(*w, 441, 441);
            ASSERT_GT(peakOf(before, before.size() - 100, before.size()), 0.1f)
                << "the release still sounds";
        }
        const float level = peakOf(before, before.size() - 100, before.size());

        switch (c.load) {
        case Load::Chunk:
            ASSERT_EQ(w->setChunk(chunk.data(), size), 0);
            break;
        case Load::Select:
            w->selectPreset(second);
            break;
        case Load::ProgramChange:
            sendMidi(*w, 0xC0, second, 0);
            // The loader thread reads the preset; its program reaches the next blocks.
            ASSERT_TRUE(w->waitForPresetRequests(std::chrono::seconds(10)));
            break;
        }
        if (c.newNote) sendMidi(*w, 0x90, 60, 100);
        const std::vector<float> after = render(*w, 4410, 512);
        if (c.load == Load::ProgramChange) {
            ASSERT_EQ(w->getCurrentPreset(), second);
        }

        // The old sound fades rather than stops: its first block still carries it; the fade
        // reaches exactly 0 within 5 ms, with no step larger than the sound's own on the way
        // (a fade adds a little to the largest one).
        EXPECT_GT(peakOf(after, 0, 44), 0.5f * level);
        std::size_t fadeEnd = 0;
        while (fadeEnd < after.size() && after[fadeEnd] != 0.0f)
            ++fadeEnd;
        ASSERT_LT(fadeEnd, kFadeEnd) << "the fade ends at exactly 0 within 5 ms";
        EXPECT_LE(largestStep(std::vector<float>(before.end() - 2, before.end()),
                              std::vector<float>(after.begin(), after.begin() + fadeEnd + 1)),
                  1.1f * own);
        if (!c.newNote) {
            EXPECT_EQ(peakOf(after, fadeEnd, after.size()), 0.0f)
                << "the old sound plays on after the load";
            continue;
        }
        // The new program's note waited for the fade (a note applied before the reset that
        // ends the fade would have been silenced by it).
        EXPECT_GT(peakOf(after, fadeEnd, after.size()), 0.3f) << "the new note plays";
    }
}

TEST_F(WeaverAudioTest, AnEnvelopeGatedMixerChannelModulatesTheFirstNoteAfterALoadAsTheNext) {
    // A VCA bank channel passing the velocity (a steady level, so it moves the pitch) under the
    // control of an envelope the key starts, into a frequency input of the sounding oscillator:
    // the sustained pitch a note gets does not depend on its being the first after a load.
    struct Case {
        const char* name;
        const char* channel;
        const char* signal;
        const char* fm;
        float voiceMode; // 0 mono, 1 polyphonic
    };
    const Case cases[] = {
        {"exponential channel, exponential FM, mono", "9", "OUT_VELOCITE", "1", 0.0f},
        {"exponential channel, exponential FM, poly", "9", "OUT_VELOCITE", "1", 1.0f},
        {"linear channel, linear FM, mono", "13", "OUT_VELOCITE", "3", 0.0f},
        {"linear channel, linear FM, poly", "13", "OUT_VELOCITE", "3", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string k = c.channel;
        std::vector<Setting> settings = sinePatchSettings();
        const std::string input = "INPUT" + k + "_SUPERMIXE", control = "IN_AM" + k + "_SUPERMIXE",
                          gain = "GAIN" + k + "_SUPERMIXE", depth = "GAIN_AM" + k + "_SUPERMIXE",
                          fmInput = std::string("IN_FM") + c.fm + "_OSC1",
                          fmAmount = std::string("AMOUNT_FM") + c.fm + "_OSC1",
                          output = "OUT_SUPERMIXE_OUTPUT" + k;
        settings.push_back({input.c_str(), outputPort(c.signal)});
        settings.push_back({control.c_str(), outputPort("OUT_ADSR1_OUTPUT")});
        settings.push_back({gain.c_str(), 0.75f});
        settings.push_back({depth.c_str(), 0.8f});
        settings.push_back({"IN_TRIGG_ADSR_AUX1", outputPort("OUT_TRIGG_CLAVIER")});
        settings.push_back({"NIVEAU_SUSTAIN_AUX1", 0.5f});
        settings.push_back({fmInput.c_str(), outputPort(output.c_str())});
        settings.push_back({fmAmount.c_str(), 0.6f});
        settings.push_back({"POLYPHONIE", c.voiceMode});
        settings.push_back({"CHOIX_NBR_POLYPHONIE", 0.5f});
        auto w = start();
        play(*w, settings);
        void* data = nullptr;
        const VstInt32 size = w->getChunk(&data);
        std::vector<char> chunk(static_cast<const char*>(data),
                                static_cast<const char*>(data) + size);
        ASSERT_EQ(w->setChunk(chunk.data(), size), 0);
        render(*w, 4410, 512);
        std::vector<double> pitch;
        for (int n = 0; n < 3; ++n) {
            sendMidi(*w, 0x90, 69, 100);
            const std::vector<float> note = render(*w, 8192, 512);
            sendMidi(*w, 0x80, 69, 0);
            render(*w, 44100, 512);
            // Past the envelope's attack and decay: the sustained pitch.
            pitch.push_back(test_signal::frequency(
                std::vector<float>(note.begin() + 2048, note.end()), 44100.0));
        }
        EXPECT_GT(std::fabs(pitch[1] - 440.0), 1.0) << "the modulation moves the pitch";
        EXPECT_NEAR(pitch[0], pitch[1], 0.5);
        EXPECT_NEAR(pitch[2], pitch[1], 0.5);
    }
}

} // namespace
