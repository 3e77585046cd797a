// Both plug-in builds as a host sees them: loaded with dlopen into the test host, identity,
// capabilities, refusal of a version-0 host, and the process-wide construction-failure mark.
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/vsthost/vst_test_host.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace weaver_test;
using tw::test::VstTestHost;

// Runs the same host-side checks against both plug-in libraries, with one table row of expected
// values for each. A test prepares or damages the files of its temporary install, loads a library
// into a test host, and then looks at whether an instance comes back and what it answers. The
// order matters, because the install is read during construction. State kept by a loaded library,
// such as the failure mark and the shared preset manager, outlives a single instance, so the
// lifetime of each host object is part of what is tested.
struct Build {
    const char* path;
    const char* effectName;
    VstInt32 uniqueId;
    VstInt32 flags;
    VstIntPtr category;
};

// GoogleTest finds this overload through the argument's namespace and prints the effect name in
// place of the raw bytes of the struct.
void PrintTo(const Build& b, std::ostream* os) {
    *os << b.effectName;
}

// The identity test compares the whole flag word, so a flag added to a build fails there until it
// is added here too.
constexpr VstInt32 kCommonFlags =
    effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanMono;
// SecondBuildInTheSameProcessKeepsItsOwnState picks the other build by index 0 or 1, so it relies
// on there being exactly these two rows.
const Build kBuilds[] = {
    {TW_PLUGIN_INSTRUMENT, "Tarn Weave 2", 0x0054324F, kCommonFlags | effFlagsIsSynth,
     kPlugCategSynth},
    {TW_PLUGIN_EFFECT, "Tarn Weave 2 Efx", 0x00543245, kCommonFlags, kPlugCategUnknown},
};

// InstallFixture is already a GoogleTest fixture, so only the parameter interface is added. Each
// test gets a fresh install for each build.
class WeaverHostTest : public InstallFixture, public ::testing::WithParamInterface<Build> {};

TEST_P(WeaverHostTest, ReportsItsIdentity) {
    const Build& b = GetParam();
    VstTestHost host;
    ASSERT_TRUE(host.load(b.path)) << host.error();
    ASSERT_NE(host.mainSymbol(), nullptr);
    AEffect* e = host.instantiate(true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->uniqueID, b.uniqueId);
    EXPECT_EQ(e->flags, b.flags);
    EXPECT_EQ(e->numPrograms, 1);
    // Valid host indices are therefore 0 to 343; the resume test below reads on both sides of that
    // limit.
    EXPECT_EQ(e->numParams, 344);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(host.dispatchText(effGetEffectName, 0, 65).text, b.effectName);
    EXPECT_EQ(host.dispatchText(effGetVendorString, 0, 65).text, "Velmora");
    EXPECT_EQ(host.dispatchText(effGetProductString, 0, 65).text, "Tarn Weave");
    EXPECT_EQ(host.dispatch(effGetVendorVersion), 2200);
    EXPECT_EQ(host.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host.dispatch(effGetPlugCategory), b.category);
    EXPECT_EQ(host.dispatch(effGetVu), 16383);
    EXPECT_EQ(host.dispatchText(effGetProgramName, 0, 25).text, "defaut");
    // The initial store's preset loaded: the record's name is that of the default program.
    void* chunk = nullptr;
    // The call returns the size in bytes and stores the address of the plug-in's own data in
    // chunk. The size must hold before the name is read at offset 3336, 52 bytes before the end.
    ASSERT_EQ(host.dispatch(effGetChunk, 0, 0, &chunk), 3388);
    EXPECT_STREQ(static_cast<const char*>(chunk) + 3336, "defaut");
}

