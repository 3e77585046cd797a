/*
 * Drives the built shared library from outside: the tests load it by path, look up its functions
 * by name and compare results and side effects with trees of files laid out in a temporary folder.
 * A base fixture holds the library and the folder; a derived one points two environment variables
 * at a script and a log in that folder, so dialogs are answered without a screen. Dialog tests
 * write the script before they call the library, and reading the log also empties it, so a check
 * sees only the lines its own calls produced.
 */
#include "filedialog/velffct_api.h"
#include "tests/platform/temp_dir.h"

#include <algorithm>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace {

// One load of the built library, as the plug-in makes it: by absolute path, then released.
class Library {
public:
    // RTLD_NOW resolves undefined functions during the load, so an unmet dependency shows up here
    // and not halfway through a test. RTLD_LOCAL keeps the library's symbols out of global lookup,
    // which leaves get() as the way to reach them.
    Library() : handle_(::dlopen(TW_VELFFCT_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    // A failed load leaves a null handle, which dlclose must not be given. Function pointers
    // obtained from get() must not be called after this.
    ~Library() {
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    // A copy would hold the same handle and release it a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // An unknown name gives null, and nothing compares Fn with the real signature: the cast trusts
    // the caller, so the function types in the API header must match what the library exports.
    template <typename Fn> Fn get(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(handle_, name));
    }

private:
    void* handle_;
};

// Name buffers as the file class passes them: separate 256-byte blocks, with a canary text.
class NameBuffers {
public:
    // Each name has a heap block of its own, so a write past one block leaves the allocation
    // instead of landing in the neighbouring name. The raw pointers stay valid because the blocks
    // never move or change after construction.
    explicit NameBuffers(std::size_t count) : blocks_(count) {
        for (auto& b : blocks_) {
            b = std::make_unique<char[]>(VELFFCT_NAME_SIZE);
            std::snprintf(b.get(), VELFFCT_NAME_SIZE, "untouched");
            pointers_.push_back(b.get());
        }
    }
    char** data() { return pointers_.data(); }
    std::string operator[](std::size_t i) const { return pointers_[i]; }
    // Counts changed buffers wherever they stand, so a stray write beyond the permitted maximum
    // raises the count too. A file really named "untouched" would be missed; no test creates one.
    std::size_t written() const {
        return static_cast<std::size_t>(
            std::count_if(pointers_.begin(), pointers_.end(),
                          [](const char* p) { return std::string(p) != "untouched"; }));
    }

private:
    // Owns the memory; the vector below only points into it, in the form of the char** array the
    // library takes.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<char*> pointers_;
};

// The names of a folder in the order the system reads them.
std::vector<std::string> readOrder(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. "." and ".." are included, so callers
    // filter them out.
    if (DIR* d = ::opendir(folder.c_str())) {
        // The name is copied at once, since the next readdir may overwrite the entry.
        while (const dirent* e = ::readdir(d))
            names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// A file's parent folders are created on the way, so "s/t/c" needs no folder entry. With both
// lists empty nothing is created, not even the root.
void makeTree(const std::string& root, const std::vector<std::string>& files,
              const std::vector<std::string>& folders) {
    for (const auto& f : folders)
        stdfs::create_directories(root + "/" + f);
    for (const auto& f : files) {
        stdfs::create_directories(stdfs::path(root + "/" + f).parent_path());
        writeFile(root + "/" + f, "x");
    }
}

class VelFfctTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use lib without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(lib.loaded()) << ::dlerror(); }
    // Members are destroyed in reverse order, so the library is unloaded after the folder object
    // is gone.
    Library lib;
    TempDir dir;
};

} // namespace

TEST_F(VelFfctTest, ExportsExactlyTheElevenEntryPoints) {
    const char* names[] = {"ShowOpenDialog", "ShowSaveDialog",   "ShowDialog",      "GetNbDir",
                           "GetNbFiles",     "GetAllList",       "GetFileList",     "GetDirList",
                           "RemoveDir",      "ShowOpenDialogEx", "ShowSaveDialogEx"};
    for (const char* n : names)
        EXPECT_NE(lib.get<void*>(n), nullptr) << n;

    // Nothing else is visible from outside: the library shares no symbol with its host.
    const std::string command = "nm -D --defined-only '" TW_VELFFCT_LIBRARY "' 2>/dev/null";
    // Error output is discarded, so a missing nm appears as a failing exit status or an empty set
    // and leads to the skip further down. The lookups above do not depend on it.
    std::FILE* nm = ::popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        char address[64], type[8], symbol[400];
        // A line of nm reads as address, type and name, and type "T" is a global code symbol. The
        // field widths leave room for the terminator: 63 characters in 64 bytes, 7 in 8, 399 in
        // 400.
        if (std::sscanf(line, "%63s %7s %399s", address, type, symbol) == 3 &&
            std::string(type) == "T")
            exported.insert(symbol);
    }
    if (::pclose(nm) != 0 || exported.empty())
        GTEST_SKIP() << "nm is not available to list the exported symbols";
    for (const char* n : names)
        exported.erase(n);
    // The toolchain's startup objects add these two, not the library's own sources. Erasing a name
    // that is absent does nothing.
    for (const char* runtime : {"_init", "_fini"})
        exported.erase(runtime);
    // The message is evaluated only when the check fails, that is, when the set has a first
    // element to show.
    EXPECT_TRUE(exported.empty()) << "also exported: " << *exported.begin();
}

