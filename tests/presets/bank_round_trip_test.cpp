// A bank made with the plug-in in one install, exported through the Save dialog and imported
// through the Open dialog into a second install, comes back with the same names and patch
// files, and every preset of it renders the same audio as the original.
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "presets/file_io.h"
#include "tests/plugin/weaver_fixture.h"

#include <cmath>

#include <sstream>
#include <vector>

namespace {

using namespace weaver_test;

// Makes a small bank through one plug-in instance, exports it, imports it into a second install
// and compares what each install holds. The dialogs take their answers from a script file named by
// an environment variable, so each answer is queued before its dialog opens. Which store an
// instance uses follows the registry's installdir value, so the first install is recorded before
// that value is rewritten. Both recordings pair the patch text read from disk with audio from a
// fresh instance per preset, and the final loop compares them entry by entry.
struct PresetRecord {
    std::string subBank;
    std::string preset;
    std::string parameters; // the patch file's lines but its "Nom" header lines
    std::vector<float> audio;
};

// Only a prefix at position 0 counts, so "Nom du fichier : Mine" is dropped while "INPUT_VCA1
// None" stays. Each kept line gets a newline back, even a last line that had none.
std::string parameterLines(const std::string& patch) {
    std::istringstream in(patch);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Nom", 0) != 0) out += line + "\n";
    return out;
}

class BankRoundTripTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        // The base fixture's SetUp must run first, since base is used here to form the script's
        // path.
        script = base / "answers";
        ::setenv("VELMORA_DIALOG_SCRIPT", script.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELMORA_DIALOG_SCRIPT");
        InstallFixture::TearDown();
    }
    // The index stays -1 for an identifier that is not found. ASSERT_GE then leaves only this
    // helper, so the test is marked failed but runs on without that setting.
    static void setParameter(CWeaver& w, const char* identifier, float value) {
        tw::plugin::ParameterIndex index = -1;
        tw::plugin::findParameter(identifier, index);
        ASSERT_GE(index, 0) << identifier;
        w.setParameter(index, value);
    }
    // Appends, so answers queue up in call order. The temporary stream closes at the end of the
    // statement, which puts the line on disk before the next dialog call.
    void answer(const std::string& line) { std::ofstream(script, std::ios::app) << line << "\n"; }

