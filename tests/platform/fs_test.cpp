/*
 * Exercises file helpers on real files in temporary folders. Most tests follow the atomic writer:
 * bytes collect in a temporary file beside the target and reach the target only on commit, so
 * after a failure or an abort the old contents and the folder listing must be unchanged. Reading
 * and writing are both tried on things that are not regular files, which must be refused without
 * waiting. Path joining and errno translation are checked with tables, and the last test covers
 * temporaries left by processes that have ended.
 */
#include "platform/fs/fs.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/files/special_files.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pfs = platform::fs;
namespace stdfs = std::filesystem;

namespace {

// Names in the folder other than the expected ones: leftovers of temporary files.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before tests compare them
    // with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AtomicFileWriter, ReplacesWholeFileKeepsModeAndLeavesNoTemporary) {
    TempDir dir;
    const std::string target = dir / "data.bin";
    writeFile(target, "old contents that are longer");
    ::chmod(target.c_str(), 0640);

    // The length is given because the data contains a null byte: 3 + 1 + 5 = 9. Built from the
    // bare literal, the string would end after "new".
    ASSERT_TRUE(pfs::writeFileAtomic(target, std::string("new\0bytes", 9)));
    EXPECT_EQ(readFile(target), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The file is replaced rather than overwritten, so its mode has to be carried over to the new
    // one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"data.bin"});

    // Empty contents are a valid write and leave an empty file, not a missing one.
    ASSERT_TRUE(pfs::writeFileAtomic(target, ""));
    EXPECT_EQ(readFile(target), "");
}

TEST(AtomicFileWriter, WritingThroughALinkKeepsTheLink) {
    TempDir dir;
    stdfs::create_directory(dir / "real");
    writeFile(dir / "real/settings.ini", "old");
    stdfs::create_symlink(dir / "real/settings.ini", dir / "link.ini");
    // Replacing the path as given would turn the link into a plain file. The writer has to follow
    // it and replace the file it names, with the temporary in that file's folder.
    ASSERT_TRUE(pfs::writeFileAtomic(dir / "link.ini", "new"));
    EXPECT_TRUE(stdfs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(readFile(dir / "real/settings.ini"), "new");
    EXPECT_EQ(entries(dir / "real"), std::vector<std::string>{"settings.ini"});
}

TEST(AtomicFileWriter, UncommittedWriterLeavesTargetAsItWas) {
    TempDir dir;
    const std::string target = dir / "keep.txt";
    writeFile(target, "original");
    {
        pfs::AtomicFileWriter writer;
        ASSERT_TRUE(writer.open(target, false));
        std::fputs("half-written", writer.stream());
        // Without the flush the bytes could still sit in the stdio buffer, and the next check
        // would pass even if the writer wrote straight into the target.
        std::fflush(writer.stream());
        EXPECT_EQ(readFile(target), "original"); // nothing shows before commit
    }
    // Leaving the scope without a commit discards the temporary file along with the writer.
    EXPECT_EQ(readFile(target), "original");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"keep.txt"});

    pfs::AtomicFileWriter writer;
    ASSERT_TRUE(writer.open(target));
    // After an abort the writer is closed, and a later commit reports failure instead of touching
    // the target.
    writer.abort();
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(readFile(target), "original");
}

TEST(AtomicFileWriter, UnwritableTargetsFailCleanly) {
    TempDir dir;
    writeFile(dir / "plain", "a file, not a folder");
    stdfs::create_directory(dir / "folder");
    writeFile(dir / "folder/inside", "x");

    // The folder of the target is a file; the folder does not exist; the target is a folder.
    for (const std::string& target : {dir / "plain/child", dir / "missing/child", dir / "folder"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(pfs::writeFileAtomic(target, "bytes"));
    }
    EXPECT_EQ(readFile(dir / "plain"), "a file, not a folder");
    EXPECT_EQ(readFile(dir / "folder/inside"), "x");
    // The listing also shows that the missing parent folder was not created on the way.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(entries(dir / "folder"), std::vector<std::string>{"inside"});

    pfs::AtomicFileWriter writer;
    // An empty path is refused, and commit on a writer that never opened returns false.
    EXPECT_FALSE(writer.open(""));
    EXPECT_FALSE(writer.commit());
}

TEST(AtomicFileWriter, WhatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    TempDir dir;
    for (const auto& special : test_files::makeSpecialFiles(dir.path(), ".twc")) {
        // System devices lie outside the temporary folder, so no write is attempted on them.
        if (test_files::isSystemDevice(special)) continue;
        SCOPED_TRACE(special.kind);
        // State and entry count are taken before the attempt, so a replaced file or a stray
        // temporary shows up as a difference.
        const std::string before = test_files::stateOf(special.path);
        const std::size_t count = entries(dir.path()).size();
        // Opening a pipe can block until its other end is opened, so the call runs inside a helper
        // that also checks that it came back at once.
        EXPECT_TRUE(test_files::openedAtOnce(
            special, [&] { EXPECT_FALSE(pfs::writeFileAtomic(special.path.string(), "bytes")); }));
        EXPECT_EQ(test_files::stateOf(special.path), before);
        EXPECT_EQ(entries(dir.path()).size(), count) << "a temporary file was left";
    }
}

TEST(AtomicFileWriter, ATargetReplacedBeforeTheCommitIsLeftAlone) {
    TempDir dir;
    const std::string target = dir / "song.twc";
    writeFile(target, "old");
    pfs::AtomicFileWriter writer;
    ASSERT_TRUE(writer.open(target));
    std::fputs("new", writer.stream());
    // When the writer opened, the target was a regular file. Swapping in a pipe now shows that
    // commit looks at the target again; a plain rename would silently replace the pipe.
    stdfs::remove(target);
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    EXPECT_FALSE(writer.commit());
    EXPECT_TRUE(stdfs::is_fifo(target));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"song.twc"});
}