TEST_F(VelFfctTest, CountsFoldersAndOtherEntries) {
    auto nbDir = lib.get<GetNbDirFn>("GetNbDir");
    auto nbFiles = lib.get<GetNbFilesFn>("GetNbFiles");
    makeTree(dir.path(), {"a.twb", "b.twb", "c"}, {"one", "two"});
    writeFile(dir / "file-not-folder", "x");
    // The folder "links" ends up with real, to-folder and broken. The first two count as folders
    // and the broken link, which points to nothing, as a file: hence 2 and 1 in the table.
    stdfs::create_directories(dir / "links/real");
    stdfs::create_directory_symlink(dir / "links/real", dir / "links/to-folder");
    stdfs::create_symlink(dir / "links/nowhere", dir / "links/broken");
    makeTree(dir / "dots", {".hidden"}, {".cache"});

    struct Case {
        std::string folder;
        int dirs;
        int files;
    };
    const Case cases[] = {
        {dir.path(), 4, 4}, // one, two, links, dots + (file-not-folder, a.twb, b.twb, c)
        {dir / "one", 0, 0},
        {dir.path() + "/", 4, 4},        // a trailing separator searches the same folder
        {dir / "missing", 0, 0},         // cannot be searched
        {dir / "file-not-folder", 0, 0}, // neither
        {dir / "links", 2, 1},           // a link counts as what it points to
        {dir / "dots", 1, 1},            // dot-names count, "." and ".." do not
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nbDir(c.folder.c_str()), c.dirs) << c.folder;
        EXPECT_EQ(nbFiles(c.folder.c_str()), c.files) << c.folder;
    }
    EXPECT_EQ(nbDir(nullptr), 0);
}

TEST_F(VelFfctTest, ListsNamesInReadingOrderUpToTheMaximum) {
    makeTree(dir.path(), {"a.twb", ".hidden", "z"}, {"B1", "B2", "B3"});
    // The expected order comes from reading the folder itself, because a file system promises no
    // sorted order. Nothing may be added to the folder between this reading and the library calls,
    // or the two orders could differ.
    std::vector<std::string> all, files, folders;
    for (const auto& n : readOrder(dir.path())) {
        if (n == "." || n == "..") continue;
        all.push_back(n);
        (stdfs::is_directory(dir / n) ? folders : files).push_back(n);
    }

    struct Case {
        const char* exportName;
        const std::vector<std::string>* expected;
    };
    const Case cases[] = {{"GetAllList", &all}, {"GetFileList", &files}, {"GetDirList", &folders}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exportName);
        // One function type serves the three exports, so their parameters must stay alike.
        auto list = lib.get<GetAllListFn>(c.exportName);
        // The folder holds six entries, three files and three folders. A maximum of 0 writes
        // nothing, 1 and 2 cut the list short, and 10 is more than there is, so 6, 3 and 3 names
        // are expected.
        for (const int maximum : {0, 1, 2, 10}) {
            NameBuffers names(10);
            EXPECT_EQ(list(dir.path().c_str(), maximum, names.data()), 0);
            const std::size_t n = std::min<std::size_t>(maximum, c.expected->size());
            // The return value is 0 however many names were written, so the canary text is what
            // reveals the number. The check is fatal because the loop below compares names one by
            // one.
            ASSERT_EQ(names.written(), n) << "maximum " << maximum;
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(names[i], (*c.expected)[i]);
        }
        // The same two buffers go through both calls: neither a missing folder nor a negative
        // maximum may touch them.
        NameBuffers names(2);
        EXPECT_EQ(list((dir / "missing").c_str(), 2, names.data()), 0);
        EXPECT_EQ(list(dir.path().c_str(), -1, names.data()), 0);
        EXPECT_EQ(names.written(), 0u);
        EXPECT_EQ(list(dir.path().c_str(), 2, nullptr), 0);
    }
}

