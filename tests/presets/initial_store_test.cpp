/*
 * Checks that createInitialStore builds a store PresetManager can load, leaves an existing one
 * untouched, and can be run again after a failure. The caller supplies the function that writes
 * the patch file, so the tests can count its calls or make it fail. Results are read back from
 * disk and through the manager.
 */
#include "install_fixture.h"
#include "presets/initial_store.h"
#include "presets/preset_manager.h"

namespace presets_test {
namespace {

class InitialStoreTest : public InstallFixture {};

TEST_F(InitialStoreTest, AFreshInstallGetsAStoreThatLoads) {
    // Counts calls to the writer: it stays at 1 after the second install, which proves the
    // existing patch was not rewritten.
    int patches = 0;
    auto writer = [&](const std::string& path) {
        ++patches;
        std::ofstream(path) << "patch";
        return true;
    };
    ASSERT_EQ(presets::createInitialStore(install.string(), writer), kFileOk);
    EXPECT_EQ(patches, 1);
    EXPECT_EQ(readFile("save/controlMidi"), "");
    EXPECT_EQ(readFile("save/P0/B0/I0/Parametres"), "patch");
    {
        PresetManager m(&settings);
        EXPECT_EQ(m.getBankName(0), "Default_Bank");
        EXPECT_EQ(m.getSubBankName(0, 0), "Default_SubBank");
        EXPECT_EQ(m.getPresetName(0, 0, 0), "Default_Preset");
        EXPECT_TRUE(m.isUserBank(0));
        EXPECT_NE(m.openParametersForRead(0, 0, 0), nullptr);
        // Housekeeping finds nothing to repair.
        EXPECT_EQ(m.checkSaveDirectory(), kFileOk);
        EXPECT_FALSE(m.storeRepaired());
    }

    // A later install leaves the user's store alone.
    writeFile("save/P0/NomPreset", "Mine");
    writeFile("save/controlMidi", "1 2\n");
    ASSERT_EQ(presets::createInitialStore(install.string(), writer), kFileOk);
    EXPECT_EQ(patches, 1);
    EXPECT_EQ(readFile("save/P0/NomPreset"), "Mine");
    EXPECT_EQ(readFile("save/controlMidi"), "1 2\n");
}

TEST_F(InitialStoreTest, RefusesARelativeDirectoryAndReportsAFailedPatch) {
    const auto emptyPatch = [](const std::string& path) { return std::ofstream(path).good(); };
    EXPECT_EQ(presets::createInitialStore("relative", emptyPatch), kNoInstallDir);
    EXPECT_EQ(
        presets::createInitialStore(install.string(), [](const std::string&) { return false; }),
        kShortWrite);
    // The bank's name file must be absent after a failed patch. The retry below then succeeds and
    // writes the patch, so the failed attempt does not pass for a finished store.
    EXPECT_FALSE(exists("save/P0/NomPreset"));
    ASSERT_EQ(presets::createInitialStore(install.string(), emptyPatch), kFileOk);
    EXPECT_EQ(readFile("save/P0/B0/I0/Parametres"), "");
}

} // namespace
} // namespace presets_test