TEST(JoinPath, OneSeparatorBetweenParts) {
    struct Case {
        const char* dir;
        const char* rel;
        const char* joined;
    };
    // Slashes on both sides of the joint collapse into one. An empty second part adds no slash,
    // while an empty first part still gives a path from the root: "" and "save" make "/save".
    const Case cases[] = {
        {"/opt/tw", "save", "/opt/tw/save"},
        {"/opt/tw/", "save", "/opt/tw/save"},
        {"/opt/tw", "/save", "/opt/tw/save"},
        {"/opt/tw/", "/save/x", "/opt/tw/save/x"},
        {"/opt/tw", "", "/opt/tw"},
        {"", "save", "/save"},
        {"/", "save", "/save"},
        {"/opt/Tarn Weave 2", "save/a b", "/opt/Tarn Weave 2/save/a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pfs::joinPath(c.dir, c.rel), c.joined) << c.dir << " + " << c.rel;
}

TEST(WindowsErrorFromErrno, CodesCallersDependOn) {
    struct Case {
        int err;
        std::uint32_t code;
    };
    // EACCES and EPERM share code 5, zero stays zero, and an errno without an entry, here 12345,
    // becomes 31.
    const Case cases[] = {
        {0, 0},      {ENOENT, 2},   {ENOTDIR, 3},     {EACCES, 5},   {EPERM, 5},
        {EROFS, 19}, {ENOSPC, 112}, {ENOTEMPTY, 145}, {EEXIST, 183}, {ENAMETOOLONG, 206},
        {EBUSY, 32}, {EINVAL, 87},  {EMFILE, 4},      {12345, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pfs::windowsErrorFromErrno(c.err), c.code) << "errno " << c.err;
    EXPECT_EQ(pfs::winerror::kNoMoreFiles, 18u);
    // Callers may compare against the named constant, so it has to agree with what the translation
    // returns.
    EXPECT_EQ(pfs::winerror::kDirNotEmpty, pfs::windowsErrorFromErrno(ENOTEMPTY));
}

TEST(RegularFiles, OnlyARegularFileWithinTheLimitIsReadAndNothingElseIsWaitedFor) {
    TempDir dir;
    const std::string file = dir / "doc.twc";
    ASSERT_TRUE(pfs::writeFileAtomic(file, "12345"));
    // The limit is inclusive: five bytes pass with a limit of 5. With 4 the result is nothing at
    // all rather than the first four bytes.
    EXPECT_EQ(pfs::readRegularFile(file, 5), std::optional<std::string>("12345"));
    EXPECT_FALSE(pfs::readRegularFile(file, 4)) << "one byte beyond the limit";
    ASSERT_TRUE(pfs::writeFileAtomic(dir / "empty.twc", ""));
    // An empty file gives an empty string, which callers can tell from the missing value that
    // means failure.
    EXPECT_EQ(pfs::readRegularFile(dir / "empty.twc", 5), std::optional<std::string>(""));
    stdfs::create_symlink(file, dir / "link.twc");
    EXPECT_EQ(pfs::readRegularFile(dir / "link.twc", 5), std::optional<std::string>("12345"));

    for (const auto& special : test_files::makeSpecialFiles(dir.path(), ".twc")) {
        // Both results start with values that would fail the checks below, so a pass proves that
        // the calls ran and refused.
        std::optional<std::string> read = std::string("not tried");
        int fd = 0;
        EXPECT_TRUE(test_files::openedAtOnce(special, [&] {
            read = pfs::readRegularFile(special.path.string(), 1 << 20);
            fd = pfs::openRegularFile(special.path.string(), O_RDONLY);
        })) << special.kind;
        EXPECT_FALSE(read) << special.kind;
        EXPECT_EQ(fd, -1) << special.kind;
    }
}

TEST(RegularFiles, TemporariesOfGoneProcessesAreRemovedAndOthersKept) {
    TempDir dir;
    const std::string target = dir / "song.twc";
    ASSERT_TRUE(pfs::writeFileAtomic(target, "document"));
    // A process that has ended: its pid runs nothing now.
    const pid_t child = ::fork();
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // copied from the test program. The parent then reaps it, since an unreaped child would still
    // hold its pid.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child);
    const std::string alive = std::to_string(::getpid());
    // Only the names ending in the dead pid plus "-0" and "-17" may go. The rest each miss one
    // condition: a live pid, no counter, a counter that is no number, another target's name, or
    // something after the counter.
    for (const std::string& name :
         {"song.twc.tmp-" + gone + "-0", "song.twc.tmp-" + gone + "-17",
          "song.twc.tmp-" + alive + "-3", "song.twc.tmp-" + gone, "song.twc.tmp-" + gone + "-x",
          "other.twc.tmp-" + gone + "-0", "song.twc.tmp-" + gone + "-1.bak"})
        std::ofstream(dir / name) << "partial";
    pfs::removeStaleTemporaries(target);
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"other.twc.tmp-" + gone + "-0", "song.twc",
                                        "song.twc.tmp-" + alive + "-3", "song.twc.tmp-" + gone,
                                        "song.twc.tmp-" + gone + "-1.bak",
                                        "song.twc.tmp-" + gone + "-x"}));
    // Through a link, the leftovers beside the file it names.
    stdfs::create_symlink(target, dir / "link.twc");
    std::ofstream(dir / ("song.twc.tmp-" + gone + "-2")) << "partial";
    pfs::removeStaleTemporaries(dir / "link.twc");
    EXPECT_FALSE(stdfs::exists(dir / ("song.twc.tmp-" + gone + "-2")));
}
