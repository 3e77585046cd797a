/*
 * Gives the preset code its file access: a stdio stream with text token readers, operations on
 * paths below the install directory, and calls into the file-dialog library. A plain "w" open
 * writes through an AtomicFileWriter, so the new content takes the path's place only when close
 * commits it, while the other modes work on the file directly. The methods share stream_, writer_
 * and state_: open sets them, close and discard end the session, and the token readers demand
 * state_ 0. Relative paths are resolved by installPath first, and the methods that need the
 * library load it for the length of one call.
 */
#include "presets/file_io.h"

#include "platform/fs/fs.h"
#include "presets/alerts.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"
#include "presets/velffct_library.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <new>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Negates the Windows number for an errno value, so that a failure can share an int result with
// counts and kFileOk. Callers must pass errno before another call can change it.
int osFailureCode(int err) {
    return -static_cast<int>(platform::fs::windowsErrorFromErrno(err));
}

namespace {

constexpr int kAlreadyExists = 183; // ERROR_ALREADY_EXISTS
// Longest token kept by readWord and readFloat; with the terminator a buffer needs 256 bytes.
constexpr std::size_t kTokenLimit = 255;

// The six white space characters of the "C" locale, tested by hand so that the process locale has
// no say. EOF is not blank, so callers test for it separately.
bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The "C" numeric rules, whatever the process locale is.
locale_t cLocale() {
    // Created once, on first use, and kept for the life of the process. Under a locale with a
    // decimal comma, plain strtod would stop at the point and read "0.5" as 0.
    static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The longest leading decimal number of the token, or 0.
float tokenToFloat(const char* token) {
    const char* p = token;
    if (*p == '+' || *p == '-') ++p;
    const char c0 = *p;
    // strtod would also accept "inf", "nan" and hexadecimal numbers such as "0x10". They count as
    // 0 here, with or without a sign, so no infinity or NaN gets out of a text file.
    if (c0 == 'i' || c0 == 'I' || c0 == 'n' || c0 == 'N') return 0.0f;
    if (c0 == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0f;
    char* end = nullptr;
    const double value = ::strtod_l(token, &end, cLocale());
    if (end == token) return 0.0f;
    // Clamped before the narrowing: "1e39" fits a double but not a float and becomes FLT_MAX, and
    // "1e400", which strtod turns into infinity, ends the same way.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

struct OpenMode {
    bool valid = false;
    bool replaces = false; // "w" without "+": written through a temporary file
    int flags = 0;         // open(2) flags of the other modes
    char normalised[4] = {};
};

// Accepts r, w or a followed by any mix of '+', 'b' and 't'. Anything else, such as "rw" or null,
// returns with valid still false, which open refuses.
OpenMode parseMode(const char* mode) {
    OpenMode m;
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return m;
    bool plus = false;
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        if (*p == '+')
            plus = true;
        else if (*p != 'b' && *p != 't')
            return m;
    }
    m.valid = true;
    m.replaces = mode[0] == 'w' && !plus;
    // For example "r+" gives O_RDWR and needs an existing file, "a" gives O_WRONLY with O_CREAT
    // and O_APPEND, and "w+" gives O_RDWR with O_CREAT and O_TRUNC.
    m.flags = (plus             ? O_RDWR
               : mode[0] == 'r' ? O_RDONLY
                                : O_WRONLY) |
              (mode[0] == 'a' ? O_CREAT | O_APPEND : 0) | (mode[0] == 'w' ? O_CREAT | O_TRUNC : 0);
    // Rebuilds the mode in two characters for fdopen: "rt" becomes "rb", "w+b" becomes "w+". The
    // remaining zero bytes end the string.
    m.normalised[0] = mode[0];
    m.normalised[1] = plus ? '+' : 'b';
    return m;
}

// True for a single path component. A slash, "." or ".." would let makeDir or renameEntry act on
// something other than an entry of the given folder.
bool isSafeEntryName(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

} // namespace

// Returns an empty pointer when memory runs out instead of throwing, so the caller has to test the
// result.
std::unique_ptr<CCPFileIO> CWinFileIO::create(const PresetLibrarySettings* settings) {
    return std::unique_ptr<CCPFileIO>(new (std::nothrow) CWinFileIO(settings));
}

// settings may go unused while only plain paths are opened, but installPath and dialogOpen
// dereference it, so it must be valid whenever they run.
CWinFileIO::CWinFileIO(const PresetLibrarySettings* settings) : CCPFileIO(settings) {}

CWinFileIO::~CWinFileIO() {
    // Destroying an open object closes it, which commits a replacement file if no write failed.
    // Call discard first to give up the new content.
    if (stream_ != nullptr) close();
}

int CWinFileIO::open(const char* path, const char* mode) {
    const OpenMode m = parseMode(mode);
    // An object holds one stream at a time: a second open is refused and leaves the first stream
    // as it was.
    if (path == nullptr || path[0] == '\0' || !m.valid || stream_ != nullptr) return kFileNotOpened;
    if (m.replaces) {
        // Only a regular file is replaced: anything else at the path stays as it was.
        auto writer = std::make_unique<platform::fs::AtomicFileWriter>();
        if (!writer->open(path, true)) return kFileNotOpened;
        // The writer owns this stream; close and discard therefore end it through writer_ and call
        // fclose only when there is no writer.
        stream_ = writer->stream();
        writer_ = std::move(writer);
    } else {
        // Only a regular file: a FIFO would hold the caller until a writer came, a device
        // such as /dev/zero would never end.
        const int fd = platform::fs::openRegularFile(path, m.flags);
        std::FILE* f = fd >= 0 ? ::fdopen(fd, m.normalised) : nullptr;
        if (f == nullptr) {
            // fdopen takes over the descriptor only when it succeeds; after a failure it is still
            // ours to close.
            if (fd >= 0) ::close(fd);
            return kFileNotOpened;
        }
        stream_ = f;
    }
    // Cleared for each session, since one failed write keeps the flag set until the next open.
    writeFailed_ = false;
    state_ = 0;
    return kFileOk;
}

int CWinFileIO::close() {
    if (stream_ == nullptr) return kNothingToClose;
    int result = kFileOk;
    if (writer_) {
        // After a failed write the temporary content is incomplete, so it is dropped and the file
        // at the path keeps its old content. A failed commit is reported with the same code.
        if (writeFailed_) {
            writer_->abort();
            result = kShortWrite;
        } else if (!writer_->commit()) {
            result = kShortWrite;
        }
        writer_.reset();
    } else {
        std::fclose(stream_);
    }
    stream_ = nullptr;
    state_ = 2;
    return result;
}

// Ends the session without committing. Only a replacing open can be undone this way; in the other
// modes the writes went to the file itself.
int CWinFileIO::discard() {
    if (stream_ == nullptr) return kNothingToClose;
    if (writer_)
        writer_.reset(); // removes the temporary file
    else
        std::fclose(stream_);
    stream_ = nullptr;
    state_ = 2;
    return kFileOk;
}

int CWinFileIO::write(const void* buffer, std::size_t size, std::size_t count) {
    if (stream_ == nullptr) return kNoFileOrLibrary;
    if (size == 0 || count == 0) return kFileOk;
    if (buffer == nullptr || std::fwrite(buffer, size, count, stream_) != count) {
        // Remembered for close, so a caller that ignores this result still cannot commit a
        // truncated file.
        writeFailed_ = true;
        return kShortWrite;
    }
    return kFileOk;
}

int CWinFileIO::read(void* buffer, std::size_t size, std::size_t count) {
    if (stream_ == nullptr || (buffer == nullptr && size != 0 && count != 0))
        return kMissingArgument;
    if (size == 0 || count == 0) return 0;
    const std::size_t got = std::fread(buffer, size, count, stream_);
    // A partial read counts as the end of the file: asking for 10 items when 4 are left returns
    // kEndOfFile, though the 4 are already in the buffer and consumed.
    if (got < count) return kEndOfFile;
    return static_cast<int>(got);
}

int CWinFileIO::isEof() {
    return stream_ == nullptr ? 1 : std::feof(stream_);
}

int CWinFileIO::tell(int* out) {
    if (stream_ == nullptr) return kNoFileOrLibrary;
    const long pos = std::ftell(stream_);
    if (out != nullptr) *out = static_cast<int>(pos);
    return pos < 0 || out == nullptr ? kNoFileOrLibrary : kFileOk;
}

int CWinFileIO::seek(int offset) {
    if (stream_ == nullptr || offset < 0 || std::fseek(stream_, offset, SEEK_SET) != 0)
        return kNoFileOrLibrary;
    return kFileOk;
}

int CWinFileIO::state() {
    return state_;
}

void CWinFileIO::flush() {
    if (stream_ != nullptr) std::fflush(stream_);
}

// Does not test stream_; the callers check stream_ or state_ first.
int CWinFileIO::nextByte() {
    return std::getc(stream_);
}

void CWinFileIO::pushBack(int c) {
    // The character that ends a token goes back to the stream, so the next reader sees it. At the
    // end of the file there is nothing to return.
    if (c != EOF) std::ungetc(c, stream_);
}

int CWinFileIO::readLine(int maxLength, char* buffer) {
    if (stream_ == nullptr || buffer == nullptr) return kMissingArgument;
    (void)maxLength;
    // Moves past the next newline, or to the end of the file, which is not reported as a failure.
    // The text is consumed, not stored.
    for (int c = nextByte(); c != EOF && c != '\n'; c = nextByte()) {
    }
    return kFileOk;
}

// Reads a decimal integer after optional white space. *out changes only when a number that fits an
// int was found, yet kFileOk is returned in the other cases too, so callers should give *out a
// value beforehand.
int CWinFileIO::readInt(int* out) {
    if (state_ != 0 || out == nullptr) return kNoFileOrLibrary;
    int c = nextByte();
    while (c != EOF && isBlank(c))
        c = nextByte();
    if (c == EOF) return kEndOfFile;
    // Position of the first character after the white space, one before where the stream now
    // stands. When ftell fails this is negative and the seek below is not tried.
    const long start = std::ftell(stream_) - 1;
    char digits[24];
    std::size_t n = 0;
    if (c == '+' || c == '-') {
        // Only the minus is kept, because from_chars does not accept a leading plus.
        if (c == '-') digits[n++] = '-';
        c = nextByte();
    }
    bool any = false;
    bool overflow = false;
    while (c != EOF && c >= '0' && c <= '9') {
        any = true;
        // Digits beyond the buffer are still consumed, so the stream ends up after the whole
        // number; the flag then keeps the shortened value from being used.
        if (n < sizeof digits)
            digits[n++] = static_cast<char>(c);
        else
            overflow = true;
        c = nextByte();
    }
    if (!any) {
        // Not a number: only the white space before it is consumed.
        if (start >= 0)
            std::fseek(stream_, start, SEEK_SET);
        else
            pushBack(c);
        return kFileOk;
    }
    pushBack(c);
    int value = 0;
    const auto [ptr, ec] = std::from_chars(digits, digits + n, value);
    (void)ptr;
    // "-12" stores -12. "3000000000" does not fit an int, so its digits are consumed and *out
    // keeps its old value.
    if (ec == std::errc() && !overflow) *out = value;
    return kFileOk;
}

int CWinFileIO::readFloat(float* out) {
    if (state_ != 0 || out == nullptr) return kNoFileOrLibrary;
    int c = nextByte();
    // The signed cast makes bytes from 0x80 up negative, so they are skipped together with control
    // characters, blanks and anything from '{' on.
    while (c != EOF && (static_cast<signed char>(c) <= 0x20 || static_cast<signed char>(c) >= 0x7B))
        c = nextByte();
    if (c == EOF) return kEndOfFile;
    char token[kTokenLimit + 1];
    std::size_t n = 0;
    // A token runs over the bytes 0x21 to 0x7A. Unlike readInt, a token that is no number is
    // consumed and stores 0; "1.5dB" stores 1.5.
    while (c != EOF && c >= 0x21 && c <= 0x7A) {
        if (n < kTokenLimit) token[n++] = static_cast<char>(c);
        c = nextByte();
    }
    pushBack(c);
    token[n] = '\0';
    *out = tokenToFloat(token);
    return kFileOk;
}

// buffer must hold 256 bytes. A longer word is cut to 255 characters and its rest consumed, so the
// next read starts at the following word. At the end of the file buffer is left untouched.
int CWinFileIO::readWord(char* buffer) {
    if (state_ != 0 || buffer == nullptr) return kNoFileOrLibrary;
    int c = nextByte();
    while (c != EOF && isBlank(c))
        c = nextByte();
    if (c == EOF) return kEndOfFile;
    std::size_t n = 0;
    while (c != EOF && !isBlank(c)) {
        if (n < kTokenLimit) buffer[n++] = static_cast<char>(c);
        c = nextByte();
    }
    pushBack(c);
    buffer[n] = '\0';
    return kFileOk;
}

// ---- paths below the install directory ----

int CWinFileIO::installPath(const char* relative, std::string& out, std::string* installDir) {
    // The relative path is checked before the directory is looked up, so a bad argument and an
    // absent install directory give different codes. out and installDir are written only on
    // success.
    if (relative == nullptr || !presets::isSafeRelativePath(relative)) return kMissingArgument;
    const auto dir = presets::lookupInstallDirectory(*settings_);
    if (!dir) return kNoInstallDir;
    out = platform::fs::joinPath(*dir, relative);
    if (installDir != nullptr) *installDir = *dir;
    return kFileOk;
}

int CWinFileIO::openInInstallDir(const char* relativePath, const char* mode) {
    std::string path;
    if (const int r = installPath(relativePath, path); r != kFileOk) return r;
    return open(path.c_str(), mode);
}

int CWinFileIO::removeFile(const char* relativePath) {
    std::string path;
    if (const int r = installPath(relativePath, path); r != kFileOk) return r;
    // unlink does not remove folders; those go through removeDir.
    return ::unlink(path.c_str()) == 0 ? kFileOk : osFailureCode(errno);
}

int CWinFileIO::makeDir(const char* relativeFolder, const char* name) {
    if (!isSafeEntryName(name)) return kMissingArgument;
    std::string folder;
    if (const int r = installPath(relativeFolder, folder); r != kFileOk) return r;
    const std::string path = platform::fs::joinPath(folder, name);
    // The parent folder must exist already, and the process umask reduces the mode.
    return ::mkdir(path.c_str(), 0777) == 0 ? kFileOk : osFailureCode(errno);
}

int CWinFileIO::renameEntry(const char* relativeFolder, const char* oldName, const char* newName) {
    if (!isSafeEntryName(oldName) || !isSafeEntryName(newName)) return kMissingArgument;
    std::string folder;
    if (const int r = installPath(relativeFolder, folder); r != kFileOk) return r;
    const std::string from = platform::fs::joinPath(folder, oldName);
    const std::string to = platform::fs::joinPath(folder, newName);
    // The kernel refuses an existing target in the same step as the rename, which a separate check
    // could not guarantee.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return kFileOk;
    // EINVAL and ENOSYS can mean that the flag is not supported, so only they lead to the
    // fallback. If EINVAL had another cause, the plain rename reports it.
    if (errno != EINVAL && errno != ENOSYS) return osFailureCode(errno);
    // A file system without the no-replace flag: check first (edits hold the store lock).
    struct stat st {};
    // lstat rather than stat, so a symbolic link whose target is gone still counts as an existing
    // entry.
    if (::lstat(to.c_str(), &st) == 0) return -kAlreadyExists;
    return ::rename(from.c_str(), to.c_str()) == 0 ? kFileOk : osFailureCode(errno);
}

// ---- calls into the file-dialog library ----

int CWinFileIO::countEntries(const char* relativeFolder, const char* exportName) {
    std::string path;
    std::string dir;
    if (const int r = installPath(relativeFolder, path, &dir); r != kFileOk) return r;
    presets::VelFfctLibrary lib(dir);
    if (!lib.isLoaded()) {
        presets::alertLibraryMissingOnce();
        return kNoFileOrLibrary;
    }
    const auto fn = lib.find<GetNbFilesFn>(exportName);
    if (fn == nullptr) return kNoFileOrLibrary;
    const int n = fn(path.c_str());
    // -1 is the library's failure value and is translated to this class's code; other results pass
    // through as they are.
    return n == -1 ? kNoFileOrLibrary : n;
}

int CWinFileIO::countFiles(const char* relativeFolder) {
    return countEntries(relativeFolder, "GetNbFiles");
}

int CWinFileIO::countDirs(const char* relativeFolder) {
    return countEntries(relativeFolder, "GetNbDir");
}

// Shared by the three list methods. names must have room for maximum entries, since the library
// writes straight into them.
int CWinFileIO::listEntries(const char* relativeFolder, int maximum, NameBuffer* names,
                            const char* exportName) {
    if (names == nullptr) return kMissingArgument;
    std::string path;
    std::string dir;
    if (const int r = installPath(relativeFolder, path, &dir); r != kFileOk) return r;
    presets::VelFfctLibrary lib(dir);
    if (!lib.isLoaded()) {
        presets::alertLibraryMissingOnce();
        return kNoFileOrLibrary;
    }
    const auto fn = lib.find<GetFileListFn>(exportName);
    if (fn == nullptr) return kNoFileOrLibrary;
    const int count = maximum > 0 ? maximum : 0;
    // One pointer more than asked for, left null, so the array is never empty and ends in null: a
    // maximum of 3 gives three buffers and a null, and zero or less gives the null alone.
    std::vector<char*> pointers(static_cast<std::size_t>(count) + 1, nullptr);
    for (int i = 0; i < count; ++i)
        pointers[static_cast<std::size_t>(i)] = names[i];
    const int r = fn(path.c_str(), count, pointers.data());
    return r == -1 ? kNoFileOrLibrary : r;
}

int CWinFileIO::listFiles(const char* relativeFolder, int maximum, NameBuffer* names) {
    return listEntries(relativeFolder, maximum, names, "GetFileList");
}

int CWinFileIO::listDirs(const char* relativeFolder, int maximum, NameBuffer* names) {
    return listEntries(relativeFolder, maximum, names, "GetDirList");
}

int CWinFileIO::listAll(const char* relativeFolder, int maximum, NameBuffer* names) {
    return listEntries(relativeFolder, maximum, names, "GetAllList");
}

int CWinFileIO::removeDir(const char* relativeFolder) {
    // The install directory itself must not be removed, so a path that names it is refused before
    // anything is looked up.
    if (relativeFolder == nullptr || presets::namesInstallDirectory(relativeFolder))
        return kMissingArgument;
    std::string path;
    std::string dir;
    if (const int r = installPath(relativeFolder, path, &dir); r != kFileOk) return r;
    presets::VelFfctLibrary lib(dir);
    if (!lib.isLoaded()) {
        presets::alertLibraryMissingOnce();
        return kNoFileOrLibrary;
    }
    const auto fn = lib.find<RemoveDirFn>("RemoveDir");
    if (fn == nullptr) return kNoFileOrLibrary;
    const int r = fn(path.c_str(), 1);
    if (r == -1) return kNoFileOrLibrary;
    // Positive results are error numbers to this method and are negated to match the other
    // failures: 5 becomes -5, while 0 stays 0.
    return r > 0 ? -r : r;
}

// ---- bank file dialogs ----

int CWinFileIO::dialogOpen(bool save, const char* initialName, const char* filter,
                           char* fileNameOut) {
    // Tested before the dialog appears, so the user is not asked for a file that open would then
    // refuse.
    if (stream_ != nullptr) return kFileNotOpened;
    const std::string name = initialName != nullptr ? initialName : settings_->getExtension();
    const std::string pattern = filter != nullptr ? filter : settings_->getDialogFilter();
    const auto dir = presets::lookupInstallDirectory(*settings_);
    if (!dir) return kNoInstallDir;
    std::string directory;
    std::string fileName;
    {
        presets::VelFfctLibrary lib(*dir);
        if (!lib.isLoaded()) {
            presets::alertLibraryMissingOnce();
            return kNoFileOrLibrary;
        }
        const auto fn =
            lib.find<ShowOpenDialogExFn>(save ? "ShowSaveDialogEx" : "ShowOpenDialogEx");
        if (fn == nullptr) return kNoFileOrLibrary;
        const DialogPathResult* result = fn(name.c_str(), pattern.c_str());
        if (result == nullptr || result->fileName == nullptr) return kNoFileOrLibrary;
        // Copied before the library, which owns the texts, is released.
        directory = result->directory != nullptr ? result->directory : "";
        fileName = result->fileName;
    }
    const std::string path = platform::fs::joinPath(directory, fileName);
    if (fileNameOut != nullptr) {
        // fileNameOut needs 260 bytes. A longer name is cut to 259 characters there, while the
        // path opened below keeps the full name. It is filled in even if that open fails.
        const std::size_t n = std::min<std::size_t>(fileName.size(), 259);
        std::memcpy(fileNameOut, fileName.data(), n);
        fileNameOut[n] = '\0';
    }
    // Saving uses "wb", so the chosen file keeps its old content until close commits the new one.
    return open(path.c_str(), save ? "wb" : "rb");
}

int CWinFileIO::openWithDialog(void* /*context*/, const char* initialName, const char* filter,
                               char* fileNameOut) {
    return dialogOpen(false, initialName, filter, fileNameOut);
}

int CWinFileIO::saveWithDialog(void* /*context*/, const char* initialName, const char* filter) {
    return dialogOpen(true, initialName, filter, nullptr);
}

// Returns 1 when the library's dialog answers 1, 0 for any other answer, and -1 when no dialog
// could be shown, so callers can tell a refusal from a missing dialog. A null rightLabel is passed
// on as null, whereas the other texts get defaults.
int showMessageDialog(const PresetLibrarySettings& settings, int kind, const char* title,
                      const char* message, const char* leftLabel, const char* rightLabel) {
    const auto dir = presets::lookupInstallDirectory(settings);
    if (!dir) return -1;
    presets::VelFfctLibrary lib(*dir);
    const auto fn = lib.find<ShowDialogFn>("ShowDialog");
    if (fn == nullptr) return -1;
    return fn(kind, title != nullptr ? title : "", message != nullptr ? message : "",
              leftLabel != nullptr ? leftLabel : "OK", rightLabel) == 1
               ? 1
               : 0;
}
