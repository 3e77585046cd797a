// Paths that name no regular file, made in a test's folder with the extension the opener
// expects: a link to /dev/zero (a device read without end), a FIFO with no writer (opening it
// for reading waits for one), a folder and a dangling link. `openedAtOnce` runs an opening
// attempt under a watchdog: an attempt that hangs on the FIFO is released by opening the FIFO
// for writing, so the test fails instead of hanging.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace test_files {

struct SpecialFile {
    std::string kind;
    std::filesystem::path path;
};

inline std::vector<SpecialFile> makeSpecialFiles(const std::filesystem::path& folder,
                                                 const std::string& extension) {
    namespace fs = std::filesystem;
    const std::vector<SpecialFile> files = {
        {"link to /dev/zero", folder / ("zero" + extension)},
        {"FIFO", folder / ("fifo" + extension)},
        {"folder", folder / ("folder" + extension)},
        {"dangling link", folder / ("dangling" + extension)},
    };
    fs::create_symlink("/dev/zero", files[0].path);
    ::mkfifo(files[1].path.c_str(), 0600);
    fs::create_directory(files[2].path);
    fs::create_symlink(folder / "nothing-here", files[3].path);
    return files;
}

// True when `open` returned within two seconds.
inline bool openedAtOnce(const SpecialFile& file, const std::function<void()>& open) {
    auto attempt = std::async(std::launch::async, open);
    if (attempt.wait_for(std::chrono::seconds(2)) == std::future_status::ready) return true;
    const int writer = ::open(file.path.c_str(), O_WRONLY | O_NONBLOCK);
    attempt.wait();
    if (writer >= 0) ::close(writer);
    return false;
}

} // namespace test_files