TEST_F(VelFfctTest, LongestNameFillsItsBufferExactly) {
    // 255 bytes is the longest name that common Linux file systems accept; with the terminating
    // zero it needs 256.
    const std::string longName(255, 'n');
    writeFile(dir / longName, "x");
    auto list = lib.get<GetFileListFn>("GetFileList");
    NameBuffers names(1); // exactly 256 bytes: a byte past the end would be caught
    EXPECT_EQ(list(dir.path().c_str(), 1, names.data()), 0);
    EXPECT_EQ(names[0], longName);
}

TEST_F(VelFfctTest, RemoveDirDeletesWhatItMayAndReportsWhatStays) {
    auto removeDir = lib.get<RemoveDirFn>("RemoveDir");
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        int recurse;
        int result;
        std::vector<std::string> left; // relative paths still present ("" = the folder itself)
    };
    // Without recursion "a" goes but "s" keeps its content, and the result is still 0. In the
    // "dot-file" case "a" and "b" are both deleted although ".hidden" stays; the result is 145 in
    // each case where a dot entry keeps its folders alive.
    const Case cases[] = {
        {"whole tree", {"a", "s/b", "s/t/c"}, {"s/t/u"}, 1, 0, {}},
        {"without recursion", {"a", "s/b"}, {"s"}, 0, 0, {"", "s", "s/b"}},
        {"dot-file", {"a", ".hidden", "b"}, {}, 1, 145, {"", ".hidden"}},
        {"dot-file below", {"s/.keep", "s/b"}, {}, 1, 145, {"", "s", "s/.keep"}},
        {"dot-folder", {"a"}, {".git/objects"}, 1, 145, {"", ".git", ".git/objects"}},
        {"empty", {}, {}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = dir / "victim";
        makeTree(root, c.files, c.folders);
        // Needed for the "empty" case, where makeTree creates nothing; otherwise the folder
        // already exists.
        stdfs::create_directories(root);
        EXPECT_EQ(removeDir(root.c_str(), c.recurse), c.result);
        std::set<std::string> left;
        // The iterator does not list the folder it starts from, so the root is entered separately
        // as "".
        if (stdfs::exists(root)) {
            left.insert("");
            for (const auto& e : stdfs::recursive_directory_iterator(root))
                left.insert(stdfs::relative(e.path(), root).string());
        }
        EXPECT_EQ(left, std::set<std::string>(c.left.begin(), c.left.end()));
        // The cases share one folder name, so whatever survived must go before the next tree is
        // built.
        stdfs::remove_all(root);
    }
    // A missing folder and a plain file both give 0, so 0 alone does not prove a deletion; the
    // file must still be there afterwards.
    EXPECT_EQ(removeDir((dir / "missing").c_str(), 1), 0);
    writeFile(dir / "plain", "x");
    EXPECT_EQ(removeDir((dir / "plain").c_str(), 1), 0);
    EXPECT_TRUE(stdfs::exists(dir / "plain"));
}

