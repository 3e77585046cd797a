/*
 * Reads and writes typed values in INI-style registry files. A call turns the hive and key path
 * into a section name, picks the file from the environment unless the caller names one, then loads
 * the whole file and passes its text to text::find or text::edit. Writes and deletes share
 * editValue, which makes the folders, takes EditLock, reads, edits and replaces the file. Nothing
 * is cached, so a changed file or environment shows up at the next call.
 */
#include "platform/registry/registry.h"

#include "platform/fs/fs.h"
#include "platform/registry/registry_text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {
namespace {

constexpr const char* kFileName = "registry.ini";

std::string envOr(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

std::string userFileIn(const std::string& config) {
    return fs::joinPath(fs::joinPath(config, "velmora"), kFileName);
}

std::string userFile() {
    const std::string config = envOr("XDG_CONFIG_HOME", "");
    return config.empty() ? defaultUserFile() : userFileIn(config);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view hiveName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// "HKEY_...\key\path" with surrounding backslashes dropped; nothing for an unusable path.
std::optional<std::string> sectionName(Hive hive, std::string_view keyPath) {
    while (!keyPath.empty() && keyPath.front() == '\\')
        keyPath.remove_prefix(1);
    while (!keyPath.empty() && keyPath.back() == '\\')
        keyPath.remove_suffix(1);
    // Line breaks or brackets would break the one-line "[name]" header the path is stored in, so
    // such paths are refused, as is a path of backslashes alone. With the current-user hive,
    // "\Software\App\" becomes "HKEY_CURRENT_USER\Software\App".
    if (keyPath.empty() || keyPath.find_first_of("\n\r[]") != std::string_view::npos)
        return std::nullopt;
    std::string out(hiveName(hive));
    out += '\\';
    out += keyPath;
    return out;
}

bool usableName(std::string_view name) {
    return name.find('\0') == std::string_view::npos;
}

// Whole file text ("" when there is no file); nothing when the file cannot be read.
std::optional<std::string> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file reads as empty text, so a first write can build it from nothing. Other open
    // errors give nothing, which keeps editValue from taking an unreadable file for an empty one.
    if (fd < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

// Makes missing parents first by recursing on the part before the last slash: for "/a/b" with
// neither present, "/a" is made, then "/a/b". An existing path that is not a folder gives false.
bool makeFolders(const std::string& folder) {
    if (folder.empty()) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash)))
        return false;
    // EEXIST counts as success because the folder may have been created by someone else since the
    // stat above.
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

// Serialises read-modify-write cycles: a mutex within the process, and between processes an
// advisory lock on the folder that holds the hive (no lock file is left behind).
class EditLock {
public:
    explicit EditLock(const std::string& folder) : guard_(mutex()) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~EditLock() {
        if (fd_ >= 0) ::close(fd_); // releases the lock
    }
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    static std::mutex& mutex() {
        // One mutex serves both hives, since the machine hive can resolve to the same file as the
        // user hive.
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

std::optional<text::Value> readValueIn(const std::string& path, Hive hive, std::string_view keyPath,
                                       std::string_view name) {
    const auto section = sectionName(hive, keyPath);
    if (!section || !usableName(name)) return std::nullopt;
    const auto file = readWhole(path);
    if (!file) return std::nullopt;
    return text::find(*file, *section, name);
}

std::optional<text::Value> readValue(Hive hive, std::string_view keyPath, std::string_view name) {
    return readValueIn(hiveFile(hive), hive, keyPath, name);
}

bool editValue(Hive hive, std::string_view keyPath, std::string_view name,
               const std::optional<text::Value>& value) {
    const auto section = sectionName(hive, keyPath);
    if (!section || !usableName(name)) return false;
    const std::string path = hiveFile(hive);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && !makeFolders(path.substr(0, slash))) return false;
    EditLock lock(path);
    // Read after the mutex is taken: with an earlier read, two threads could start from the same
    // text and the later write would drop the other's value.
    const auto file = readWhole(path);
    if (!file) return false; // never replace a file that could not be read
    const std::string edited = text::edit(*file, *section, name, value);
    // Deleting from a missing file ends here with success: empty text stays empty and no file is
    // created, though its folder has been made by then.
    if (edited == *file) return true;
    return fs::writeFileAtomic(path, edited);
}

} // namespace

// The redirect wins without checking that its file exists. The machine file is looked for at the
// time of the call, so creating or removing it switches where the machine hive is read and
// written.
std::string hiveFile(Hive hive) {
    const std::string redirect = envOr("VELMORA_REGISTRY_DIR", "");
    if (!redirect.empty()) return fs::joinPath(redirect, kFileName);
    if (hive == Hive::LocalMachine) {
        const std::string machine =
            fs::joinPath(envOr("VELMORA_MACHINE_REGISTRY_DIR", "/etc/velmora"), kFileName);
        if (fileExists(machine)) return machine;
    }
    return userFile();
}

std::string defaultUserFile() {
    return userFileIn(fs::joinPath(envOr("HOME", "/tmp"), ".config"));
}

std::optional<std::string> readStringIn(const std::string& file, Hive hive,
                                        std::string_view keyPath, std::string_view name) {
    auto value = readValueIn(file, hive, keyPath, name);
    if (auto* s = value ? std::get_if<std::string>(&*value) : nullptr) return std::move(*s);
    return std::nullopt;
}

std::optional<std::string> readString(Hive hive, std::string_view keyPath, std::string_view name) {
    return readStringIn(hiveFile(hive), hive, keyPath, name);
}

std::optional<std::uint32_t> readDword(Hive hive, std::string_view keyPath, std::string_view name) {
    const auto value = readValue(hive, keyPath, name);
    if (const auto* v = value ? std::get_if<std::uint32_t>(&*value) : nullptr) return *v;
    return std::nullopt;
}

bool writeString(Hive hive, std::string_view keyPath, std::string_view name,
                 std::string_view value) {
    // NUL is refused because the quoting in text::edit has no escape for it and would put the raw
    // byte in the file.
    if (value.find('\0') != std::string_view::npos) return false;
    return editValue(hive, keyPath, name, text::Value(std::string(value)));
}

bool writeDword(Hive hive, std::string_view keyPath, std::string_view name, std::uint32_t value) {
    return editValue(hive, keyPath, name, text::Value(value));
}

// An empty optional tells editValue to remove the value instead of writing one.
bool deleteValue(Hive hive, std::string_view keyPath, std::string_view name) {
    return editValue(hive, keyPath, name, std::nullopt);
}

} // namespace platform::registry
