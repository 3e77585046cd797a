/*
 * Drives CWinFileIO through its open, read, write, folder and dialog calls, and checks result
 * codes, buffers and what is left on disk. Apart from the settings test, each test gets a fresh
 * install directory from the fixture, whose registry value and linked library decide whether calls
 * can work at all. Most tests build files with writeFile, open them with openInInstallDir and
 * compare the outcome. The number tables are shared by two tests, so the same expectations hold
 * under two locales. Alerts go to the fixture's scripted back end, while file dialogs take their
 * answers from a script named in the environment.
 */
#include "install_fixture.h"
#include "presets/file_io.h"
#include "tests/support/files/special_files.h"

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cstring>
#include <locale>
#include <unistd.h>

namespace presets_test {
namespace {

// Compared before and after a run of calls to show that resolving paths below the install
// directory never moves the process's working directory. A failed getcwd gives an empty string.
std::string cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

TEST(PresetLibrarySettingsTest, DefaultsAndSettersAsThePluginFillsThem) {
    PresetLibrarySettings s("AnyProduct", "TARN");
    const std::pair<std::string, std::string> fresh[] = {
        {s.getRegistryKey(), ""},
        {s.getNotInstalledText(), ""},
        {s.getRootFolder(), "."},
        {s.getExtension(), ""},
        {s.getDialogFilter(), ""},
        {s.getSaveFolder(), "save"},
        {s.getDefaultName(), "defaut"},
        {s.getControlMidiPath(), "save/controlMidi"},
        {s.getSeparator(), "/"},
        {s.getCacheFileName(), "twbt.dat"},
        {s.getSessionFileName(), "session.dat"},
        {s.getRunningMarkerName(), "running"},
        {s.getModifiedMarkerName(), "modified"},
        {s.getLibraryTag(), "TARN"},
    };
    for (const auto& [got, want] : fresh)
        EXPECT_EQ(got, want);
    // The OR is zero only when all four codes are zero, so one check covers them.
    EXPECT_EQ(s.creatorCode | s.fileTypeCode | s.thirdCode | s.preferencesCode, 0u);

    const PresetLibrarySettings filled = makeSettings();
    EXPECT_EQ(filled.getRegistryKey(), "Software\\Velmora\\Tarn Weave 2");
    EXPECT_EQ(filled.getNotInstalledText(), kNotInstalled);
    EXPECT_EQ(filled.getExtension(), ".twb");
    EXPECT_EQ(filled.getDialogFilter(), "Tarn Weave Preset File (*.twb)|*.twb||");
}

class FileIoTest : public InstallFixture {};

TEST_F(FileIoTest, ResultCodesWithoutAnOpenFile) {
    CWinFileIO f(&settings);
    char buf[512] = {};
    int i = 0;
    float x = 0;
    // Braced initializers are evaluated in order, so each call meets the state left by the ones
    // above it. The two failed opens come last, and the isEof check after the loop then still sees
    // an object with no stream.
    const std::pair<int, int> cases[] = {
        {f.close(), kNothingToClose},
        {f.write("a", 1, 1), kNoFileOrLibrary},
        {f.read(buf, 1, 1), kMissingArgument},
        {f.readInt(&i), kNoFileOrLibrary},
        {f.readFloat(&x), kNoFileOrLibrary},
        {f.readWord(buf), kNoFileOrLibrary},
        {f.readLine(260, buf), kMissingArgument},
        {f.tell(&i), kNoFileOrLibrary},
        {f.seek(0), kNoFileOrLibrary},
        {f.state(), 2},
        {f.open("/nonexistent/file", "rb"), kFileNotOpened},
        {f.open((install / "x").c_str(), "qq"), kFileNotOpened},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n)
        EXPECT_EQ(cases[n].first, cases[n].second) << "case " << n;
    // Without a stream isEof is non-zero, so a loop that reads until isEof would end instead of
    // spinning.
    EXPECT_NE(f.isEof(), 0);
}

TEST_F(FileIoTest, ResultCodesWithAnOpenFile) {
    writeFile("four", "abcd");
    CWinFileIO f(&settings);
    ASSERT_EQ(f.openInInstallDir("four", "rb"), kFileOk);
    EXPECT_EQ(f.state(), 0);
    char buf[16] = {};
    // Asking for ten bytes from a four-byte file reports kEndOfFile, yet the four bytes are
    // delivered. The zero-filled buffer supplies the terminator that the string comparison needs.
    EXPECT_EQ(f.read(buf, 1, 10), kEndOfFile);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(f.seek(1), kFileOk);
    int pos = -1;
    EXPECT_EQ(f.tell(&pos), kFileOk);
    EXPECT_EQ(pos, 1);
    // From position 1 exactly three bytes remain, so the request is met in full and the result is
    // the count, 3, not kFileOk.
    EXPECT_EQ(f.read(buf, 1, 3), 3);
    EXPECT_EQ(f.write("x", 1, 1), kShortWrite); // opened for reading
    EXPECT_EQ(f.read(nullptr, 1, 1), kMissingArgument);
    EXPECT_EQ(f.close(), kFileOk);
    EXPECT_EQ(f.close(), kNothingToClose);
    EXPECT_EQ(f.state(), 2);
}

TEST_F(FileIoTest, AFolderDoesNotOpenAsAFile) {
    fs::create_directories(install / "save");
    CWinFileIO f(&settings);
    // On Linux a plain fopen of a directory in a read mode succeeds and only the later read fails,
    // so the read modes need the refusal as much as the write modes do.
    for (const char* mode : {"rb", "rt", "r", "wb", "w"})
        EXPECT_EQ(f.openInInstallDir("save", mode), kFileNotOpened) << mode;
    EXPECT_TRUE(fs::is_directory(install / "save"));
}

TEST_F(FileIoTest, WritingReplacesTheFileOnlyWhenClosed) {
    writeFile("patch", "old");
    {
        CWinFileIO f(&settings);
        ASSERT_EQ(f.openInInstallDir("patch", "wb"), kFileOk);
        ASSERT_EQ(f.write("new text", 1, 8), kFileOk);
        // Until close the new bytes are not visible under the final name, so a reader sees the
        // whole old file and then the whole new one.
        EXPECT_EQ(readFile("patch"), "old");
        EXPECT_EQ(f.close(), kFileOk);
    }
    EXPECT_EQ(readFile("patch"), "new text");
    {
        CWinFileIO f(&settings); // never closed: the destructor completes the file
        ASSERT_EQ(f.openInInstallDir("patch", "w"), kFileOk);
        ASSERT_EQ(f.write("third", 1, 5), kFileOk);
    }
    EXPECT_EQ(readFile("patch"), "third");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(install))
        ++entries;
    EXPECT_EQ(entries, 2u) << "a temporary file was left behind"; // patch and the library
}

// One input text and what two successive readFloat calls make of it. The second result shows
// whether the first call left another token behind.
struct FloatCase {
    const char* text;
    int result;
    float value;    // expected when result is 0
    int nextResult; // the following readFloat
};

// Writes each text to the same file, reads it twice and compares. It takes the fixture as a
// parameter so that it can run again under another locale.
void runFloatTable(InstallFixture& fx, const PresetLibrarySettings& settings) {
    // Bytes that cannot start a number are skipped: in the fourth row the read passes over
    // everything up to the minus sign and gives -25. A comma ends a number, so "1,5 2" gives 1.0
    // and leaves more to read. Words such as nan, inf or abc, and the hexadecimal form, count as a
    // token worth 0.0, while an overflowing exponent is clamped to plus or minus FLT_MAX.
    const FloatCase cases[] = {
        {"1.5\n", 0, 1.5f, kEndOfFile},
        {"1.5", 0, 1.5f, kEndOfFile}, // the last token of a file without a line end
        {"1,5 2", 0, 1.0f, 0},
        {"\xC3\xA9{|}~-2.5e1x 7", 0, -25.0f, 0},
        {"nan 1", 0, 0.0f, 0},
        {"-inf 1", 0, 0.0f, 0},
        {"INF 1", 0, 0.0f, 0},
        {"0x1A 1", 0, 0.0f, 0},
        {"+3 ", 0, 3.0f, kEndOfFile},
        {".25\t", 0, 0.25f, kEndOfFile},
        {"abc 1", 0, 0.0f, 0},
        {"1e999 ", 0, FLT_MAX, kEndOfFile},
        {"-1e999 ", 0, -FLT_MAX, kEndOfFile},
        {"", kEndOfFile, 0, kEndOfFile},
        {" \n\r\t ", kEndOfFile, 0, kEndOfFile},
    };
    for (const auto& c : cases) {
        fx.writeFile("num", c.text);
        CWinFileIO f(&settings);
        ASSERT_EQ(f.openInInstallDir("num", "rt"), kFileOk);
        // 99 marks an untouched variable: at end of file readFloat must leave the caller's value
        // alone.
        float value = 99.0f;
        EXPECT_EQ(f.readFloat(&value), c.result) << c.text;
        EXPECT_EQ(value, c.result == 0 ? c.value : 99.0f) << c.text;
        EXPECT_EQ(f.readFloat(&value), c.nextResult) << c.text;
        f.close();
    }
}

// One input text, the outcome of a single readInt and the word that a following readWord finds,
// which shows how far readInt advanced.
struct IntCase {
    const char* text;
    int result;
    int value;         // expected value (99: unchanged)
    const char* after; // the next word, "" for none
};

void runIntTable(InstallFixture& fx, const PresetLibrarySettings& settings) {
    // Unlike readFloat, readInt consumes nothing when no number starts the token: "abc" leaves 99
    // in place and the whole word to read. "0x1A" yields 0 and stops before the x. "99999999999"
    // does not fit an int, so the value stays 99, but its digits are consumed and the next word is
    // "y".
    const IntCase cases[] = {
        {"42\n", 0, 42, ""},           {"  -17 x", 0, -17, "x"},      {"+5;", 0, 5, ";"},
        {"abc", 0, 99, "abc"},         {"-x", 0, 99, "-x"},           {"0x1A", 0, 0, "x1A"},
        {"1,5", 0, 1, ",5"},           {"99999999999 y", 0, 99, "y"}, {"", kEndOfFile, 99, ""},
        {"  \n ", kEndOfFile, 99, ""},
    };
    for (const auto& c : cases) {
        fx.writeFile("num", c.text);
        CWinFileIO f(&settings);
        ASSERT_EQ(f.openInInstallDir("num", "rt"), kFileOk);
        int value = 99;
        EXPECT_EQ(f.readInt(&value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        char word[512] = "";
        // Any failure is turned into an empty word, so the rows with nothing left can expect ""
        // whatever the failed call did to the buffer.
        if (f.readWord(word) != kFileOk) word[0] = '\0';
        EXPECT_STREQ(word, c.after) << c.text;
        f.close();
    }
}

TEST_F(FileIoTest, NumberTokens) {
    runFloatTable(*this, settings);
    runIntTable(*this, settings);
}

// Runs the same tables with a comma as the decimal separator. A locale-dependent parser such as
// strtod would read "1,5" as 1.5 and stop "1.5" at the point, so both rows would fail.
TEST_F(FileIoTest, NumberTokensUnderADecimalCommaLocale) {
    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (tools/install-deps.sh test)";
    }
    const std::locale previous = std::locale::global(german);
    // Setting a named global C++ locale also sets the C locale. This confirms it took effect, as
    // otherwise the tables would pass without testing anything new.
    ASSERT_EQ(std::strcmp(std::localeconv()->decimal_point, ","), 0);
    runFloatTable(*this, settings);
    runIntTable(*this, settings);
    // Reading numbers must not get its result by swapping the global locale, which other threads
    // in the process share.
    EXPECT_EQ(std::locale().name(), german.name()) << "the process locale was switched";
    std::locale::global(previous);
}

TEST_F(FileIoTest, WordsAndLines) {
    const std::string longWord(300, 'w');
    // The last piece is built with an explicit length of 15 because a plain C string would end at
    // the embedded NUL.
    writeFile("words", "  Nom du fichier : x\n" + std::string(1000, '#') + "\n" + longWord +
                           std::string(" after a\0b\tlast", 15));
    CWinFileIO f(&settings);
    ASSERT_EQ(f.openInInstallDir("words", "rt"), kFileOk);
    char word[512];
    // The filler makes a missing terminator or a write too far visible.
    std::memset(word, 'z', sizeof word);
    ASSERT_EQ(f.readWord(word), kFileOk);
    EXPECT_STREQ(word, "Nom");
    EXPECT_EQ(f.readLine(260, word), kFileOk); // the rest of the first line
    EXPECT_EQ(f.readLine(260, word), kFileOk); // a line longer than the limit, whole
    EXPECT_EQ(f.readLine(260, nullptr), kMissingArgument);
    std::memset(word, 'z', sizeof word);
    ASSERT_EQ(f.readWord(word), kFileOk);
    // Of the 300 letters, 255 are stored and the terminator takes index 255, so index 256 must
    // still hold the filler. The 45 surplus letters are dropped, since the next word read is
    // "after" and not the remainder.
    EXPECT_EQ(std::string(word), longWord.substr(0, 255));
    EXPECT_EQ(word[256], 'z') << "readWord wrote past 256 bytes";
    ASSERT_EQ(f.readWord(word), kFileOk);
    EXPECT_STREQ(word, "after");
    ASSERT_EQ(f.readWord(word), kFileOk);
    EXPECT_STREQ(word, "a"); // a NUL byte ends the text
    ASSERT_EQ(f.readWord(word), kFileOk);
    EXPECT_STREQ(word, "last");
    EXPECT_EQ(f.readWord(word), kEndOfFile);
    // At end of file the buffer keeps the previous word, so callers must look at the result code
    // and not at the text.
    EXPECT_STREQ(word, "last");
    // A null buffer gives a different code here than it does for read and readLine.
    EXPECT_EQ(f.readWord(nullptr), kNoFileOrLibrary);
}

TEST_F(FileIoTest, FoldersFilesAndRenamesBelowTheInstallDirectory) {
    const std::string before = cwd();
    CWinFileIO f(&settings);
    EXPECT_EQ(f.makeDir(".", "save"), kFileOk);
    EXPECT_EQ(f.makeDir(".", "save"), osFailureCode(EEXIST));
    EXPECT_LT(f.makeDir("missing", "x"), 0);
    EXPECT_EQ(f.makeDir("save", "P0"), kFileOk);
    EXPECT_EQ(f.makeDir("save", "P1"), kFileOk);
    writeFile("save/P1/NomPreset", "Keep");
    // P1 already exists and holds a file, so the rename must fail and leave both folders as they
    // were.
    EXPECT_EQ(f.renameEntry("save", "P0", "P1"), osFailureCode(EEXIST));
    EXPECT_EQ(readFile("save/P1/NomPreset"), "Keep");
    EXPECT_TRUE(exists("save/P0"));
    EXPECT_LT(f.renameEntry("save", "P7", "P8"), 0);
    EXPECT_EQ(f.renameEntry("save", "P0", "0"), kFileOk);
    EXPECT_TRUE(exists("save/0"));
    EXPECT_EQ(f.removeFile("save/P1/NomPreset"), kFileOk);
    EXPECT_EQ(f.removeFile("save/P1/NomPreset"), osFailureCode(ENOENT));

    writeFile("tree/a/b/c", "1");
    writeFile("tree/d", "2");
    writeFile("tree/e", "3");
    writeFile("tree/f", "4");
    fs::create_directories(install / "tree/g");
    // Only direct children count: the folders are a and g, the files d, e and f. The nested b and
    // c are left out.
    EXPECT_EQ(f.countDirs("tree"), 2);
    EXPECT_EQ(f.countFiles("tree"), 3);
    // A folder that does not exist counts as empty and is not an error.
    EXPECT_EQ(f.countDirs("nothing-here"), 0);
    NameBuffer names[4] = {};
    // The capacity of 1 is smaller than the two folders present. One name is stored, either one
    // because directory order is not fixed, and the second slot stays empty.
    EXPECT_EQ(f.listDirs("tree", 1, names), kFileOk);
    EXPECT_TRUE(std::strcmp(names[0], "a") == 0 || std::strcmp(names[0], "g") == 0);
    EXPECT_EQ(names[1][0], '\0');
    EXPECT_EQ(f.listFiles("tree", 4, nullptr), kMissingArgument);
    writeFile("tree/a/.hidden", "");
    // The hidden entry is what blocks the removal: once it is gone, the whole tree, nested files
    // included, is removed by one call.
    EXPECT_EQ(f.removeDir("tree/a"), -145);
    fs::remove(install / "tree/a/.hidden");
    EXPECT_EQ(f.removeDir("tree"), kFileOk);
    EXPECT_FALSE(exists("tree"));
    EXPECT_EQ(cwd(), before);
}

TEST_F(FileIoTest, RelativePathsThatWouldLeaveTheInstallDirectoryAreRefused) {
    writeFile("inside", "x");
    CWinFileIO f(&settings);
    // The fourth path starts inside the install directory but climbs out after two steps up, so
    // checking only the start of a path would not be enough.
    for (const char* path : {"", "..", "../x", "save/../../x", "/etc/passwd"}) {
        EXPECT_EQ(f.openInInstallDir(path, "rb"), kMissingArgument) << path;
        EXPECT_EQ(f.removeDir(path), kMissingArgument) << path;
        EXPECT_EQ(f.countFiles(path), kMissingArgument) << path;
    }
    // These spell the install directory itself, which removeDir must not delete, although "." is
    // accepted as a parent by makeDir.
    for (const char* path : {".", "./", "./."})
        EXPECT_EQ(f.removeDir(path), kMissingArgument) << path;
    EXPECT_EQ(f.makeDir(".", ".."), kMissingArgument);
    // The new name has to be a single component, so even a path that stays inside is refused.
    EXPECT_EQ(f.makeDir(".", "a/b"), kMissingArgument);
    EXPECT_EQ(f.renameEntry(".", "inside", "../outside"), kMissingArgument);
    EXPECT_EQ(f.removeFile(nullptr), kMissingArgument);
    EXPECT_TRUE(exists("inside"));
    EXPECT_FALSE(fs::exists(base / "outside"));
}

TEST_F(FileIoTest, MissingInstallDirectoryAlertsOnceAndChangesNothing) {
    removeInstallDirValue();
    const std::string before = cwd();
    CWinFileIO f(&settings);
    NameBuffer names[2];
    // Eight calls fail for the same reason, but only the first may raise the alert. The paths are
    // all acceptable in form, so the code comes from the missing registry value.
    const int results[] = {
        f.openInInstallDir("save/x", "wb"),
        f.makeDir(".", "save"),
        f.removeFile("libVelFfct.so"),
        f.renameEntry(".", "libVelFfct.so", "y"),
        f.countDirs("."),
        f.listFiles(".", 2, names),
        f.removeDir("save"),
        f.openWithDialog(nullptr, nullptr, nullptr, nullptr),
    };
    for (const int r : results)
        EXPECT_EQ(r, kNoInstallDir);
    ASSERT_EQ(countShown(dialogs, "Alert"), 1);
    EXPECT_EQ(dialogs.messages()[0].text, kNotInstalled);
    EXPECT_EQ(dialogs.messages()[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(exists("libVelFfct.so"));
    EXPECT_FALSE(exists("save"));
    EXPECT_EQ(cwd(), before);
    // The message dialog cannot be shown without an install directory, and -1 sets that apart from
    // the answers 0 and 1.
    EXPECT_EQ(showMessageDialog(settings, 0, "t", "m", "OK", nullptr), -1);
}

TEST_F(FileIoTest, InstallDirectoryValueIsOutsideInput) {
    writeFile("plain-file", "");
    // Empty, relative, root, absent and non-directory values must all be treated like a missing
    // one. Accepting "/" would let makeDir(".", "etc") act on the system's root.
    const std::string values[] = {"",
                                  "relative/dir",
                                  "/",
                                  "//",
                                  (base / "absent").string(),
                                  (install / "plain-file").string()};
    for (const auto& value : values) {
        // The alert is shown once until reset, so each value needs a reset and its own back end to
        // count from zero.
        presets::resetAlertsForTesting();
        platform::dialogs::ScriptedBackend fresh;
        platform::dialogs::setBackend(&fresh);
        setInstallDir(value);
        CWinFileIO f(&settings);
        EXPECT_EQ(f.openInInstallDir("plain-file", "rb"), kNoInstallDir) << value;
        EXPECT_EQ(f.makeDir(".", "etc"), kNoInstallDir) << value;
        EXPECT_EQ(countShown(fresh, "Alert"), 1) << value;
        // The back end is registered by address, so the fixture's must be put back before the
        // local one is destroyed at the end of the pass.
        platform::dialogs::setBackend(&dialogs);
    }
    // A trailing slash on a valid directory is harmless.
    setInstallDir(install.string() + "/");
    CWinFileIO f(&settings);
    EXPECT_EQ(f.openInInstallDir("plain-file", "rb"), kFileOk);
}

TEST_F(FileIoTest, MissingLibraryAlertsOnce) {
    unlinkLibrary();
    fs::create_directories(install / "save");
    CWinFileIO f(&settings);
    NameBuffer names[2];
    // Counting, listing, removing and both dialogs depend on the library, so all of them fail with
    // one shared alert. The folder save must survive the refused removeDir.
    const int results[] = {
        f.countFiles("."),
        f.countDirs("save"),
        f.listDirs("save", 2, names),
        f.removeDir("save"),
        f.openWithDialog(nullptr, nullptr, nullptr, nullptr),
        f.saveWithDialog(nullptr, nullptr, nullptr),
    };
    for (const int r : results)
        EXPECT_EQ(r, kNoFileOrLibrary);
    ASSERT_EQ(countShown(dialogs, "Alert !"), 1);
    EXPECT_EQ(dialogs.messages()[0].text, "Impossible to find VelFfct.dll");
    EXPECT_EQ(dialogs.messages()[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(f.state(), 2);
    EXPECT_EQ(showMessageDialog(settings, 0, "t", "m", "OK", nullptr), -1);
    EXPECT_TRUE(exists("save"));
}

TEST_F(FileIoTest, NoAlertFromTheAudioThread) {
    removeInstallDirValue();
    CWinFileIO f(&settings);
    {
        // Inside this scope the call still returns its error but shows nothing. The same call
        // after the scope does alert, so a suppressed alert does not use up the single showing.
        presets::AudioThreadScope audio;
        EXPECT_EQ(f.openInInstallDir("x", "rb"), kNoInstallDir);
    }
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(f.openInInstallDir("x", "rb"), kNoInstallDir);
    EXPECT_EQ(countShown(dialogs, "Alert"), 1);
}

TEST_F(FileIoTest, CancelledDialogLeavesNoStream) {
    CWinFileIO f(&settings);
    char name[260] = "unchanged";
    // The fixture removes the display variables, so the library reports a cancel. The caller's
    // name buffer must then stay as it was.
    EXPECT_EQ(f.openWithDialog(nullptr, nullptr, nullptr, name), kNoFileOrLibrary);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(f.state(), 2);
}

TEST_F(FileIoTest, BankDialogsAndMessageDialogThroughTheLibrary) {
    writeFile("banks/In.twb", "bank bytes");
    const std::string script = (base / "answers").string();
    // Answers are consumed one per dialog, in order: the file to open, the file to save, the first
    // button, then Escape. The fifth dialog finds none left and counts as cancelled.
    std::ofstream(script) << "file " << (install / "banks/In.twb").string() << "\n"
                          << "file " << (install / "banks/Out.twb").string() << "\n"
                          << "button 0\nescape\n";
    ::setenv("VELMORA_DIALOG_SCRIPT", script.c_str(), 1);
    {
        CWinFileIO in(&settings);
        char name[260] = "";
        ASSERT_EQ(in.openWithDialog(nullptr, nullptr, nullptr, name), kFileOk);
        // Only the file name comes back, without its folder.
        EXPECT_STREQ(name, "In.twb");
        char bytes[16] = {};
        EXPECT_EQ(in.read(bytes, 1, 10), 10);
        EXPECT_STREQ(bytes, "bank bytes");
        CWinFileIO out(&settings);
        ASSERT_EQ(out.saveWithDialog(nullptr, nullptr, nullptr), kFileOk);
        ASSERT_EQ(out.write("saved", 1, 5), kFileOk);
        EXPECT_EQ(out.close(), kFileOk);
        EXPECT_EQ(readFile("banks/Out.twb"), "saved");
        // Button 0 of the script yields 1 for "Yes", and Escape yields 0 on the next call.
        EXPECT_EQ(showMessageDialog(settings, 0, "Delete", "Sure?", "Yes", "No"), 1);
        EXPECT_EQ(showMessageDialog(settings, 0, "Delete", "Sure?", "Yes", "No"), 0);
        CWinFileIO none(&settings);
        EXPECT_EQ(none.openWithDialog(nullptr, nullptr, nullptr, nullptr), kNoFileOrLibrary);
        EXPECT_EQ(none.state(), 2);
    }
    ::unsetenv("VELMORA_DIALOG_SCRIPT");
    // Dialogs run through the library bypass the scripted back end, so it must have recorded
    // nothing.
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(FileIoTest, ABankFileThatIsNoRegularFileIsRefusedAtOnce) {
    const auto specials = test_files::makeSpecialFiles(base, ".twb");
    const std::string script = (base / "answers").string();
    {
        // The inner block closes the stream, so the answers are on disk before the first dialog
        // reads them. There is one line per special file, in the order of the loop below.
        std::ofstream answers(script);
        for (const auto& special : specials)
            answers << "file " << special.path.string() << "\n";
    }
    ::setenv("VELMORA_DIALOG_SCRIPT", script.c_str(), 1);
    for (const auto& special : specials) {
        CWinFileIO chosen(&settings);
        CWinFileIO direct(&settings);
        int viaDialog = 0;
        int viaPath = 0;
        // Both routes run inside one callback, so a hang in either the dialog route or the direct
        // open shows up for this kind of file.
        EXPECT_TRUE(test_files::openedAtOnce(special, [&] {
            viaDialog = chosen.openWithDialog(nullptr, nullptr, nullptr, nullptr);
            viaPath = direct.open(special.path.c_str(), "rb");
        })) << special.kind;
        EXPECT_EQ(viaDialog, kFileNotOpened) << special.kind;
        EXPECT_EQ(viaPath, kFileNotOpened) << special.kind;
        EXPECT_EQ(chosen.state(), 2);
    }
    ::unsetenv("VELMORA_DIALOG_SCRIPT");
}

} // namespace
} // namespace presets_test
