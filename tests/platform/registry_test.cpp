/*
 * Checks the registry store, an ini-style text file holding string and 32-bit values under hive,
 * key and value name. Environment variables decide which file a hive uses: with the redirect both
 * hives share one, otherwise the machine hive uses its own file once that exists and the user's
 * file until then. Reads give nothing for a missing, mistyped or damaged value, and writes report
 * failure as false. Edits must keep unrelated lines, and a failed write must leave the old file
 * whole.
 */
#include "platform/registry/registry.h"
#include "tests/platform/temp_dir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reg = platform::registry;
using reg::Hive;

namespace {

constexpr const char* kKey = "Software\\Velmora\\Tarn Weave 2";

// Both hives in one file inside a fresh folder.
class RegistryTest : public ::testing::Test {
protected:
    // The folder has to be declared before the redirect, because members are initialised in order
    // and the variable takes its path from it.
    TempDir dir;
    ScopedEnv redirect{"VELMORA_REGISTRY_DIR", dir.path().c_str()};
    std::string file() const { return dir / "registry.ini"; }
};

} // namespace

TEST_F(RegistryTest, ValuesRoundTripByHiveKeyAndName) {
    // With both hives in one file, only the hive name in the section header keeps their values
    // apart.
    EXPECT_EQ(reg::hiveFile(Hive::CurrentUser), file());
    EXPECT_EQ(reg::hiveFile(Hive::LocalMachine), file());

    struct Case {
        Hive hive;
        const char* key;
        const char* name;
        std::string value;
    };
    // These values contain what the file format itself uses: quotes, brackets, semicolons,
    // backslashes and line breaks. In "lines" the final \\n is a backslash and the letter n, which
    // must not come back as a newline. The first two rows differ only in hive, and the third only
    // in key from the second.
    const Case cases[] = {
        {Hive::LocalMachine, kKey, "installdir", "/home/ann/.local/share/velmora/Tarn Weave 2"},
        {Hive::CurrentUser, kKey, "installdir", "/elsewhere"},
        {Hive::CurrentUser, "Software\\Velmora\\Other", "installdir", "C:\\Banks\\x"},
        {Hive::CurrentUser, kKey, "quoted", "say \"hi\" = [x] ; # not a comment"},
        {Hive::CurrentUser, kKey, "lines", "one\ntwo\r\nthree\\n"},
        {Hive::CurrentUser, kKey, "", "the default value"},
        {Hive::CurrentUser, kKey, "empty", ""},
        {Hive::CurrentUser, kKey, "utf8", "Gr\xc3\xbc\xc3\x9f \xe2\x99\xab"},
        {Hive::CurrentUser, kKey, "name with \"quote\" and \\", "v"},
    };
    // All values are written before any is read, so one that overwrites another or spoils the file
    // is noticed.
    for (const auto& c : cases)
        ASSERT_TRUE(reg::writeString(c.hive, c.key, c.name, c.value)) << c.name;
    ASSERT_TRUE(reg::writeDword(Hive::CurrentUser, kKey, "zero", 0));
    // The largest 32-bit value would show a signed conversion or a cut-off digit.
    ASSERT_TRUE(reg::writeDword(Hive::CurrentUser, kKey, "max", 0xFFFFFFFFu));
    ASSERT_TRUE(reg::writeDword(Hive::LocalMachine, kKey, "version", 0x00020002u));

    for (const auto& c : cases)
        EXPECT_EQ(reg::readString(c.hive, c.key, c.name), c.value) << c.name;
    EXPECT_EQ(reg::readDword(Hive::CurrentUser, kKey, "zero"), 0u);
    EXPECT_EQ(reg::readDword(Hive::CurrentUser, kKey, "max"), 0xFFFFFFFFu);
    EXPECT_EQ(reg::readDword(Hive::LocalMachine, kKey, "version"), 0x00020002u);

    // Key paths and value names compare without case, and outer backslashes do not matter.
    EXPECT_EQ(
        reg::readString(Hive::LocalMachine, "SOFTWARE\\velmora\\TARN WEAVE 2\\", "InstallDir"),
        cases[0].value);
    // Replacing keeps one value; the other type reads as missing.
    ASSERT_TRUE(reg::writeDword(Hive::CurrentUser, kKey, "QUOTED", 7));
    // The write above used "QUOTED", so the old string is replaced despite the different case, and
    // with it the type.
    EXPECT_EQ(reg::readDword(Hive::CurrentUser, kKey, "quoted"), 7u);
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "quoted"), std::nullopt);
    // A number is not converted to text: reading it as a string gives nothing, not "0".
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "zero"), std::nullopt);
    // Deleting removes one value of one hive only.
    ASSERT_TRUE(reg::deleteValue(Hive::CurrentUser, kKey, "installdir"));
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "installdir"), std::nullopt);
    EXPECT_EQ(reg::readString(Hive::LocalMachine, kKey, "installdir"), cases[0].value);
}

