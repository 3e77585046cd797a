#include "platform/fs/fs.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {
namespace {

// Folder part of a path ("." when it has none), used to sync the folder after a rename.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // best effort: the rename is already visible to every reader
        ::close(fd);
    }
}

// The file a write to path replaces: the path itself, or what a symbolic link names (the link
// is kept). Only a regular file is replaced, or a new one made where nothing is: a FIFO, a
// device, a folder, a socket or a dangling link gives nothing (errno EINVAL for those that
// exist).
std::optional<std::string> replacedFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::optional<std::string>(path) : std::nullopt;
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return std::nullopt;
        target = resolved;
        std::free(resolved);
        if (::stat(target.c_str(), &st) != 0) return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    return target;
}

constexpr std::string_view kTempMark = ".tmp-";

} // namespace

AtomicFileWriter::~AtomicFileWriter() {
    abort();
}

bool AtomicFileWriter::open(const std::string& path, bool binary) {
    abort();
    failed_ = false;
    if (path.empty() || path.back() == '/') return false;
    const std::optional<std::string> replaced = replacedFile(path);
    if (!replaced) return false;
    const std::string& targetPath = *replaced;

    // A unique name beside the target, so the rename never crosses file systems.
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = targetPath + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    // A replaced file keeps its permissions.
    struct stat st {};
    if (::stat(targetPath.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);

    file_ = ::fdopen(fd, binary ? "wb" : "w");
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    target_ = targetPath;
    temp_ = std::move(temp);
    return true;
}

bool AtomicFileWriter::commit() {
    if (file_ == nullptr) return false;
    bool ok = !failed_ && std::fflush(file_) == 0 && std::ferror(file_) == 0;
    ok = ok && ::fsync(::fileno(file_)) == 0;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    // The target may have been replaced by something else since open: checked again.
    ok = ok && replacedFile(target_) == target_;
    if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok)
        ::unlink(temp_.c_str());
    else
        syncFolder(folderOf(target_));
    temp_.clear();
    target_.clear();
    failed_ = !ok;
    return ok;
}

void AtomicFileWriter::abort() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        ::unlink(temp_.c_str());
    }
    temp_.clear();
    target_.clear();
}

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer;
    if (!writer.open(path, true)) return false;
    if (!bytes.empty() &&
        std::fwrite(bytes.data(), 1, bytes.size(), writer.stream()) != bytes.size()) {
        writer.abort();
        return false;
    }
    return writer.commit();
}

int openRegularFile(const std::string& path, int flags) {
    // Non-blocking for the open only: a FIFO without writer must not hold the caller.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= maxBytes) {
        // One byte more than the limit tells a file that grew past it while it was read.
        std::string buffer(static_cast<std::size_t>(st.st_size) + 1, '\0');
        std::size_t got = 0;
        bool failed = false;
        while (got < buffer.size() && got <= maxBytes) {
            const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (!failed && got <= maxBytes && got < buffer.size()) {
            buffer.resize(got);
            bytes = std::move(buffer);
        }
    }
    ::close(fd);
    return bytes;
}

void removeStaleTemporaries(const std::string& targetPath) {
    const std::string target = replacedFile(targetPath).value_or(targetPath);
    const std::string folder = folderOf(target);
    const std::string prefix = target.substr(target.find_last_of('/') + 1) + std::string(kTempMark);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // "<pid>-<n>": both decimal, nothing else.
        const std::string_view rest = name.substr(prefix.size());
        int pid = 0;
        unsigned n = 0;
        const auto [dash, pidError] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (pidError != std::errc() || pid <= 0 || dash == rest.data() + rest.size() ||
            *dash != '-')
            continue;
        const auto [end, nError] = std::from_chars(dash + 1, rest.data() + rest.size(), n);
        if (nError != std::errc() || end != rest.data() + rest.size()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue; // its writer may still be at work
        ::unlink((folder + "/" + std::string(name)).c_str());
    }
    ::closedir(dir);
}

std::string joinPath(std::string_view installDir, std::string_view relative) {
    std::string out(installDir);
    if (relative.empty()) return out;
    const bool dirSlash = !out.empty() && out.back() == '/';
    const bool relSlash = relative.front() == '/';
    if (dirSlash && relSlash)
        relative.remove_prefix(1);
    else if (!dirSlash && !relSlash)
        out += '/';
    out += relative;
    return out;
}

namespace {

struct ErrnoCode {
    int err;
    std::uint32_t code;
};

// Windows codes: 2 FILE_NOT_FOUND, 3 PATH_NOT_FOUND, 4 TOO_MANY_OPEN_FILES, 5 ACCESS_DENIED,
// 6 INVALID_HANDLE, 8 NOT_ENOUGH_MEMORY, 17 NOT_SAME_DEVICE, 18 NO_MORE_FILES,
// 19 WRITE_PROTECT, 21 NOT_READY, 29 WRITE_FAULT, 30 READ_FAULT, 32 SHARING_VIOLATION,
// 39 HANDLE_DISK_FULL (ENOSPC maps to 112 DISK_FULL), 50 NOT_SUPPORTED, 80 FILE_EXISTS,
// 87 INVALID_PARAMETER, 112 DISK_FULL, 123 INVALID_NAME, 145 DIR_NOT_EMPTY,
// 183 ALREADY_EXISTS, 206 FILENAME_EXCED_RANGE, 267 DIRECTORY, 1921 CANT_RESOLVE_FILENAME.
constexpr ErrnoCode kErrnoTable[] = {
    {0, 0},        {ENOENT, 2},   {ENOTDIR, 3},  {EMFILE, 4},         {ENFILE, 4},
    {EACCES, 5},   {EPERM, 5},    {EISDIR, 5},   {EBADF, 6},          {ENOMEM, 8},
    {EXDEV, 17},   {EROFS, 19},   {EIO, 29},     {EBUSY, 32},         {ETXTBSY, 32},
    {EINVAL, 87},  {ENOSPC, 112}, {EDQUOT, 112}, {ENAMETOOLONG, 206}, {ENOTEMPTY, 145},
    {EEXIST, 183}, {ENOTSUP, 50}, {ELOOP, 1921},
};

} // namespace

std::uint32_t windowsErrorFromErrno(int err) {
    for (const auto& entry : kErrnoTable)
        if (entry.err == err) return entry.code;
    return winerror::kGenFailure;
}

} // namespace platform::fs