TEST_P(WeaverHostTest, AnswersCanDoForWholeTextsOnly) {
    VstTestHost host;
    ASSERT_TRUE(host.load(GetParam().path)) << host.error();
    ASSERT_NE(host.instantiate(), nullptr);
    // One text is a supported name short of its last letter and another is one with a letter
    // added, so a comparison by prefix in either direction would fail.
    const std::pair<const char*, VstIntPtr> cases[] = {
        {"receiveVstEvents", 1},   {"receiveVstMidiEvent", 1},
        {"midiProgramNames", 1},   {"1in2out", 1},
        {"2in2out", -1},           {"receiveVstEvent", -1},
        {"receiveVstEventsX", -1}, {"", -1},
        {"sendVstEvents", -1},
    };
    for (const auto& [text, answer] : cases)
        EXPECT_EQ(host.dispatch(effCanDo, 0, 0, const_cast<char*>(text)), answer) << text;
}

TEST_P(WeaverHostTest, AsksForMidiOnResumeAndTellsTheHostOfVisibleParametersOnly) {
    VstTestHost host;
    ASSERT_TRUE(host.load(GetParam().path)) << host.error();
    ASSERT_NE(host.instantiate(), nullptr);
    host.clearCalls();
    host.dispatch(effMainsChanged, 0, 1);
    ASSERT_EQ(host.callsOf(audioMasterWantMidi).size(), 1u);
    EXPECT_EQ(host.callsOf(audioMasterWantMidi)[0].value, 1);
    // 343 is the last parameter a host can reach; 344, one past it, reads as 0.
    host.setParameter(343, 0.25f);
    EXPECT_FLOAT_EQ(host.getParameter(343), 0.25f);
    EXPECT_EQ(host.getParameter(344), 0.0f);
}

TEST_P(WeaverHostTest, RefusesAHostOfVersionZero) {
    VstTestHost host;
    // Set before the instance is made, because the entry point asks for the version during
    // construction.
    host.answers().version = 0;
    ASSERT_TRUE(host.load(GetParam().path)) << host.error();
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_EQ(host.instantiate(true), nullptr);
}

// A host started with its own configuration folder (XDG_CONFIG_HOME elsewhere, no machine
// file) still finds the install directory in the default user file; with neither, it fails and
// says on standard error which files it read.
TEST_P(WeaverHostTest, FindsTheInstallThroughTheDefaultUserFile) {
    const fs::path home = base / "home";
    const fs::path userFolder = home / ".config" / "velmora";
    fs::create_directories(userFolder);
    fs::create_directories(base / "elsewhere");
    fs::create_directories(base / "no-machine");
    // The file SetUp wrote names the install directory, so a copy in the default user folder is
    // enough to find it.
    fs::copy_file(base / "registry" / "registry.ini", userFolder / "registry.ini");
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because later setenv calls may invalidate what getenv returned; after
    // them the pointer serves only as a test for null.
    const std::string xdg = savedXdg != nullptr ? savedXdg : "";
    ::unsetenv("VELMORA_REGISTRY_DIR");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base / "elsewhere").c_str(), 1);
    ::setenv("VELMORA_MACHINE_REGISTRY_DIR", (base / "no-machine").c_str(), 1);
    {
        // The inner scope ends this host before the file is removed, so the second half starts
        // with a new host.
        VstTestHost host;
        ASSERT_TRUE(host.load(GetParam().path)) << host.error();
        EXPECT_NE(host.instantiate(true), nullptr);
    }
    fs::remove(userFolder / "registry.ini");
    {
        VstTestHost host;
        ASSERT_TRUE(host.load(GetParam().path)) << host.error();
        ::testing::internal::CaptureStderr();
        // The library runs in this process and shares its standard error, so the capture sees what
        // it prints. Capturing begins after the load and covers only the construction.
        EXPECT_EQ(host.instantiate(true), nullptr);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find((base / "elsewhere" / "velmora" / "registry.ini").string()),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find((userFolder / "registry.ini").string()), std::string::npos) << said;
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedXdg != nullptr)
        ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("VELMORA_MACHINE_REGISTRY_DIR");
    ::setenv("VELMORA_REGISTRY_DIR", (base / "registry").c_str(), 1);
}

