// The audio thread processing MIDI and blocks while the user-interface thread plays the editor's
// keyboard, changes the receive channel, arms learning and reads the lamps; and preset selections
// from MIDI, from selector parameters on another thread and from the browser at once.
#include "tests/plugin/weaver_fixture.h"

#include "presets/preset_library_settings.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace weaver_test;

class WeaverMidiThreadsTest : public InstallFixture {};

TEST_F(WeaverMidiThreadsTest, KeyboardLearningAndLampsBesideProcessing) {
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    weaver->assignController(342, 7);
    std::vector<VstMidiEvent> list = {midiEvent(0x90, 60, 100, 0), midiEvent(0xB0, 7, 10, 5),
                                      midiEvent(0xB0, 7, 120, 9),  midiEvent(0xE0, 0, 70, 20),
                                      midiEvent(0x80, 60, 0, 100), midiEvent(0xB0, 21, 64, 30)};
    EventBlock block(std::move(list));
    VstEvents* events = block.get();

    std::jthread audio([&](std::stop_token stop) {
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        while (!stop.stop_requested()) {
            weaver->processEvents(events);
            weaver->processReplacing(nullptr, outputs, 256);
        }
    });
    for (int k = 0; k < 300; ++k) {
        weaver->playNote(64 + k % 8, k % 2 == 0 ? 90 : 0, 0);
        weaver->setMidiChannel(k % 3 == 0 ? 0 : 1);
        if (k % 50 == 0) weaver->queueLearn(343);
        weaver->takeMidiActivity();
        weaver->getParameter(342);
        weaver->setParameter(244, 0.5f);
    }
    audio.request_stop();
    audio.join();
    // A learn armed last is completed by the next controller that is not a bank or sustain.
    weaver->queueLearn(343);
    weaver->processEvents(events);
    EXPECT_EQ(weaver->getController(343), 7);
}

