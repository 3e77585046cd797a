// The factory banks: adding them to a store that holds the user's banks (every user byte kept,
// each bank once, a second install a no-op), the rack check that the design tool and the render
// test rely on, the effect build's start-up pass-through, and every factory preset loaded by the
// plug-in and rendered: instrument presets playing a short phrase, effect presets processing
// noise and a sine through the effect build. Each must be finite, audible, free of DC and below
// full scale; pitched instrument presets must show the played pitches as spectral peaks.
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "presets/factory/factory_banks.h"
#include "tests/presets/factory_render_fixture.h"
#include "tests/support/signal/signal_measure.h"
#include "tools/factory/rack_modules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

namespace {

using namespace factory_render;

constexpr const char* kInstrumentBank = "Factory";
constexpr const char* kEffectBank = "Factory_Efx";

// Every file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(e.path(), root).string();
        files[relative] = e.is_regular_file() ? slurp(e.path()) : "<folder>";
    }
    return files;
}

std::vector<presets::FactoryBank> factoryBanks() {
    std::string error;
    auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
    EXPECT_FALSE(banks.empty()) << error;
    return banks;
}

class FactoryInstallTest : public InstallFixture {
protected:
    int add(std::vector<std::string>& added) {
        std::string error;
        const int r = presets::addFactoryBanks(install.string(), factoryBanks(), added, error);
        EXPECT_EQ(r, 0) << error;
        return r;
    }
    fs::path save() const { return install / "save"; }
};

TEST_F(FactoryInstallTest, TheFolderHoldsBothBuildsBanksWithEnoughPresets) {
    int instrument = 0, effect = 0;
    for (const auto& bank : factoryBanks())
        for (const auto& sub : bank.subBanks)
            (bank.name == kInstrumentBank ? instrument : effect) +=
                static_cast<int>(sub.presets.size());
    EXPECT_GE(instrument, 32);
    EXPECT_GE(effect, 8);
}

TEST_F(FactoryInstallTest, AddsEachBankOnceAfterTheUsersBanksAndKeepsEveryUserByte) {
    // A user's store: the initial bank and a bank of their own, a cache file of the last run.
    spit(save() / "P1" / "NomPreset", std::string("Mine\0", 5));
    spit(save() / "P1" / "B0" / "NomBanque", "Leads");
    spit(save() / "P1" / "B0" / "I0" / "NomInstrument", "MyLead");
    spit(save() / "P1" / "B0" / "I0" / "Parametres", "Nom du fichier      : Mine\n");
    spit(install / "twbt.dat", "cache");
    const auto before = snapshot(save());

    std::vector<std::string> added;
    ASSERT_EQ(add(added), 0);
    EXPECT_EQ(added, (std::vector<std::string>{kInstrumentBank, kEffectBank}));
    const auto after = snapshot(save());
    for (const auto& [path, bytes] : before) {
        ASSERT_TRUE(after.count(path)) << path;
        EXPECT_EQ(after.at(path), bytes) << path;
    }
    EXPECT_EQ(slurp(save() / "P2" / "NomPreset"), "Factory FACTORY");
    EXPECT_EQ(slurp(save() / "P3" / "NomPreset"), "Factory_Efx FACTORY");
    EXPECT_FALSE(fs::exists(install / "twbt.dat")) << "the next start rebuilds the cache";
    for (const auto& e : fs::directory_iterator(save()))
        EXPECT_NE(e.path().filename().string().front(), '.') << "no staging folder left";

    // The plug-in sees the banks, typed, with every preset in name order.
    {
        auto w = make();
        ASSERT_EQ(w->getBankCount(), 5); // four banks and All
        EXPECT_EQ(w->getBankName(1), "Mine");
        EXPECT_TRUE(w->isUserBank(1));
        const auto banks = factoryBanks();
        for (int i = 0; i < 2; ++i) {
            const auto& bank = banks[static_cast<std::size_t>(i)];
            EXPECT_EQ(w->getBankName(2 + i), bank.name);
            EXPECT_FALSE(w->isUserBank(2 + i));
            ASSERT_EQ(w->getSubBankCount(2 + i), static_cast<int>(bank.subBanks.size()));
            for (int j = 0; j < w->getSubBankCount(2 + i); ++j) {
                const auto& sub = bank.subBanks[static_cast<std::size_t>(j)];
                EXPECT_EQ(w->getSubBankName(2 + i, j), sub.name);
                ASSERT_EQ(w->getPresetCount(2 + i, j), static_cast<int>(sub.presets.size()));
                for (int k = 0; k < w->getPresetCount(2 + i, j); ++k)
                    EXPECT_EQ(w->getPresetName(2 + i, j, k),
                              sub.presets[static_cast<std::size_t>(k)].name);
            }
        }
    }

    // A second install changes nothing, not even the cache the plug-in has written since.
    const auto installed = snapshot(install);
    ASSERT_EQ(add(added), 0);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(snapshot(install), installed);
}

