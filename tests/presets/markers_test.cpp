#include "install_fixture.h"
#include "presets/preset_manager.h"

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace presets_test {
namespace {

using namespace std::string_literals;

class MarkersTest : public InstallFixture {
protected:
    std::set<std::string> rootFiles() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(install))
            if (e.is_regular_file() || e.is_symlink()) out.insert(e.path().filename().string());
        return out;
    }
    std::set<std::string> modifiedMarkers() const {
        std::set<std::string> out;
        for (const auto& n : rootFiles())
            if (n.rfind("modified", 0) == 0) out.insert(n);
        return out;
    }
    // A second name for the cache file as it is now (which keeps its inode from being reused),
    // and whether the cache file is still that file.
    void pinCache() const {
        fs::remove(install / "pinned");
        fs::create_hard_link(install / "twbt.dat", install / "pinned");
    }
    bool cacheIsPinned() const {
        std::error_code ec;
        return fs::equivalent(install / "twbt.dat", install / "pinned", ec);
    }
    void addPreset(PresetManager& m) {
        char name[256] = "New";
        ASSERT_EQ(m.addPreset(name, 0, 0), kFileOk);
    }
};

TEST_F(MarkersTest, WithoutRunningMarkersAStaleCacheIsRebuiltFromTheStore) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    writeFile("twbt.dat", "TARN\0\x04"s
                          "0000"
                          "NBBK\0\x02"s
                          "00"); // stale
    {
        PresetManager m(&settings);
        EXPECT_EQ(m.instanceNumber(), 1);
        EXPECT_EQ(m.countRunningInstances(), 0);
        EXPECT_EQ(m.bankCount(), 1) << "the stale cache file was not deleted";
        addPreset(m);
        EXPECT_TRUE(modifiedMarkers().empty());
        writeFile("modified1", "");
        ChangeLog c;
        m.addListener(&c);
        EXPECT_EQ(m.pollForChanges(), kFileOk);
        EXPECT_EQ(c.log, "");
    }
    EXPECT_FALSE(exists("session.dat"));
}

// Without running markers, a start reads the cache file when it stands for the store as it is,
// and a shutdown leaves it as it was; any change of the store's names, by the library or
// beside it, makes the next start build the tree from the store and write the file anew.
TEST_F(MarkersTest, TheCacheFileIsReadAndKeptWhileItStandsForTheStore) {
    struct Case {
        const char* what;
        bool byHand; // made beside the library: the cache file is dated back first
        std::function<void(MarkersTest&)> change;
        std::vector<std::string> presets; // of the first sub-bank at the next start
        bool kept;                        // the same cache file after the next start and end
    };
    const std::vector<Case> cases = {
        {"nothing changed", false, [](MarkersTest&) {}, {"Lead", "Bass"}, true},
        {"a name file rewritten by hand",
         true,
         [](MarkersTest& t) { t.writeFile("save/P0/B0/I0/NomInstrument", "Other"); },
         {"Other", "Bass"},
         false},
        {"a preset folder added by hand",
         true,
         [](MarkersTest& t) { t.writeFile("save/P0/B0/I2/NomInstrument", "Added"); },
         {"Lead", "Bass", "Added"},
         false},
        {"a preset folder removed by hand",
         true,
         [](MarkersTest& t) { fs::remove_all(t.install / "save/P0/B0/I1"); },
         {"Lead"},
         false},
        {"a preset's name file removed by hand",
         true,
         [](MarkersTest& t) { fs::remove(t.install / "save/P0/B0/I1/NomInstrument"); },
         {"Lead"},
         false},
        // The editing life wrote the file anew at its end, so the next start reads it.
        {"an edit by the library",
         false,
         [](MarkersTest& t) {
             PresetManager m(&t.settings);
             ASSERT_EQ(m.renamePreset("Low", 0, 0, 1), kFileOk);
         },
         {"Lead", "Low"},
         true},
        {"the generation file behind the store",
         false,
         [](MarkersTest& t) { t.writeFile("twbt.dat.generation", "2 1\n"); },
         {"Lead", "Bass"},
         false},
        {"the generation file gone",
         false,
         [](MarkersTest& t) { fs::remove(t.install / "twbt.dat.generation"); },
         {"Lead", "Bass"},
         false},
        {"a damaged cache file",
         false,
         [](MarkersTest& t) {
             t.writeFile("twbt.dat", "TARN\0\x04"s
                                     "0000"
                                     "NBBK");
         },
         {"Lead", "Bass"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install / "save");
        for (const char* f : {"twbt.dat", "twbt.dat.generation"})
            fs::remove(install / f);
        writeStore({{"Pads", {{"Warm", {"Lead", "Bass"}}}}});
        { PresetManager first(&settings); }
        ASSERT_TRUE(exists("twbt.dat"));
        if (c.byHand)
            fs::last_write_time(install / "twbt.dat",
                                fs::last_write_time(install / "twbt.dat") - std::chrono::hours(1));
        c.change(*this);
        if (exists("twbt.dat")) pinCache();
        {
            PresetManager next(&settings);
            std::vector<std::string> names;
            for (int k = 0; k < next.getPresetCount(0, 0); ++k)
                names.push_back(next.getPresetName(0, 0, k));
            EXPECT_EQ(names, c.presets);
        }
        ASSERT_TRUE(exists("twbt.dat"));
        EXPECT_EQ(cacheIsPinned(), c.kept);
        // Whatever happened, the file now stands for the store: the start after reads it.
        pinCache();
        { PresetManager again(&settings); }
        EXPECT_TRUE(cacheIsPinned());
    }
}

TEST_F(MarkersTest, OneRunningMarker) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    writeFile("running", "");
    writeFile("save/stray.txt", "x");
    {
        ChangeLog c;
        PresetManager* m = PresetManager::acquire(&settings, &c);
        EXPECT_EQ(m->instanceNumber(), 2);
        EXPECT_FALSE(exists("save/stray.txt")) << "housekeeping runs with exactly one marker";
        EXPECT_TRUE(exists("save/controlMidi"));
        addPreset(*m);
        EXPECT_TRUE(modifiedMarkers().empty());
        EXPECT_EQ(m->pollForChanges(), kFileOk);
        EXPECT_EQ(c.log, "P");
        PresetManager::release(&c);
    }
    EXPECT_TRUE(exists("session.dat"));
    // The next start keeps and reads the cache file: a change behind its back is not seen.
    writeFile("save/P0/NomPreset", "Renamed");
    PresetManager m(&settings);
    EXPECT_FALSE(exists("session.dat"));
    EXPECT_EQ(m.getBankName(0), "Pads");
}