// Each test loads the library afresh, so the failure mark of one test does not reach another.
TEST_P(WeaverHostTest, FailedConstructionMarksTheProcessForGood) {
    fs::remove(controlMidi());
    VstTestHost host;
    ASSERT_TRUE(host.load(GetParam().path)) << host.error();
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_FALSE(fs::exists(controlMidi()));
    // The missing file is back, so the refusals that follow can only come from the mark left by
    // the first failure.
    spit(controlMidi(), "");
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_EQ(host.instantiate(true), nullptr);
}

TEST_P(WeaverHostTest, FailsWhenTheControllerMapOrThePresetFileCannotBeOpened) {
    // A folder where the controller map should be.
    fs::remove(controlMidi());
    fs::create_directory(controlMidi());
    {
        // Scoped so that the library goes together with its failure mark; otherwise the mark alone
        // would refuse the instance below and the preset file would not be tested.
        VstTestHost host;
        ASSERT_TRUE(host.load(GetParam().path)) << host.error();
        EXPECT_EQ(host.instantiate(), nullptr);
    }
    fs::remove(controlMidi());
    spit(controlMidi(), "");
    // With the controller map readable again, the preset file at P0/B0/I0 is the only thing
    // absent.
    fs::remove(patchFile());
    VstTestHost host;
    ASSERT_TRUE(host.load(GetParam().path)) << host.error();
    EXPECT_EQ(host.instantiate(), nullptr);
}

TEST_P(WeaverHostTest, SecondBuildInTheSameProcessKeepsItsOwnState) {
    // The other build fails; this one, loaded beside it, still constructs.
    const Build& other = GetParam().uniqueId == kBuilds[0].uniqueId ? kBuilds[1] : kBuilds[0];
    VstTestHost first;
    ASSERT_TRUE(first.load(GetParam().path)) << first.error();
    ASSERT_NE(first.instantiate(), nullptr);
    fs::remove(controlMidi());
    fs::create_directory(controlMidi());
    VstTestHost second;
    ASSERT_TRUE(second.load(other.path)) << second.error();
    EXPECT_EQ(second.instantiate(), nullptr);
    fs::remove(controlMidi());
    spit(controlMidi(), "");
    // Loads the same library as first, which is still open. Were the failure mark shared between
    // the two builds, the failure of second would refuse this instance as well.
    VstTestHost third;
    ASSERT_TRUE(third.load(GetParam().path)) << third.error();
    EXPECT_NE(third.instantiate(), nullptr);
}

// The library's cache file is written when a preset manager is made and when it is deleted, so
// its absence shows that instances share one manager that lives until the last one closes.
TEST_P(WeaverHostTest, InstancesShareOnePresetManager) {
    const fs::path cache = install / "twbt.dat";
    VstTestHost first;
    ASSERT_TRUE(first.load(GetParam().path)) << first.error();
    ASSERT_NE(first.instantiate(), nullptr);
    ASSERT_TRUE(fs::exists(cache));
    // From here on the file can only reappear if a manager is made or deleted. It stays away while
    // second opens and first closes, and returns when second, the last user, closes.
    fs::remove(cache);
    VstTestHost second;
    ASSERT_TRUE(second.load(GetParam().path)) << second.error();
    ASSERT_NE(second.instantiate(), nullptr);
    EXPECT_FALSE(fs::exists(cache));
    first.close();
    EXPECT_FALSE(fs::exists(cache));
    second.close();
    EXPECT_TRUE(fs::exists(cache));
    // A later instance makes a new manager.
    fs::remove(cache);
    VstTestHost third;
    ASSERT_TRUE(third.load(GetParam().path)) << third.error();
    ASSERT_NE(third.instantiate(), nullptr);
    EXPECT_TRUE(fs::exists(cache));
}

INSTANTIATE_TEST_SUITE_P(Builds, WeaverHostTest, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // effect names with their spaces cannot serve. Names must also be
                             // unique: a third build would need its own case here.
                             return std::string(info.param.uniqueId == 0x0054324F ? "Instrument"
                                                                                  : "Effect");
                         });

} // namespace
