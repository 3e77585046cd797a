// The audio path of in-process instances around a preset change and for long host blocks: the
// audio input reaches the patch whatever the host's block length, and a load does not let the
// old sound blast through the new one.
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "tests/plugin/sine_patch.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/signal/signal_measure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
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

// A program change takes effect at its own frame, whatever the host's block length: a note at
// the same frame, or a block or two later, sounds as the new preset (after the old sound's
// fade), as it does when the program change came long before. No test waits for another thread.
TEST_F(WeaverAudioTest, ANoteAtAProgramChangeSoundsAsTheNewPreset) {
    std::vector<Setting> loud = sinePatchSettings();
    std::vector<Setting> soft = sinePatchSettings();
    soft.push_back({"VOLUME_VCA1", 0.6f});
    const int blocks = 120; // of 64 frames: 174 ms
    // The level of the note's last 40 ms.
    const auto level = [](const std::vector<float>& out) {
        return peakOf(out, out.size() - 1764, out.size());
    };
    struct Case {
        const char* name;
        int noteBlock;    // host block of the note, counted from the program change's
        int noteFrame;    // its frame there
        int changeFrame;  // the program change's frame
        bool bankSelects; // bank and sub-bank selects before the program change
    };
    const Case cases[] = {
        {"same event list, frame 0", 0, 0, 0, false},
        {"same event list, mid-block", 0, 40, 40, false},
        {"same event list after bank selects", 0, 17, 17, true},
        {"one block later", 1, 0, 0, false},
        {"two blocks later", 2, 5, 0, false},
        {"program change long before", 100, 0, 0, false},
    };
    float reference = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = start(64);
        play(*w, soft);
        ASSERT_EQ(w->saveAsNewPreset(), 0);
        const int softPreset = w->getCurrentPreset();
        play(*w, loud);
        ASSERT_EQ(w->saveAsNewPreset(), 0);
        const int loudPreset = w->getCurrentPreset();
        w->selectPreset(softPreset);
        render(*w, 640, 64);

        std::vector<VstMidiEvent> change;
        if (c.bankSelects) {
            change.push_back(midiEvent(0xB0, 0, 1, c.changeFrame));
            change.push_back(midiEvent(0xB0, 32, 1, c.changeFrame));
        }
        change.push_back(midiEvent(0xC0, loudPreset, 0, c.changeFrame));
        if (c.noteBlock == 0) change.push_back(midiEvent(0x90, 60, 100, c.noteFrame));
        sendEvents(*w, change);
        std::vector<float> out;
        for (int b = 0; b < blocks + c.noteBlock; ++b) {
            if (b == c.noteBlock && b > 0) sendEvents(*w, {midiEvent(0x90, 60, 100, c.noteFrame)});
            const std::vector<float> part = render(*w, 64, 64);
            if (b >= c.noteBlock) out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_EQ(w->getCurrentPreset(), loudPreset);
        EXPECT_EQ(w->getSelectionState(), CWeaver::SelectionState::Saved);
        if (reference == 0.0f) {
            // The first case sets the level the others are held to; the soft preset's own level
            // is well apart from it.
            auto other = start(64);
            play(*other, soft);
            sendEvents(*other, {midiEvent(0x90, 60, 100, 0)});
            const float softLevel = level(render(*other, 64 * blocks, 64));
            reference = level(out);
            ASSERT_GT(reference, 0.3f) << "the note is heard";
            ASSERT_GT(reference, 1.4f * softLevel);
        }
        EXPECT_NEAR(level(out), reference, 0.06f * reference) << "the note plays the new preset";
    }
}

// The output is a function of the host's calls alone: a score with bank selects, program
// changes and notes at the same frames renders bit for bit the same every time, while every core
// is busy, whether the host resumes the instance first or only says it renders offline.
TEST_F(WeaverAudioTest, AScoreWithProgramChangesRendersTheSameEveryTime) {
    static std::atomic<VstInt32> processLevel{0};
    const auto offlineHost = [](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                float) -> VstIntPtr {
        if (opcode == audioMasterVersion) return 2400;
        if (opcode == audioMasterGetCurrentProcessLevel) return processLevel.load();
        return 0;
    };
    // Stopped and joined when the test ends, also when an assertion ends it early.
    std::vector<std::jthread> busy;
    for (unsigned n = 0; n < std::max(2u, std::thread::hardware_concurrency()); ++n)
        busy.emplace_back([](std::stop_token stop) {
            volatile double x = 1.0;
            while (!stop.stop_requested())
                x = x * 1.0000001 + 1e-9;
        });

    // Three presets of their own sound; the score chooses them by MIDI.
    {
        auto w = start();
        for (float volume : {0.5f, 0.7f, 0.9f}) {
            play(*w, sinePatchSettings());
            w->setParameter(parameter("VOLUME_VCA1"), volume);
            w->setParameter(parameter("PIVOT_SUIVIT2"), volume * 0.5f);
            ASSERT_EQ(w->saveAsNewPreset(), 0);
        }
    }
    const auto score = [](int block) -> std::vector<VstMidiEvent> {
        switch (block) {
        case 3: // 5 ms at 44.1 kHz, in 64-frame blocks
            return {midiEvent(0xB0, 0, 1, 28), midiEvent(0xB0, 32, 1, 28),
                    midiEvent(0xC0, 1, 0, 28)};
        case 206: // 0.3 s: a chord
            return {midiEvent(0x90, 60, 100, 45), midiEvent(0x90, 64, 100, 45),
                    midiEvent(0x90, 67, 100, 45)};
        case 400: // a program change and a note at one frame, the chord held
            return {midiEvent(0xC0, 2, 0, 11), midiEvent(0x90, 72, 90, 11)};
        case 600:
            return {midiEvent(0xC0, 0, 0, 63), midiEvent(0x80, 72, 0, 63),
                    midiEvent(0x90, 55, 120, 63)};
        default:
            return {};
        }
    };
    struct Case {
        const char* name;
        bool resumed;
        VstInt32 level;
    };
    const Case cases[] = {{"resumed", true, 0}, {"offline, not resumed", false, 4}};
    std::vector<float> reference;
    for (const Case& c : cases) {
        for (int take = 0; take < 2; ++take) {
            SCOPED_TRACE(std::string(c.name) + " take " + std::to_string(take));
            processLevel.store(c.level);
            std::unique_ptr<CWeaver> w(static_cast<CWeaver*>(
                tw::plugin::createWeaver(offlineHost, tw::plugin::kInstrumentIdentity)));
            ASSERT_NE(w, nullptr);
            w->setSampleRate(44100.0f);
            w->setBlockSize(64);
            if (c.resumed) w->resume();
            std::vector<float> out;
            for (int b = 0; b < 800; ++b) {
                if (auto list = score(b); !list.empty()) sendEvents(*w, list);
                const std::vector<float> part = render(*w, 64, 64);
                out.insert(out.end(), part.begin(), part.end());
            }
            ASSERT_GT(peakOf(out, 206 * 64, 207 * 64 + 400), 0.1f) << "the chord is heard at once";
            if (reference.empty()) {
                reference = out;
                continue;
            }
            ASSERT_EQ(out.size(), reference.size());
            std::size_t differ = 0;
            for (std::size_t k = 0; k < out.size(); ++k)
                differ += out[k] != reference[k];
            EXPECT_EQ(differ, 0u) << "samples that differ from the first render";
        }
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
