/*
 * Runs the registry command line tool as a separate process and checks its exit status and
 * standard output. Status 0 means done, 1 that the value is missing, 2 that the arguments are
 * wrong and 3 that the store cannot be written. The store is chosen through environment variables
 * set before each run, which the child inherits, so no real settings are touched. Successful
 * changes print the path of the file they went to.
 */
#include "platform/dialogs/zenity_backend.h"
#include "platform/registry/registry.h"
#include "tests/platform/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace reg = platform::registry;
using platform::dialogs::spawnAndCollect;

namespace {

constexpr const char* kKey = "Software\\Velmora\\Tarn Weave 2";

struct CliRun {
    int status;
    std::string output;
};

CliRun cli(std::vector<std::string> args) {
    // The tool's path comes from the build as a macro and goes in front as the program to start;
    // the callers pass only its arguments.
    args.insert(args.begin(), TW_REGISTRY_CLI);
    const auto r = spawnAndCollect(args);
    return {r.exitStatus, r.output};
}

} // namespace

TEST(RegistryCli, CommandsAndExitStatus) {
    TempDir dir;
    ScopedEnv redirect("VELMORA_REGISTRY_DIR", dir.path().c_str());
    const std::string file = dir / "registry.ini";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    // The rows share one store and run in order: a "get" depends on the "set" or "delete" above
    // it, so they cannot be reordered. Numbers may be hexadecimal on input and are printed in
    // decimal, 0x10 as 16. 4294967296 is one more than 32 bits can hold and is refused like -1.
    const Case cases[] = {
        {{"get", "HKLM", kKey, "installdir"}, 1, ""},
        {{"set", "HKLM", kKey, "installdir", "/home/a/Tarn Weave 2"}, 0, file + "\n"},
        {{"get", "hkey_local_machine", kKey, "INSTALLDIR"}, 0, "/home/a/Tarn Weave 2\n"},
        {{"get", "HKCU", kKey, "installdir"}, 1, ""},
        {{"set-dword", "HKCU", kKey, "width", "0x10"}, 0, file + "\n"},
        {{"get", "HKCU", kKey, "width"}, 0, "16\n"},
        {{"set-dword", "HKCU", kKey, "width", "-1"}, 2, ""},
        {{"set-dword", "HKCU", kKey, "width", "4294967296"}, 2, ""},
        {{"delete", "HKCU", kKey, "width"}, 0, file + "\n"},
        {{"get", "HKCU", kKey, "width"}, 1, ""},
        {{"file", "HKCU"}, 0, file + "\n"},
        {{"set", "HKXX", kKey, "a", "b"}, 2, ""},
        {{"set", "HKLM", kKey, "a"}, 2, ""},
        {{"frobnicate", "HKLM", kKey, "a"}, 2, ""},
        {{}, 2, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.output, c.output) << line;
    }
    // What the tool wrote is what the plug-in reads.
    EXPECT_EQ(reg::readString(reg::Hive::LocalMachine, kKey, "installdir"), "/home/a/Tarn Weave 2");
}

TEST(RegistryCli, MachineValuesOfAPerUserInstallGoToTheUserFile) {
    TempDir dir;
    ScopedEnv noRedirect("VELMORA_REGISTRY_DIR", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv machine("VELMORA_MACHINE_REGISTRY_DIR", (dir / "etc").c_str());
    const std::string userFile = dir / "config/velmora/registry.ini";

    // No machine file exists yet, so the machine value lands in the user's file, and the printed
    // path shows it.
    EXPECT_EQ(cli({"set", "HKLM", kKey, "installdir", "/u"}).output, userFile + "\n");
    std::filesystem::create_directories(dir / "etc");
    // An empty file is enough to switch the machine hive over; the next write goes there.
    writeFile(dir / "etc/registry.ini", "");
    // The newline sits inside the path literal because the tool ends its output with one.
    EXPECT_EQ(cli({"set", "HKLM", kKey, "installdir", "/m"}).output, dir / "etc/registry.ini\n");
    EXPECT_EQ(cli({"get", "HKLM", kKey, "installdir"}).output, "/m\n");
}

TEST(RegistryCli, UnwritableStoreGivesStatusThree) {
    TempDir dir;
    // A plain file in place of the folder makes the write fail even for root, whom permissions
    // would not stop.
    writeFile(dir / "plain", "a file where the store's folder should be");
    ScopedEnv redirect("VELMORA_REGISTRY_DIR", (dir / "plain").c_str());
    const CliRun r = cli({"set", "HKLM", kKey, "installdir", "/x"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(readFile(dir / "plain"), "a file where the store's folder should be");
}