TEST_F(MarkersTest, ThreeRunningMarkersAndTheChangePoll) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    for (const char* n : {"running", "running1", "running-x", "Running2"})
        writeFile(n, "");
    fs::create_directories(install / "running3");
    PresetManager m(&settings);
    EXPECT_EQ(m.countRunningInstances(), 3);
    EXPECT_EQ(m.instanceNumber(), 4);
    addPreset(m);
    EXPECT_EQ(modifiedMarkers(), (std::set<std::string>{"modified1", "modified2", "modified3"}));

    ChangeLog c;
    m.addListener(&c);
    EXPECT_EQ(m.pollForChanges(), kFileOk);
    EXPECT_EQ(c.log, "") << "no marker for process 4";

    // Another process renames the preset and marks this one.
    writeFile("save/P0/B0/I1/NomInstrument", "Other");
    writeFile("modified4", "");
    EXPECT_EQ(m.pollForChanges(), kFileOk);
    EXPECT_EQ(c.log, "BSP");
    EXPECT_EQ(m.getPresetName(0, 0, 1), "Other");
    EXPECT_EQ(m.getPresetName(m.bankCount(), 0, 1), "Other");
    EXPECT_FALSE(exists("modified4"));

    // A poll whose cache file is gone leaves the marker for a later poll.
    writeFile("modified4", "");
    fs::remove(install / "twbt.dat");
    EXPECT_EQ(m.pollForChanges(), kFileOk);
    EXPECT_EQ(c.log, "BSP");
    EXPECT_TRUE(exists("modified4"));
}