TEST_F(VelFfctTest, RemoveDirNeverFollowsSymbolicLinks) {
    auto removeDir = lib.get<RemoveDirFn>("RemoveDir");
    // The links lead here from two depths of the victim, and "precious" also exists one folder
    // down, so following a link at either level would show as a lost file.
    makeTree(dir / "outside", {"precious", "sub/precious"}, {});
    makeTree(dir / "victim", {"a"}, {"s"});
    stdfs::create_directory_symlink(dir / "outside", dir / "victim/link-to-folder");
    stdfs::create_directory_symlink(dir / "outside", dir / "victim/s/deeper-link");
    stdfs::create_symlink(dir / "outside/precious", dir / "victim/link-to-file");

    // The folder given is itself a link: it is not searched, nothing is removed.
    stdfs::create_directory_symlink(dir / "outside", dir / "alias");
    EXPECT_EQ(removeDir((dir / "alias").c_str(), 1), 0);
    // With a trailing slash the system resolves a link to its target, so this spelling could reach
    // the real folder where the plain one does not.
    EXPECT_EQ(removeDir((dir / "alias/").c_str(), 1), 0);
    EXPECT_TRUE(stdfs::is_symlink(dir / "alias"));

    EXPECT_EQ(removeDir((dir / "victim").c_str(), 1), 0);
    // symlink_status looks at the path itself and follows nothing. The victim can be gone only if
    // the links in it were removed as entries, while their targets below keep their content.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "victim")));
    EXPECT_EQ(readFile(dir / "outside/precious"), "x");
    EXPECT_EQ(readFile(dir / "outside/sub/precious"), "x");
}

// "" would be searched as "/", and a root is never what a caller means: both are refused
// before anything is touched.
TEST_F(VelFfctTest, RemoveDirRefusesAnEmptyPathAndFileSystemRoots) {
    auto removeDir = lib.get<RemoveDirFn>("RemoveDir");
    EXPECT_EQ(removeDir("", 1), 87);
    // "//", "/." and "/tmp/.." lead to the same folder as "/" and would slip past a plain text
    // comparison, while "/proc" is the root of another mounted file system. Recursion is off,
    // which limits what a missing refusal could delete.
    for (const char* root : {"/", "//", "/.", "/tmp/..", "/proc"})
        EXPECT_EQ(removeDir(root, 0), 5) << root;
    EXPECT_TRUE(stdfs::exists("/proc/self"));
}

TEST_F(VelFfctTest, RemoveDirReportsAFailedDeletion) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may delete from a read-only folder; the refusal cannot be staged";
    auto removeDir = lib.get<RemoveDirFn>("RemoveDir");
    // Deleting a file needs write permission on its folder, not on the file, so taking it from
    // "locked" is what protects "b".
    makeTree(dir / "victim", {"a", "locked/b"}, {});
    ::chmod((dir / "victim/locked").c_str(), 0555);
    // Not a fatal check: the permissions must be restored on the next line even when it fails, or
    // the locked folder could not be cleared away.
    EXPECT_EQ(removeDir((dir / "victim").c_str(), 1), 5); // access denied
    ::chmod((dir / "victim/locked").c_str(), 0755);
    EXPECT_TRUE(stdfs::exists(dir / "victim/locked/b"));
}

namespace {

// Dialogs answered from a script file, with a log of what was shown; the library has its own
// dialog code, so only the environment reaches it.
class VelFfctDialogTest : public VelFfctTest {
protected:
    // Replaces the earlier script. Each line answers one dialog, in the order the dialogs are
    // shown.
    void script(const std::string& answers) { writeFile(dir / "script", answers); }
    // Only lines ended by a newline are returned. The log is emptied afterwards, so a second call
    // sees just what was shown since the first.
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        std::string all = readFile(dir / "log"), line;
        for (char c : all) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        writeFile(dir / "log", "");
        return lines;
    }
    // The two strings must stay above the ScopedEnv members: members are built in declaration
    // order, and those take c_str() from them. The library is already loaded by then, so it has to
    // read the variables when it shows a dialog, not when it loads.
    std::string scriptPath = dir / "script";
    std::string logPath = dir / "log";
    ScopedEnv scriptEnv{"VELMORA_DIALOG_SCRIPT", scriptPath.c_str()};
    ScopedEnv logEnv{"VELMORA_DIALOG_LOG", logPath.c_str()};
};

} // namespace

