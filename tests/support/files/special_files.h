// Paths that name no regular file, made in a test's folder with the extension the opener
// expects: a link to /dev/zero (a device read without end), a FIFO with no writer (opening it
// for reading waits for one), a folder, a dangling link, a link to the FIFO and, where the test
// may make device nodes (as root), a node of the zero device and a link to it. Writing tests
// leave out the link to /dev/zero (`isSystemDevice`): a fault would replace the system's own
// device. `stateOf` tells whether a path is still as it was made. `openedAtOnce` runs an opening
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
#include <sys/sysmacros.h>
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
    std::vector<SpecialFile> files = {
        {"link to /dev/zero", folder / ("zero" + extension)},
        {"FIFO", folder / ("fifo" + extension)},
        {"folder", folder / ("folder" + extension)},
        {"dangling link", folder / ("dangling" + extension)},
        {"link to the FIFO", folder / ("fifo-link" + extension)},
    };
    fs::create_symlink("/dev/zero", files[0].path);
    ::mkfifo(files[1].path.c_str(), 0600);
    fs::create_directory(files[2].path);
    fs::create_symlink(folder / "nothing-here", files[3].path);
    fs::create_symlink(files[1].path, files[4].path);
    const fs::path device = folder / ("device" + extension);
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
        files.push_back({"device node", device});
        files.push_back({"link to the device node", folder / ("device-link" + extension)});
        fs::create_symlink(device, files.back().path);
    }
    return files;
}

inline bool isSystemDevice(const SpecialFile& file) {
    std::error_code ec;
    return std::filesystem::read_symlink(file.path, ec).string().rfind("/dev/", 0) == 0;
}

// What the path is: its type, inode and device numbers, and for a link what it names.
inline std::string stateOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    std::error_code ec;
    return std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_rdev) + " " + std::filesystem::read_symlink(path, ec).string();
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