TEST_F(RegistryTest, MissingValuesReadAsMissing) {
    EXPECT_EQ(reg::readString(Hive::LocalMachine, kKey, "installdir"), std::nullopt); // no file
    ASSERT_TRUE(reg::writeString(Hive::CurrentUser, kKey, "installdir", "/x"));
    EXPECT_EQ(reg::readString(Hive::LocalMachine, kKey, "installdir"), std::nullopt); // other hive
    EXPECT_EQ(reg::readString(Hive::CurrentUser, "Software\\Velmora", "installdir"), std::nullopt);
    // A name must match in full; one letter short finds nothing.
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "installdi"), std::nullopt);
    EXPECT_EQ(reg::readDword(Hive::CurrentUser, kKey, "nothing"), std::nullopt);
    EXPECT_EQ(reg::readString(Hive::CurrentUser, "", "installdir"), std::nullopt);
    // Deleting a value that is not there succeeds, since the wanted state already holds.
    EXPECT_TRUE(reg::deleteValue(Hive::CurrentUser, kKey, "nothing"));
    EXPECT_FALSE(reg::writeString(Hive::CurrentUser, "", "x", "y")); // no key path
    // Key paths are stored in section headers between brackets, so a closing bracket inside one
    // would end the header early.
    EXPECT_FALSE(reg::writeString(Hive::CurrentUser, "Bad]Key", "x", "y"));
}

TEST_F(RegistryTest, SubkeysAreListedOnceInFileOrderAndOnlyOneLevelDown) {
    EXPECT_TRUE(reg::subkeyNames(Hive::LocalMachine, "SOFTWARE\\Velmora").empty()); // no file
    ASSERT_TRUE(reg::writeString(Hive::LocalMachine, "SOFTWARE\\Velmora\\B", "v", "1"));
    // This lists A although no value has been stored directly in it yet, and the write to A that
    // follows must not list it twice. B stays first because its section came first, "b" counts as
    // the same key, and VelmoraX merely begins with the same letters.
    ASSERT_TRUE(reg::writeString(Hive::LocalMachine, "SOFTWARE\\Velmora\\A\\Deeper", "v", "1"));
    ASSERT_TRUE(reg::writeString(Hive::LocalMachine, "SOFTWARE\\Velmora\\A", "v", "1"));
    ASSERT_TRUE(reg::writeString(Hive::LocalMachine, "software\\velmora\\b", "w", "2"));
    ASSERT_TRUE(reg::writeString(Hive::CurrentUser, "SOFTWARE\\Velmora\\User", "v", "1"));
    ASSERT_TRUE(reg::writeString(Hive::LocalMachine, "SOFTWARE\\VelmoraX\\C", "v", "1"));
    EXPECT_EQ(reg::subkeyNames(Hive::LocalMachine, "Software\\Velmora"),
              (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(reg::subkeyNames(Hive::CurrentUser, "SOFTWARE\\Velmora"),
              (std::vector<std::string>{"User"}));
}

TEST_F(RegistryTest, HandWrittenAndDamagedLinesSurviveEdits) {
    // Mixes good lines with ones the reader cannot use: free text, a number with invalid digits,
    // an unclosed string and a foreign section.
    const std::string original = "; written by hand\n"
                                 "[HKEY_CURRENT_USER\\Software\\Velmora\\Tarn Weave 2]\n"
                                 "\"installdir\"=\"/opt/tw\"\n"
                                 "this line means nothing\n"
                                 "\"count\"=dword:zz\n"
                                 "\"open\"=\"no closing quote\n"
                                 "\n"
                                 "[Somebody Else]\n"
                                 "key=value\n";
    writeFile(file(), original);
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "installdir"), "/opt/tw");
    // A damaged value reads as missing, not as zero or as a part of the text.
    EXPECT_EQ(reg::readDword(Hive::CurrentUser, kKey, "count"), std::nullopt);
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "open"), std::nullopt);

    // One edit adds a value and the other replaces one, so both ways of changing the file are
    // tried against the lines to be kept.
    ASSERT_TRUE(reg::writeString(Hive::CurrentUser, kKey, "added", "yes"));
    ASSERT_TRUE(reg::writeString(Hive::CurrentUser, kKey, "installdir", "/opt/tw2"));
    const std::string edited = readFile(file());
    for (const char* kept :
         {"; written by hand\n", "this line means nothing\n", "\"count\"=dword:zz\n",
          "\"open\"=\"no closing quote\n", "[Somebody Else]\nkey=value\n"})
        EXPECT_NE(edited.find(kept), std::string::npos) << kept;
    // The new value joins its own section, before the blank line that ends it.
    EXPECT_NE(edited.find("\"added\"=\"yes\"\n\n[Somebody Else]"), std::string::npos) << edited;
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "installdir"), "/opt/tw2");
}

