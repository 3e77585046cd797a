// File-system helpers shared by every subsystem: atomic replacement of files, paths under an
// install directory, and the errno-to-Windows-error-code table. Thread: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {

// Writes a file whole or not at all: the stream goes to a temporary file beside the target,
// and commit() flushes, syncs and renames it over the target. Destroying an uncommitted writer
// removes the temporary file and leaves the target as it was. A replaced file keeps its
// permissions; a target that is a symbolic link keeps the link and replaces the file it names.
// Only a regular file is replaced (or made where nothing is): open fails on a FIFO, a device, a
// folder, a socket, a dangling link or a link to one of those, which stay as they were.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // binary=false opens the temporary in text mode ("w"), true in "wb"; false on failure.
    bool open(const std::string& targetPath, bool binary = true);
    std::FILE* stream() const { return file_; }
    bool isOpen() const { return file_ != nullptr; }
    // true when every write, the flush and the rename succeeded.
    bool commit();
    void abort();

private:
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temp_;
    bool failed_ = false;
};

// Writes the bytes whole or not at all; false on any failure (target unchanged).
bool writeFileAtomic(const std::string& path, std::string_view bytes);

// Opens the path with the open(2) flags only when it names a regular file (a symbolic link is
// followed): a FIFO, a device, a directory or a socket is refused at once, never waited for.
// The descriptor, close-on-exec and blocking, or -1 with errno set (EINVAL for what is not a
// regular file).
int openRegularFile(const std::string& path, int flags);

// The whole content of the regular file at path, when it holds at most maxBytes; nothing when
// the path is no regular file, cannot be read or is larger (nothing past maxBytes is read).
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

// Removes the temporary files that AtomicFileWriter left beside targetPath in processes that
// are gone (killed while writing): "<target>.tmp-<pid>-<n>" whose pid runs no process. Those of
// running processes are left alone.
void removeStaleTemporaries(const std::string& targetPath);

// installDir + "/" + relative, with no doubled separator; relative is used as given.
std::string joinPath(std::string_view installDir, std::string_view relative);

// Windows error codes that callers compare against or return.
namespace winerror {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kNoMoreFiles = 18;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kDirNotEmpty = 145;
inline constexpr std::uint32_t kAlreadyExists = 183;
} // namespace winerror

// The Windows error code for an errno value (ENOENT -> 2 ERROR_FILE_NOT_FOUND, ...);
// unknown values map to 31 (ERROR_GEN_FAILURE).
std::uint32_t windowsErrorFromErrno(int err);

} // namespace platform::fs
