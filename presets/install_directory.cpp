#include "presets/install_directory.h"

#include "platform/registry/registry.h"
#include "presets/alerts.h"
#include "presets/preset_library_settings.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace presets {
namespace {

std::optional<std::string> acceptInstallDirectory(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty() || dir.front() != '/' || dir == "/") return std::nullopt;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return dir;
}

// The files that may hold "installdir", in the order they are read: the machine hive's file
// (the user file when there is no machine file), and the default user file when
// XDG_CONFIG_HOME names another folder (a host started with its own configuration folder),
// ahead of the machine file. A redirected registry (VELMORA_REGISTRY_DIR) is the only file.
std::vector<std::string> installDirectoryFiles() {
    using platform::registry::Hive;
    const std::string machine = platform::registry::hiveFile(Hive::LocalMachine);
    const std::string user = platform::registry::hiveFile(Hive::CurrentUser);
    const std::string fallback = platform::registry::defaultUserFile();
    const char* redirect = std::getenv("VELMORA_REGISTRY_DIR");
    if ((redirect != nullptr && *redirect != '\0') || fallback == user) return {machine};
    if (machine == user) return {machine, fallback};
    return {user, fallback, machine};
}

} // namespace

std::optional<std::string> lookupInstallDirectory(const PresetLibrarySettings& settings) {
    const std::vector<std::string> files = installDirectoryFiles();
    for (const std::string& file : files) {
        auto value = platform::registry::readStringIn(file, platform::registry::Hive::LocalMachine,
                                                      settings.getRegistryKey(), "installdir");
        if (!value) continue;
        if (auto dir = acceptInstallDirectory(std::move(*value))) return dir;
    }
    // Without a display the alert shows nowhere: the reason also goes to standard error.
    std::string looked;
    for (const std::string& file : files)
        looked += "\n  " + file;
    std::fprintf(stderr, "%s\n(no usable \"installdir\" under HKEY_LOCAL_MACHINE\\%s in:%s)\n",
                 settings.getNotInstalledText().c_str(), settings.getRegistryKey().c_str(),
                 looked.c_str());
    alertNotInstalledOnce(settings.getNotInstalledText());
    return std::nullopt;
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto part =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (part == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

bool namesInstallDirectory(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto part =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (!part.empty() && part != ".") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

} // namespace presets
