// What every fuzz target of the preset library and the plug-in shares: a throw-away install
// directory (registry store redirected next to it, the file-dialog library linked in, dialogs
// answered by a counting back end), the check that a run touched nothing outside the install
// directory, a file object that reads and writes memory, and a check that stops the run with a
// message when it fails (libFuzzer then keeps the input).
#pragma once

#include "presets/file_io.h"
#include "presets/preset_library_settings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

namespace fs = std::filesystem;

// Prints what failed and aborts.
[[noreturn]] void fail(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) ::fuzz::fail(#condition, __FILE__, __LINE__);                            \
    } while (false)

// When TW_FUZZ_SEEDS names a folder, write(folder) puts the target's starting inputs there
// (valid files of its kind, made by the system's own writers) and the process ends.
void writeSeedsIfAsked(void (*write)(const fs::path& folder));
// Writes one seed file.
void writeSeed(const fs::path& folder, const std::string& name, std::string_view bytes);

// The settings as the plug-in fills them.
PresetLibrarySettings makeSettings();

// One per process, made on first use and removed at exit.
class Install {
public:
    static Install& get();

    const fs::path& dir() const { return install_; }
    const PresetLibrarySettings& settings() const { return settings_; }
    // The bytes as a file below the install directory; its absolute path.
    std::string writeFile(const std::string& relative, std::string_view bytes) const;
    // Removes an entry below the install directory with everything in it.
    void remove(const std::string& relative) const;
    // Aborts when anything beside the install directory changed (its siblings, the registry
    // store, a folder of files laid out beside it), the current directory moved, or a dialog
    // was shown since the previous check.
    void checkOutsideUntouched();

private:
    Install();
    std::string snapshot() const;

    fs::path base_;
    fs::path install_;
    std::string cwd_;
    std::string outside_;
    std::vector<fs::path> watched_;
    PresetLibrarySettings settings_;
};

// A file object over memory: reads the bytes it was given, collects what is written. The
// operations on folders, dialogs and text reading answer "no file" (-21).
class MemoryFile final : public CCPFileIO {
public:
    explicit MemoryFile(std::string bytes = {}) : CCPFileIO(nullptr), bytes_(std::move(bytes)) {}

    const std::string& bytes() const { return bytes_; }

    int openWithDialog(void*, const char*, const char*, char*) override { return -21; }
    int saveWithDialog(void*, const char*, const char*) override { return -21; }
    int openInInstallDir(const char*, const char*) override { return -21; }
    int open(const char*, const char*) override { return -21; }
    int close() override { return 0; }
    int discard() override { return 0; }
    int write(const void* buffer, std::size_t size, std::size_t count) override;
    int read(void* buffer, std::size_t size, std::size_t count) override;
    int isEof() override { return pos_ >= bytes_.size(); }
    int removeFile(const char*) override { return -21; }
    int makeDir(const char*, const char*) override { return -21; }
    int removeDir(const char*) override { return -21; }
    int renameEntry(const char*, const char*, const char*) override { return -21; }
    int readLine(int, char*) override { return -21; }
    int readInt(int*) override { return -21; }
    int readFloat(float*) override { return -21; }
    int readWord(char*) override { return -21; }
    int tell(int* out) override;
    int seek(int offset) override;
    int state() override { return 0; }
    void flush() override {}
    int countFiles(const char*) override { return -21; }
    int countDirs(const char*) override { return -21; }
    int listFiles(const char*, int, NameBuffer*) override { return -21; }
    int listDirs(const char*, int, NameBuffer*) override { return -21; }
    int listAll(const char*, int, NameBuffer*) override { return -21; }

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

} // namespace fuzz