TEST_F(FactoryInstallTest, ABankOfTheSameNameOrAStoreInNeedOfRepairIsLeftAlone) {
    // The user already has a bank named like the instrument bank: only the other is added.
    spit(save() / "P1" / "NomPreset", "Factory");
    spit(save() / "P1" / "B0" / "NomBanque", "Mine");
    std::vector<std::string> added;
    ASSERT_EQ(add(added), 0);
    EXPECT_EQ(added, (std::vector<std::string>{kEffectBank}));
    EXPECT_EQ(slurp(save() / "P1" / "NomPreset"), "Factory");
    EXPECT_EQ(slurp(save() / "P2" / "NomPreset"), "Factory_Efx FACTORY");

    // A folder at the next number without its name file: nothing is written.
    fs::remove_all(save() / "P2");
    spit(save() / "P2" / "B0" / "NomBanque", "Orphan");
    const auto before = snapshot(install);
    std::string error;
    EXPECT_NE(presets::addFactoryBanks(install.string(), factoryBanks(), added, error), 0);
    EXPECT_NE(error.find("P2"), std::string::npos) << error;
    EXPECT_EQ(snapshot(install), before);
}

TEST_F(FactoryInstallTest, AFactoryFolderWithNamesTheLibraryCannotHoldIsRefused) {
    const fs::path folder = base / "factory";
    spit(folder / "Bank" / "Sub" / "Good.txt", "x");
    std::string error;
    EXPECT_EQ(presets::readFactoryFolder(folder.string(), error).size(), 1u);
    for (const fs::path& bad :
         {folder / "Bank" / "Sub" / "Two words.txt", folder / "Bank" / "Empty sub" / "x.txt"}) {
        spit(bad, "x");
        error.clear();
        EXPECT_TRUE(presets::readFactoryFolder(folder.string(), error).empty()) << bad;
        EXPECT_FALSE(error.empty());
        fs::remove_all(bad.parent_path() == folder / "Bank" / "Sub" ? bad : bad.parent_path());
    }
    fs::create_directories(folder / "Bank" / "Nothing");
    EXPECT_TRUE(presets::readFactoryFolder(folder.string(), error).empty());
    EXPECT_NE(error.find("Nothing"), std::string::npos) << error;
}

// A module that a cable reaches by an input or an output is hidden unless a slot of its rack
// holds its index (a fraction truncates, as the racks read it); modules without cables, and the
// modules outside the racks, are never named.
TEST(FactoryRackModules, ACabledModuleOutsideEverySlotIsNamed) {
    std::map<tw::plugin::ParameterIndex, float> program;
    const auto set = [&](const char* identifier, float value) {
        tw::plugin::ParameterIndex i = -1;
        tw::plugin::findParameter(identifier, i);
        ASSERT_GE(i, 0) << identifier;
        program[i] = value;
    };
    const auto port = [](const char* name) {
        return static_cast<float>(tw::plugin::outputPortFromName(name));
    };
    const auto hidden = [&] {
        return factory_design::modulesOutsideSlots([&](tw::plugin::ParameterIndex i) {
            const auto it = program.find(i);
            if (it != program.end()) return it->second;
            return tw::plugin::inputPortOfParameter(i) >= 0 ? -1.0f : 0.0f;
        });
    };
    // The default program's racks: filters 1 to 3 and LFO 1; envelopes 1 to 4, the trigger
    // delay, envelopes 5 and 6, the noise.
    const float twoUnit[] = {0, 1, 2, 3}, oneUnit[] = {0, 1, 2, 3, 6, 4, 5, 7};
    for (int s = 0; s < 4; ++s)
        program[391 + s] = twoUnit[s];
    for (int s = 0; s < 8; ++s)
        program[395 + s] = oneUnit[s];
    set("INPUT_VCA1", port("OUT_OSC1_SAW"));
    set("INPUT_FILTRE1", port("OUT_NOISE_WHITE0"));
    EXPECT_TRUE(hidden().empty());

    set("INPUT_AUDIO_FORMANT", port("OUT_OSC1_SAW")); // by an input
    set("IN_FM1_OSC1", port("OUT_SAMPLE1"));          // by an output
    EXPECT_EQ(hidden(), (std::vector<std::string>{"Formant", "Sample and hold 1"}));
    program[393] = 5.7f;  // TRANCHE2U_3 shows the formant filter
    program[399] = 13.0f; // TRANCHE1U_5 the first sample and hold
    EXPECT_TRUE(hidden().empty());
    program[391] = 15.0f; // filter 1 leaves its slot
    EXPECT_EQ(hidden(), (std::vector<std::string>{"Filter 1"}));
}