// Program changes and bank selects on the audio thread, selector parameters from a second
// thread and the browser's selections on a third, for a few seconds: every selection ends on an
// entry of the tree, and the instance still loads what the browser chooses last.
TEST_F(WeaverMidiThreadsTest, SelectionsFromMidiSelectorsAndTheBrowserAtOnce) {
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    for (int k = 0; k < 3; ++k) {
        weaver->setParameter(342, 0.1f * static_cast<float>(k + 1));
        ASSERT_EQ(weaver->saveAsNewPreset(), 0);
    }
    const int presets = weaver->getPresetCount(0, 0);
    ASSERT_EQ(presets, 4);
    std::vector<VstMidiEvent> list = {midiEvent(0xC0, 0, 0), midiEvent(0xB0, 0, 1, 3),
                                      midiEvent(0xB0, 32, 1, 6), midiEvent(0x90, 60, 90, 9)};
    EventBlock block(std::move(list));
    VstEvents* events = block.get();

    std::jthread audio([&](std::stop_token stop) {
        std::vector<float> left(128), right(128);
        float* outputs[2] = {left.data(), right.data()};
        for (int n = 0; !stop.stop_requested(); ++n) {
            block.events[0].midiData[1] = static_cast<char>(n % 5);
            weaver->processEvents(events);
            weaver->processReplacing(nullptr, outputs, 128);
        }
    });
    std::jthread automation([&](std::stop_token stop) {
        for (int n = 0; !stop.stop_requested(); ++n) {
            weaver->setParameter(696 + n % 3, static_cast<float>(n % 4) / 4.0f);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        weaver->selectPresetPath(0, 0, n % presets);
        EXPECT_GE(weaver->getCurrentPreset(), 0);
        (void)weaver->getSelectedName(2);
        (void)weaver->getSelectionState();
    }
    audio.request_stop();
    automation.request_stop();
    audio.join();
    automation.join();
    weaver->selectPresetPath(0, 0, 2);
    EXPECT_EQ(weaver->getSelectedName(2), weaver->getPresetName(0, 0, 2));
    EXPECT_EQ(weaver->getSelectionState(), CWeaver::SelectionState::Saved);
}

// Saves on the user-interface thread while program changes on the audio thread switch between
// two presets: a save writes the sound it finds into the preset that sound was chosen by, never
// one preset's sound into the other's file.
TEST_F(WeaverMidiThreadsTest, ASaveBesideProgramChangesWritesNoPresetWithAnothersSound) {
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    // Default0 (marker 0.25) sorts before Default_Preset (marker 0.75).
    weaver->setParameter(342, 0.25f);
    ASSERT_EQ(weaver->saveAsNewPreset(), 0);
    weaver->selectPreset(1);
    weaver->setParameter(342, 0.75f);
    ASSERT_EQ(weaver->savePatch(), 0);
    ASSERT_EQ(weaver->getSelectedName(2), "Default_Preset");
    const std::string first = slurp(patchFile(0, 0, 0));
    const std::string second = slurp(patchFile(0, 0, 1));
    ASSERT_NE(first, second);

    std::vector<VstMidiEvent> list = {midiEvent(0xC0, 0, 0, 3), midiEvent(0xC0, 1, 0, 40)};
    EventBlock block(std::move(list));
    VstEvents* events = block.get();
    // Stopped and joined when the test ends, also when an assertion ends it early.
    std::jthread audio([&](std::stop_token stop) {
        std::vector<float> left(64), right(64);
        float* outputs[2] = {left.data(), right.data()};
        for (int n = 0; !stop.stop_requested(); ++n) {
            block.events[0].midiData[1] = static_cast<char>(n % 2);
            block.events[1].midiData[1] = static_cast<char>((n / 3) % 2);
            weaver->processEvents(events);
            weaver->processReplacing(nullptr, outputs, 64);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int k = 0; k < 60; ++k) {
        ASSERT_EQ(weaver->savePatch(), 0);
        ASSERT_TRUE(slurp(patchFile(0, 0, 0)) == first) << "Default0 rewritten by save " << k;
        ASSERT_TRUE(slurp(patchFile(0, 0, 1)) == second)
            << "Default_Preset rewritten by save " << k;
    }
}

// The user chooses presets in the editor while MIDI program changes load the other one at the same
// moments: once both are done, the program is one preset's whole, never words of each.
TEST_F(WeaverMidiThreadsTest, AnEditorLoadBesideMidiProgramChangesLeavesOnePresetsWholeProgram) {
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    const auto volume = parameter("VOLUME_VCA1");
    // Default0 (marker 0.25, volume 0.3) sorts before Default_Preset (marker 0.75, volume 0.9).
    weaver->setParameter(342, 0.25f);
    weaver->setParameter(volume, 0.3f);
    ASSERT_EQ(weaver->saveAsNewPreset(), 0);
    weaver->selectPreset(1);
    weaver->setParameter(342, 0.75f);
    weaver->setParameter(volume, 0.9f);
    ASSERT_EQ(weaver->savePatch(), 0);
    ASSERT_TRUE(weaver->waitForPresetImages(std::chrono::seconds(5)));

    for (int round = 0; round < 60; ++round) {
        {
            std::jthread audio([&](std::stop_token stop) {
                std::vector<float> left(64), right(64);
                float* outputs[2] = {left.data(), right.data()};
                for (int n = 0; !stop.stop_requested() && n < 40; ++n) {
                    sendEvents(*weaver, {midiEvent(0xC0, (n + round) % 2, 0, n % 64)});
                    weaver->processReplacing(nullptr, outputs, 64);
                }
            });
            weaver->selectPreset(round % 2);
        }
        const float marker = weaver->getParameter(342);
        EXPECT_FLOAT_EQ(weaver->getParameter(volume), marker < 0.5f ? 0.3f : 0.9f)
            << "round " << round << ": marker " << marker;
        if (HasFailure()) return;
    }
}

// Everything that moves programs and the tree at once: two instances whose audio threads take
// program changes, the editors' loads, saves and renames (a rename saves the program), the
// loaders, and another process adding and renaming entries in the store. Whatever interleaves, each
// instance ends on one preset's whole program (its marker and its volume agree), and the
// threads' locks are taken in one order (a ThreadSanitizer run reports none out of it).
TEST_F(WeaverMidiThreadsTest, ProgramChangesEditsAndAnotherProcessAtOnce) {
    auto first = make();
    auto second = make();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto volume = parameter("VOLUME_VCA1");
    // Default0 (marker 0.25, volume 0.3) and Default_Preset (marker 0.75, volume 0.9).
    first->setParameter(342, 0.25f);
    first->setParameter(volume, 0.3f);
    ASSERT_EQ(first->saveAsNewPreset(), 0);
    first->selectPreset(1);
    first->setParameter(342, 0.75f);
    first->setParameter(volume, 0.9f);
    ASSERT_EQ(first->savePatch(), 0);
    // Both programs as saved, and the images of the saved presets.
    second->selectPreset(1);
    for (CWeaver* w : {first.get(), second.get()})
        ASSERT_TRUE(w->waitForPresetImages(std::chrono::seconds(5)));

    const pid_t other = ::fork();
    if (other == 0) {
        PresetLibrarySettings settings("TarnWeave2", "TARN");
        settings.setInstallLookup(kRegistryKey, "not installed");
        PresetManager library(&settings);
        for (int n = 0;; ++n) {
            char name[256] = {};
            std::snprintf(name, sizeof name, "Z%d", n % 4);
            if (library.findBank("Other") < 0) {
                char bank[256] = "Other", sub[256] = "Sub", preset[256] = "P";
                library.createBank(bank, sub, preset);
            }
            const int b = library.findBank("Other");
            if (b >= 0) library.renameSubBank(name, b, 0);
        }
    }
    struct Other {
        pid_t pid;
        ~Other() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } guard{other};

    auto audio = [&](CWeaver& w, int seed) {
        return std::jthread([&w, seed](std::stop_token stop) {
            std::vector<float> left(64), right(64);
            float* outputs[2] = {left.data(), right.data()};
            for (int n = 0; !stop.stop_requested(); ++n) {
                sendEvents(w, {midiEvent(0xB0, 0, 1, 0), midiEvent(0xB0, 32, 1, 1),
                               midiEvent(0xC0, (n + seed) % 2, 0, n % 64)});
                w.processReplacing(nullptr, outputs, 64);
            }
        });
    };
    {
        std::jthread a = audio(*first, 0);
        std::jthread b = audio(*second, 1);
        std::jthread edits([&](std::stop_token stop) {
            for (int n = 0; !stop.stop_requested() && n < 20; ++n) {
                second->selectPreset(n % 2);
                second->renamePreset(n % 4 < 2 ? "Default_Preset2" : "Default_Preset", 0, 0, 1);
            }
        });
        for (int round = 0; round < 20; ++round) {
            first->selectPreset(round % 2);
            if (round % 5 == 0) first->savePatch();
        }
    }
    for (CWeaver* w : {first.get(), second.get()}) {
        const float marker = w->getParameter(342);
        EXPECT_FLOAT_EQ(w->getParameter(volume), marker < 0.5f ? 0.3f : 0.9f)
            << "marker " << marker;
    }
}

} // namespace