TEST(RegistryHives, MachineHiveFallsBackToUserFileUntilMachineFileExists) {
    TempDir dir;
    // The machine folder exists but has no registry file in it, which shows that the file and not
    // the folder decides.
    std::filesystem::create_directories(dir / "etc");
    ScopedEnv noRedirect("VELMORA_REGISTRY_DIR", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv machineDir("VELMORA_MACHINE_REGISTRY_DIR", (dir / "etc").c_str());
    const std::string userFile = dir / "config/velmora/registry.ini";
    const std::string machineFile = dir / "etc/registry.ini";

    EXPECT_EQ(reg::hiveFile(Hive::CurrentUser), userFile);
    EXPECT_EQ(reg::hiveFile(Hive::LocalMachine), userFile);
    // A per-user install writes the machine value into the user file (folders made on the way).
    ASSERT_TRUE(reg::writeString(Hive::LocalMachine, kKey, "installdir", "/per/user"));
    // The value keeps its machine header inside the user's file, so it does not turn into a user
    // value.
    EXPECT_NE(readFile(userFile).find("[HKEY_LOCAL_MACHINE\\Software\\Velmora\\Tarn Weave 2]"),
              std::string::npos);
    EXPECT_EQ(reg::readString(Hive::LocalMachine, kKey, "installdir"), "/per/user");

    // Once a machine file exists, the machine hive is read from it alone.
    writeFile(machineFile, "");
    // The same call returned the user's file a moment ago: the location is worked out again on
    // each use, so a machine file that appears later is noticed.
    EXPECT_EQ(reg::hiveFile(Hive::LocalMachine), machineFile);
    // The value written earlier is still in the user's file, but it is no longer consulted for
    // this hive.
    EXPECT_EQ(reg::readString(Hive::LocalMachine, kKey, "installdir"), std::nullopt);
    ASSERT_TRUE(reg::writeString(Hive::LocalMachine, kKey, "installdir", "/system"));
    EXPECT_EQ(reg::readString(Hive::LocalMachine, kKey, "installdir"), "/system");
    EXPECT_NE(readFile(machineFile).find("/system"), std::string::npos);
    // The machine write must not leave a copy in the user's file.
    EXPECT_EQ(readFile(userFile).find("/system"), std::string::npos);
    EXPECT_EQ(reg::hiveFile(Hive::CurrentUser), userFile);
}

TEST(RegistryHives, UserFileDefaultsUnderHomeConfig) {
    TempDir dir;
    ScopedEnv noRedirect("VELMORA_REGISTRY_DIR", nullptr);
    // With neither the redirect nor the config variable set, the path is built from HOME and
    // ".config".
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(reg::hiveFile(Hive::CurrentUser), dir / ".config/velmora/registry.ini");
}

namespace {

// Runs fn in a child process and returns its exit code (resource limits stay in the child).
int inChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    // _exit skips destructors and exit handlers. Otherwise the child could remove the temporary
    // folder that the parent still uses.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code; 100 stands for that and differs from the 0 and 1
    // the caller's function returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

} // namespace

TEST_F(RegistryTest, FailedWritesLeaveTheOldFileIntact) {
    ASSERT_TRUE(reg::writeString(Hive::CurrentUser, kKey, "installdir", "/old"));
    const std::string before = readFile(file());

    // The disk refuses the bytes (a file-size limit makes every write of the temporary fail).
    const int child = inChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Eight bytes are fewer than the section header alone, so the new contents cannot fit.
        const rlimit limit{8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The codes are turned round: 1 means the write succeeded, so the parent expects 0.
        return reg::writeString(Hive::CurrentUser, kKey, "installdir", "/new") ? 1 : 0;
    });
    EXPECT_EQ(child, 0) << "the write should have failed";
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "installdir"), "/old");

    // A folder without write permission (root ignores permissions: checked only as a user).
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0555);
        // The existing file is still writable itself, so this fails only because a replacement
        // cannot be created in the folder. The mode is restored right after, as the folder's
        // cleanup needs it.
        EXPECT_FALSE(reg::writeString(Hive::CurrentUser, kKey, "installdir", "/new"));
        ::chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(readFile(file()), before);
    } else {
        std::printf("read-only folder case not run: root ignores folder permissions\n");
    }

    // Looks once after the failures above for any temporary file they left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name, "registry.ini") << "left behind";
    }
}

TEST(RegistryFailures, UnusableHiveLocationsFailWithoutDamage) {
    TempDir dir;
    writeFile(dir / "plain", "not a folder");
    {
        // The registry folder is a file.
        ScopedEnv redirect("VELMORA_REGISTRY_DIR", (dir / "plain").c_str());
        // The write has to fail without removing the plain file to make room for a folder; the
        // last check confirms its contents.
        EXPECT_FALSE(reg::writeString(Hive::CurrentUser, kKey, "installdir", "/x"));
        EXPECT_EQ(reg::readString(Hive::CurrentUser, kKey, "installdir"), std::nullopt);
        EXPECT_EQ(readFile(dir / "plain"), "not a folder");
    }
    {
        // The registry file is a folder: it cannot be read, so it is never replaced.
        std::filesystem::create_directories(dir / "odd/registry.ini/inner");
        ScopedEnv redirect("VELMORA_REGISTRY_DIR", (dir / "odd").c_str());
        EXPECT_FALSE(reg::writeString(Hive::CurrentUser, kKey, "installdir", "/x"));
        EXPECT_TRUE(std::filesystem::is_directory(dir / "odd/registry.ini/inner"));
    }
}