// ----- rendering -----------------------------------------------------------------------------

// Finite, audible, no DC above -40 dBFS, peak below 0 dBFS; both channels. Returns a summary.
std::string checkLevels(const Stereo& s, const std::string& name) {
    double sumSquares = 0.0;
    float peak = 0.0f;
    for (const auto* channel : {&s.left, &s.right}) {
        double sum = 0.0;
        for (float x : *channel) {
            if (!std::isfinite(x)) {
                ADD_FAILURE() << name << ": a sample is not finite";
                return {};
            }
            sum += x;
            sumSquares += static_cast<double>(x) * x;
            peak = std::max(peak, std::fabs(x));
        }
        const double dc = std::fabs(sum / static_cast<double>(channel->size()));
        EXPECT_LT(test_signal::db(dc + 1e-12), -40.0) << name << ": DC";
    }
    const double rms = std::sqrt(sumSquares / static_cast<double>(2 * s.left.size()));
    EXPECT_GT(test_signal::db(rms), -45.0) << name << ": too quiet";
    EXPECT_LT(peak, 1.0f) << name << ": clips";
    char text[96];
    std::snprintf(text, sizeof text, "rms %6.1f dB  peak %6.1f dB", test_signal::db(rms + 1e-12),
                  test_signal::db(peak + 1e-12));
    return text;
}

// Until a preset is chosen the effect build passes its stereo input through unchanged in level,
// as inserted on a track; the instrument build keeps the silent default program. A start-up
// preset that cables its own sound is left as it is.
TEST_F(FactoryInstallTest, OnlyTheEffectBuildStartsByPassingItsInputThrough) {
    const auto sine = [](int n) {
        return 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * n / kRate));
    };
    const auto level = [](const std::vector<float>& x) {
        double sum = 1e-20;
        for (std::size_t i = x.size() / 2; i < x.size(); ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return 10.0 * std::log10(sum / static_cast<double>(x.size() / 2));
    };
    const double input = 20.0 * std::log10(0.25 / std::sqrt(2.0));
    for (const auto* identity : {&tw::plugin::kEffectIdentity, &tw::plugin::kInstrumentIdentity}) {
        auto w = make(*identity);
        ASSERT_NE(w, nullptr);
        w->setSampleRate(static_cast<float>(kRate));
        w->setBlockSize(512);
        w->resume();
        Stereo out;
        render(*w, out, static_cast<int>(kRate * 0.5), sine);
        if (identity == &tw::plugin::kEffectIdentity) {
            EXPECT_NEAR(level(out.left), input, 0.1) << "left";
            EXPECT_NEAR(level(out.right), input, 0.1) << "right";
        } else {
            EXPECT_LT(level(out.left), -90.0);
            EXPECT_LT(level(out.right), -90.0);
        }
    }

    // A start-up preset of the user's that plays oscillator 1 keeps its own cables.
    const fs::path patch = patchFile();
    std::string text = slurp(patch);
    const std::string from = "INPUT_VCA1 None", to = "INPUT_VCA1 OUT_OSC1_SIN";
    ASSERT_NE(text.find(from), std::string::npos);
    spit(patch, text.replace(text.find(from), from.size(), to));
    auto w = make(tw::plugin::kEffectIdentity);
    ASSERT_NE(w, nullptr);
    tw::plugin::ParameterIndex vca1 = -1, vca2 = -1;
    tw::plugin::findParameter("INPUT_VCA1", vca1);
    tw::plugin::findParameter("INPUT_VCA2", vca2);
    EXPECT_EQ(w->getParameter(vca1), tw::plugin::outputPortFromName("OUT_OSC1_SIN"));
    EXPECT_LT(w->getParameter(vca2), 0.0f);
}