TEST_F(VelFfctDialogTest, MessageDialogButtonsAndKeys) {
    auto showDialog = lib.get<ShowDialogFn>("ShowDialog");
    struct Case {
        const char* right;
        const char* answer;
        int result;
        const char* shownLabels;
    };
    // The result is 1 for the left button and 0 for the right one or Escape, also when there is no
    // right button. Buttons are numbered from 0: "button 1" is Cancel.
    const Case cases[] = {
        {nullptr, "enter", 1, "OK"},
        {nullptr, "escape", 0, "OK"},
        {"Cancel", "enter", 1, "OK|Cancel"},
        {"Cancel", "escape", 0, "OK|Cancel"},
        {"Cancel", "label OK", 1, "OK|Cancel"},
        {"Cancel", "label Cancel", 0, "OK|Cancel"},
        {"Cancel", "button 1", 0, "OK|Cancel"},
    };
    for (const auto& c : cases) {
        script(std::string(c.answer) + "\n");
        EXPECT_EQ(showDialog(0, "Delete", "Delete the bank?", "OK", c.right), c.result) << c.answer;
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        // The last tab-separated field is cut off, so the comparison ends with the button labels.
        EXPECT_EQ(lines[0].substr(0, lines[0].rfind('\t')),
                  std::string("message\tDelete\tDelete the bank?\t") + c.shownLabels);
    }
}

TEST_F(VelFfctDialogTest, FileDialogsSplitTheChosenPath) {
    auto openEx = lib.get<ShowOpenDialogExFn>("ShowOpenDialogEx");
    auto saveEx = lib.get<ShowSaveDialogExFn>("ShowSaveDialogEx");
    struct Case {
        bool save;
        const char* answer;
        const char* directory; // nullptr: cancelled
        const char* fileName;
    };
    // The split is at the last slash, so the dot in "c.d" plays no part, and a file directly under
    // the root keeps "/" as its directory. "My.TWB" already counts as having the extension,
    // whatever its case. A bare ".twb" does not, and becomes ".twb.twb" in both dialogs, whereas
    // "My" is extended only when saving.
    const Case cases[] = {
        {false, "file /banks/My.twb", "/banks", "My.twb"},
        {false, "file /My.twb", "/", "My.twb"},
        {false, "file /banks/My.TWB", "/banks", "My.TWB"},
        {false, "file /banks/My", "/banks", "My"},
        {false, "file /banks/.twb", "/banks", ".twb.twb"},
        {false, "file /a b/c.d/x.twb.bak", "/a b/c.d", "x.twb.bak"},
        {true, "file /banks/My", "/banks", "My.twb"}, // a saved name takes the extension
        {true, "file /banks/.twb", "/banks", ".twb.twb"},
        {true, "file /banks/My.TWB", "/banks", "My.TWB"},
        {false, "cancel", nullptr, nullptr},
        {true, "escape", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        script(std::string(c.answer) + "\n");
        // The result points to memory the library keeps; the test copies nothing and frees
        // nothing.
        const DialogPathResult* r =
            (c.save ? saveEx : openEx)(".twb", "Tarn Weave Preset File (*.twb)|*.twb||");
        if (c.directory == nullptr) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r->directory, c.directory);
            EXPECT_STREQ(r->fileName, c.fileName);
        }
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        // The filter text arrives in the log as two fields, description and pattern, split at the
        // bar. The last field is cut off, as for message dialogs.
        EXPECT_EQ(lines[0].substr(0, lines[0].rfind('\t')),
                  std::string("file\t") +
                      (c.save ? "save\tExport the current bank..." : "open\tImport a bank...") +
                      "\t\t.twb\tTarn Weave Preset File (*.twb)\t*.twb");
    }
}

TEST_F(VelFfctDialogTest, FixedBankDialogsAndTheLifeOfAnAnswer) {
    auto open = lib.get<ShowOpenDialogFn>("ShowOpenDialog");
    auto save = lib.get<ShowSaveDialogFn>("ShowSaveDialog");
    auto nbDir = lib.get<GetNbDirFn>("GetNbDir");
    // Three answers for three calls: the open dialog takes the first line, and the two save
    // dialogs take the others.
    script("file /x/First.twb\nenter\nfile /y/Second\n");

    // The name is checked before save() is called, because the next call into the library ends the
    // life of this answer.
    const DialogPathResult* first = open();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->fileName, "First.twb");
    EXPECT_EQ(save(), nullptr); // "*.twb" proposes no name to confirm
    const DialogPathResult* second = save();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->directory, "/y");
    EXPECT_STREQ(second->fileName, "Second.twb");
    // The answer stays readable until the next call into the library.
    nbDir(dir.path().c_str());

    const auto lines = logLines();
    // The save that returned null is logged as well, so a dialog was shown for it.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_NE(line.find("\t*.twb\tTarn Weave Bank Files (*.twb)\t*.twb\t"), std::string::npos)
            << line;
}