    // A held note from a fresh instance on the preset, both channels.
    std::vector<float> render(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
        auto w = make();
        EXPECT_NE(w, nullptr);
        if (!w) return {};
        w->selectPresetPath(bank, subBank, preset);
        w->setSampleRate(44100.0f);
        w->setBlockSize(256);
        w->resume();
        w->playNote(57, 100, 0);
        std::vector<float> in(256, 0.0f), left(256), right(256), out;
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {left.data(), right.data()};
        // 24 blocks of 256 frames are 6144 frames, about 0.14 s at 44100 Hz. The result holds
        // 12288 samples as alternating blocks of left and right, not interleaved frames;
        // comparisons work because every render uses this layout.
        for (int b = 0; b < 24; ++b) {
            w->processReplacing(inputs, outputs, 256);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        return out;
    }

    // Gives the first bank of that name, or -1 when there is none.
    std::int32_t bankIndex(CWeaver& w, const std::string& name) {
        for (std::int32_t i = 0; i < w.getBankCount(); ++i)
            if (w.getBankName(i) == name) return i;
        return -1;
    }

    // The bank's presets in order, with their patch files and sound.
    std::vector<PresetRecord> record(const fs::path& installDir, const std::string& bankName) {
        std::vector<PresetRecord> out;
        // Runs parallel to out: places[n] is the sub-bank and preset index of out[n], needed again
        // once the listing instance is gone.
        std::vector<std::pair<std::int32_t, std::int32_t>> places;
        std::int32_t i = -1;
        {
            // This instance only lists names and lives in its own scope, so it is destroyed before
            // render makes instances of its own.
            auto w = make();
            i = bankIndex(*w, bankName);
            EXPECT_GE(i, 0) << bankName;
            for (std::int32_t j = 0; j < w->getSubBankCount(i); ++j)
                for (std::int32_t k = 0; k < w->getPresetCount(i, j); ++k) {
                    // The library's indices double as folder numbers: bank 1, sub-bank 0, preset 1
                    // is save/P1/B0/I1/Parametres.
                    const fs::path patch = installDir / "save" / ("P" + std::to_string(i)) /
                                           ("B" + std::to_string(j)) / ("I" + std::to_string(k)) /
                                           "Parametres";
                    out.push_back({w->getSubBankName(i, j),
                                   w->getPresetName(i, j, k),
                                   parameterLines(slurp(patch)),
                                   {}});
                    places.emplace_back(j, k);
                }
        }
        for (std::size_t n = 0; n < out.size(); ++n)
            out[n].audio = render(i, places[n].first, places[n].second);
        return out;
    }

    fs::path script;
};

TEST_F(BankRoundTripTest, ExportedAndImportedIntoAnotherInstallTheBankSoundsTheSame) {
    // A bank of two sub-banks and three presets, each saved with its own settings.
    {
        auto w = make();
        ASSERT_NE(w, nullptr);
        w->saveAsNewBank();
        ASSERT_EQ(w->renameBank("My Pads", w->getCurrentBank()), 0);
        // Each preset plays one of oscillator 1's waves through the first amplifier.
        const struct {
            const char* name;
            const char* wave;
            float volume;
        } presets[] = {{"Glass Pad", "OUT_OSC1_SIN", 0.9f},
                       {"Air", "OUT_OSC1_SAW", 0.5f},
                       {"Deep  Lead", "OUT_OSC1_SIN", 0.4f}};
        // Pass 0 edits the preset that came with the new bank, pass 1 adds a preset beside it, and
        // pass 2 opens a second sub-bank. The order is thus Glass Pad and Air in the first
        // sub-bank, Deep  Lead in the second, whose double space must survive the trip too.
        for (int n = 0; n < 3; ++n) {
            if (n == 1) w->saveAsNewPreset();
            if (n == 2) w->saveAsNewSubBank();
            // No attack time and full sustain let the held note sound within the short render.
            setParameter(*w, "TEMPS_ATTAQUE_VCA1", 0.0f);
            setParameter(*w, "NIVEAU_SUSTAIN_VCA1", 1.0f);
            setParameter(*w, "VOLUME_VCA1", presets[n].volume);
            // A cable is stored as the output port's number in a float parameter.
            setParameter(*w, "IN_TRIGG_ADSR_VCA1",
                         static_cast<float>(tw::plugin::outputPortFromName("OUT_TRIGG_CLAVIER")));
            setParameter(*w, "INPUT_VCA1",
                         static_cast<float>(tw::plugin::outputPortFromName(presets[n].wave)));
            ASSERT_EQ(w->renamePreset(presets[n].name, w->getCurrentBank(), w->getCurrentSubBank(),
                                      w->getCurrentPreset()),
                      0);
        }
        // The last pass left the new sub-bank current, so this names the second one.
        ASSERT_EQ(w->renameSubBank("Second", w->getCurrentBank(), w->getCurrentSubBank()), 0);
        // The Save dialog, then the export of the selected bank.
        answer("file " + (base / "My Pads.twb").string());
        CWinFileIO file(w->getSettings());
        ASSERT_EQ(file.saveWithDialog(nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(w->exportBank(&file), 0);
        file.close();
    }
    ASSERT_TRUE(fs::exists(base / "My Pads.twb"));
    const std::vector<PresetRecord> original = record(install, "My Pads");
    ASSERT_EQ(original.size(), 3u);
    // Presets 0 and 2 share a wave and differ in volume, 0.9 against 0.4. If the renders were all
    // alike, the comparison after the import could not tell a mixed-up preset from the right one.
    EXPECT_NE(original[0].audio, original[1].audio);
    EXPECT_NE(original[0].audio, original[2].audio);
    // Two silent renders would compare equal, so the first preset must peak above 0.001 of full
    // scale.
    float peak = 0.0f;
    for (const float s : original[0].audio)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 1e-3f) << "the preset is silent";

    // A second install, with only the initial store.
    const fs::path second = base / "Second Install";
    ASSERT_EQ(presets::createInitialStore(second.string(), writeInitialPatch), 0);
    fs::create_symlink(TW_VELFFCT_PATH, second / "libVelFfct.so");
    // Must come before the next make(), which is meant to open the second store.
    ASSERT_TRUE(platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                                kRegistryKey, "installdir", second.string()));
    {
        auto w = make();
        ASSERT_NE(w, nullptr);
        const std::string selected = w->presetSelection().currentPresetName;
        answer("file " + (base / "My Pads.twb").string());
        CWinFileIO file(w->getSettings());
        ASSERT_EQ(file.openWithDialog(nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(w->importBank(&file), 0);
        file.close();
        EXPECT_EQ(w->getBankCount(), 3); // the initial bank, the import, All
        EXPECT_EQ(w->presetSelection().currentPresetName, selected) << "an import loads nothing";
        // A damaged file answers -1 and adds nothing.
        spit(base / "cut.twb", slurp(base / "My Pads.twb").substr(0, 40));
        answer("file " + (base / "cut.twb").string());
        CWinFileIO cut(w->getSettings());
        ASSERT_EQ(cut.openWithDialog(nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(w->importBank(&cut), -1);
        EXPECT_EQ(w->importBank(nullptr), -1);
        EXPECT_EQ(w->getBankCount(), 3);
    }
    const std::vector<PresetRecord> imported = record(second, "My Pads");
    // Has to stop the test on a mismatch, because the loop below indexes imported by original's
    // size.
    ASSERT_EQ(imported.size(), original.size());
    for (std::size_t n = 0; n < original.size(); ++n) {
        EXPECT_EQ(imported[n].subBank, original[n].subBank) << n;
        EXPECT_EQ(imported[n].preset, original[n].preset) << n;
        EXPECT_EQ(imported[n].parameters, original[n].parameters) << n;
        // 799 * 8 is 6392 bytes; the floor keeps two empty or stunted patch texts from passing as
        // equal.
        EXPECT_GT(imported[n].parameters.size(), 799u * 8) << n;
        // Exact equality without tolerance, so it relies on two fresh instances rendering the same
        // preset identically.
        EXPECT_TRUE(imported[n].audio == original[n].audio) << original[n].preset;
    }
}

} // namespace