using FactoryRenderTest = factory_render::FactoryRenderFixture;

// Sub-banks whose presets play the keys' pitches; the others (sequences, ring modulation and
// frequency shifts, drones, noises) are only checked for level.
const std::set<std::string> kPitched = {"Basses", "Bells", "Formants", "Keys",
                                        "Leads",  "Pads",  "Plucks"};

// One test per sub-bank of the instrument's factory bank, so that each stays short.
class FactoryInstrumentTest : public FactoryRenderTest,
                              public ::testing::WithParamInterface<std::string> {};

std::vector<std::string> instrumentSubBanks() {
    std::string error;
    std::vector<std::string> names;
    for (const auto& bank : presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error))
        if (bank.name == kInstrumentBank)
            for (const auto& sub : bank.subBanks)
                names.push_back(sub.name);
    return names;
}

TEST_P(FactoryInstrumentTest, EveryPresetPlaysItsPhrase) {
    auto w = start(tw::plugin::kInstrumentIdentity);
    const int bank = bankIndex(*w, kInstrumentBank);
    ASSERT_GE(bank, 0);
    const std::string sub = GetParam();
    int j = 0;
    while (j < w->getSubBankCount(bank) && w->getSubBankName(bank, j) != sub)
        ++j;
    ASSERT_LT(j, w->getSubBankCount(bank)) << sub;
    const bool pitched = kPitched.count(sub) > 0;
    const std::vector<int> keys =
        sub == "Basses" ? std::vector<int>{45, 48, 52} : std::vector<int>{60, 64, 67};
    const int noteFrames = static_cast<int>(kRate * 0.5);
    for (int k = 0; k < w->getPresetCount(bank, j); ++k) {
        const std::string name = sub + "/" + w->getPresetName(bank, j, k);
        w->selectPresetPath(bank, j, k);
        ASSERT_EQ(
            w->getPresetName(w->getCurrentBank(), w->getCurrentSubBank(), w->getCurrentPreset()),
            w->getPresetName(bank, j, k));
        // A tenth of a second of silence first, as after any load (see the effects).
        Stereo settle, out;
        render(*w, settle, static_cast<int>(kRate * 0.1));
        std::string pitches;
        for (int key : keys) {
            sendMidi(*w, 0x90, key, 100);
            const std::size_t from = out.left.size();
            render(*w, out, noteFrames);
            sendMidi(*w, 0x80, key, 0);
            // The note's second half, both channels summed.
            std::vector<float> window;
            for (std::size_t i = from + static_cast<std::size_t>(noteFrames / 2);
                 i < out.left.size(); ++i)
                window.push_back(out.left[i] + out.right[i]);
            const bool peak =
                test_signal::pitchProminence(window, 440.0 * std::pow(2.0, (key - 69) / 12.0),
                                             kRate) > test_signal::kHeardPitch;
            pitches += peak ? " +" : " -";
            if (pitched) {
                EXPECT_TRUE(peak) << name << ": key " << key;
            }
        }
        render(*w, out, noteFrames);
        const std::string levels = checkLevels(out, name);
        std::printf("%-28s %s  pitches%s\n", name.c_str(), levels.c_str(), pitches.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(SubBanks, FactoryInstrumentTest, ::testing::ValuesIn(instrumentSubBanks()),
                         [](const auto& info) { return info.param; });

TEST_F(FactoryRenderTest, EveryEffectPresetProcessesNoiseAndASine) {
    auto w = start(tw::plugin::kEffectIdentity);
    const int bank = bankIndex(*w, kEffectBank);
    ASSERT_GE(bank, 0);
    // Both at a track's level: the effects keep a mix's loudness, so a full-scale noise would
    // leave them no headroom.
    const auto sine = [](int n) {
        return 0.125f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * n / kRate));
    };
    const auto noise = [white = test_signal::noise()](int n) { return 0.25f * white(n); };
    const int frames = static_cast<int>(kRate * 0.75);
    for (int j = 0; j < w->getSubBankCount(bank); ++j) {
        for (int k = 0; k < w->getPresetCount(bank, j); ++k) {
            const std::string name =
                w->getSubBankName(bank, j) + "/" + w->getPresetName(bank, j, k);
            w->selectPresetPath(bank, j, k);
            for (const auto& [what, input] :
                 std::vector<std::pair<std::string, test_signal::Signal>>{{"noise", noise},
                                                                          {"sine", sine}}) {
                // A tenth of a second of silence first: the chorus, the delay and the formant
                // filter take that long to settle after a load.
                Stereo settle, out;
                render(*w, settle, static_cast<int>(kRate * 0.1));
                render(*w, out, frames, input);
                const std::string levels = checkLevels(out, name + " on " + what);
                // It changes the signal: what differs from the input is no more than 20 dB down.
                double in2 = 0.0, diff2 = 0.0;
                for (std::size_t i = 0; i < out.left.size(); ++i) {
                    const double x = input(static_cast<int>(i));
                    in2 += x * x;
                    diff2 += (out.left[i] - x) * (out.left[i] - x);
                }
                EXPECT_GT(test_signal::db(std::sqrt(diff2 / in2)), -20.0)
                    << name << " passes the " << what << " unchanged";
                std::printf("%-28s %-5s %s\n", name.c_str(), what.c_str(), levels.c_str());
            }
        }
    }
}

// A chord struck on the frame of the program change that chooses its preset plays at the
// preset's own level, not at the end of a glide from the previous preset's amplifier level: its
// level over its first 0.1 s is that of the same chord struck after the preset has settled in a
// fresh instance, within 3 dB (the oscillators' phases differ between the two).
TEST_F(FactoryRenderTest, AChordOnTheFrameOfItsProgramChangePlaysAtThePresetsLevel) {
    struct Case {
        const char* from;
        const char* to;
    };
    const Case cases[] = {{"Keys/Clavinet", "Keys/Drawbar_Organ"},
                          {"Keys/Drawbar_Organ", "Basses/Sub_Bass"}};
    const auto chord = [](CWeaver& x, int offset) {
        sendEvents(x, {midiEvent(0x90, 36, 127, offset), midiEvent(0x90, 40, 127, offset),
                       midiEvent(0x90, 43, 127, offset), midiEvent(0x90, 48, 127, offset)});
    };
    // From frame 600 on: the old sound's fade (at most 5 ms after frame 100) is over.
    const auto level = [](const Stereo& s) {
        double sum = 1e-20;
        const std::size_t end = std::min<std::size_t>(s.size(), 600 + 4410);
        for (const auto* channel : {&s.left, &s.right})
            for (std::size_t i = 600; i < end; ++i)
                sum += static_cast<double>((*channel)[i]) * (*channel)[i];
        return 10.0 * std::log10(sum / static_cast<double>(2 * (end - 600)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        auto w = start(tw::plugin::kInstrumentIdentity);
        const int bank = bankIndex(*w, kInstrumentBank);
        ASSERT_GE(bank, 0);
        const auto find = [&](const std::string& path, int& j, int& k) {
            for (j = 0; j < w->getSubBankCount(bank); ++j)
                for (k = 0; k < w->getPresetCount(bank, j); ++k)
                    if (w->getSubBankName(bank, j) + "/" + w->getPresetName(bank, j, k) == path)
                        return true;
            return false;
        };
        int fromSub = 0, fromPreset = 0, toSub = 0, toPreset = 0;
        ASSERT_TRUE(find(c.from, fromSub, fromPreset));
        ASSERT_TRUE(find(c.to, toSub, toPreset));
        choose(*w, bank, fromSub, fromPreset);
        chord(*w, 0);
        Stereo played, changed;
        render(*w, played, static_cast<int>(kRate * 0.3));
        sendEvents(*w, {midiEvent(0xB0, 123, 0, 0)});
        choose(*w, bank, toSub, toPreset, 100); // the change and the chord share a frame
        chord(*w, 100);
        render(*w, changed, static_cast<int>(kRate * 0.3));

        auto settled = start(tw::plugin::kInstrumentIdentity);
        choose(*settled, bank, toSub, toPreset);
        Stereo quiet, reference;
        render(*settled, quiet, static_cast<int>(kRate * 0.2));
        chord(*settled, 100);
        render(*settled, reference, static_cast<int>(kRate * 0.3));
        EXPECT_NEAR(level(changed), level(reference), 3.0);
    }
}

} // namespace