TEST_F(MarkersTest, RepairOfTheSaveFolder) {
    fs::create_directories(install / "save");
    PresetManager m(&settings);
    EXPECT_EQ(m.checkSaveDirectory(), kFileOk);
    EXPECT_EQ(readFile("save/controlMidi"), "");
    EXPECT_EQ(readFile("save/P0/NomPreset"), "Default_Bank");
    EXPECT_EQ(readFile("save/P0/B0/NomBanque"), "Default_SubBank");
    EXPECT_EQ(readFile("save/P0/B0/I0/NomInstrument"), "Default_Preset");
    EXPECT_EQ(readFile("save/P0/B0/I0/Parametres"), "");
    EXPECT_TRUE(m.storeRepaired());

    // Gaps, strays and a negative number.
    for (const char* p : {"P0", "P2", "P7", "P-2"})
        writeFile("save/"s + p + "/NomPreset", p);
    writeFile("save/Pictures/a.png", "");
    writeFile("save/P3a/NomPreset", "");
    writeFile("save/P0/nompreset", "lower case");
    writeFile("save/P2/B0/I0/Parametres", "kept patch");
    writeFile("save/P2/B0/I0/extra.txt", "");
    writeFile("save/P2/B0/I0/Patch7.txt", "");
    writeFile("save/P2/B0/I0/sub/x", "");
    writeFile("save/P2/B0/stray", "");
    EXPECT_EQ(m.checkSaveDirectory(), kFileOk);
    const char* expected[] = {"P-2", "P0", "P2", "P7"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readFile("save/P" + std::to_string(i) + "/NomPreset"), expected[i]) << i;
    EXPECT_FALSE(exists("save/P4"));
    EXPECT_FALSE(exists("save/Pictures"));
    EXPECT_FALSE(exists("save/P3a"));
    EXPECT_FALSE(exists("save/P1/nompreset"));
    EXPECT_FALSE(exists("save/P2/B0/stray"));
    EXPECT_EQ(readFile("save/P2/B0/NomBanque"), "Default_SubBank");
    EXPECT_EQ(readFile("save/P2/B0/I0/Parametres"), "kept patch");
    EXPECT_EQ(readFile("save/P2/B0/I0/NomInstrument"), "Default_Preset");
    EXPECT_TRUE(exists("save/P2/B0/I0/Patch7.txt"));
    EXPECT_FALSE(exists("save/P2/B0/I0/extra.txt"));
    EXPECT_FALSE(exists("save/P2/B0/I0/sub"));
    EXPECT_TRUE(exists("save/P3/B0/I0/Parametres"));
}

// The repair deletes nothing: strays go to the quarantine folder with their content, gaps and
// missing files are mended, and the tree in memory is rebuilt from the repaired store.
TEST_F(MarkersTest, TheRepairPutsStraysAsideAndRebuildsTheTree) {
    writeStore({{"A", {{"S", {"a"}}}}});
    writeFile("save/P2/NomPreset", "C");
    writeFile("save/P2/B0/NomBanque", "S");
    writeFile("save/P2/B0/I0/NomInstrument", "c");
    writeFile("save/P2/B0/I0/Parametres", "patch c");
    writeFile("save/P2/B0/I0/notes.txt", "user notes");
    writeFile("save/P2/B0/I0/old/Parametres", "older patch");
    writeFile("save/Backup/P0/Parametres", "backup");
    writeFile("save/P0/B0/I0/Parametres", "patch a");
    writeFile("save/P0/stray", "stray bytes");
    PresetManager m(&settings);
    // A file this (live) process is writing is not a stray.
    const std::string writing = "save/P0/B0/I0/Parametres.tmp-" + std::to_string(::getpid()) + "-7";
    writeFile(writing, "being written");
    ChangeLog c;
    m.addListener(&c);
    EXPECT_EQ(m.bankCount(), 1) << "the gap hides C";
    EXPECT_EQ(m.checkSaveDirectory(), kFileOk);
    EXPECT_EQ(c.log, "BSP");
    ASSERT_EQ(m.bankCount(), 2);
    EXPECT_EQ(m.getBankName(1), "C");
    EXPECT_EQ(readFile("save/P1/B0/I0/Parametres"), "patch c");
    EXPECT_EQ(readFile("save/P0/B0/I0/Parametres"), "patch a");
    ASSERT_TRUE(exists("recovered"));
    const fs::path quarantine = fs::directory_iterator(install / "recovered")->path();
    auto kept = [&](const std::string& relative) {
        std::ifstream in(quarantine / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(kept("save/Backup/P0/Parametres"), "backup");
    EXPECT_EQ(kept("save/P0/stray"), "stray bytes");
    EXPECT_EQ(kept("save/P1/B0/I0/notes.txt"), "user notes");
    EXPECT_EQ(kept("save/P1/B0/I0/old/Parametres"), "older patch");
    EXPECT_EQ(readFile(writing), "being written");
}

TEST_F(MarkersTest, RepairWithoutTheLibraryReportsAndAlertsOnce) {
    fs::create_directories(install / "save/P0");
    PresetManager m(&settings);
    unlinkLibrary();
    EXPECT_EQ(m.checkSaveDirectory(), kNoFileOrLibrary);
    EXPECT_EQ(m.countRunningInstances(), 0);
    EXPECT_EQ(countShown(dialogs, "Alert !"), 1);
}

TEST_F(MarkersTest, EditsWaitForAnotherProcessHoldingTheStore) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    PresetManager m(&settings);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string lockPath = (install / "twbt.dat.lock").string();
    const std::string donePath = (install / "other-done").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process: holds the store, then leaves a trace just before it lets go.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::usleep(300 * 1000);
        ::close(::open(donePath.c_str(), O_WRONLY | O_CREAT, 0666));
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    addPreset(m);
    EXPECT_TRUE(fs::exists(donePath)) << "the edit did not wait for the other process";
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace presets_test
