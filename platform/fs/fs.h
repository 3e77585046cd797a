// File-system helpers shared by every subsystem: atomic replacement of files, paths under an
// install directory, and the errno-to-Windows-error-code table. Thread: any.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform::fs {

// Writes a file whole or not at all: the stream goes to a temporary file beside the target,
// and commit() flushes, syncs and renames it over the target. Destroying an uncommitted writer
// removes the temporary file and leaves the target as it was. A replaced file keeps its
// permissions; a target that is a symbolic link keeps the link and replaces the file it names.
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
