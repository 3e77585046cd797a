#include "presets/install_directory.h"

#include "platform/registry/registry.h"
#include "presets/alerts.h"
#include "presets/preset_library_settings.h"

#include <sys/stat.h>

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

} // namespace

std::optional<std::string> lookupInstallDirectory(const PresetLibrarySettings& settings) {
    auto value = platform::registry::readString(platform::registry::Hive::LocalMachine,
                                                settings.getRegistryKey(), "installdir");
    std::optional<std::string> dir;
    if (value) dir = acceptInstallDirectory(std::move(*value));
    if (!dir) alertNotInstalledOnce(settings.getNotInstalledText());
    return dir;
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
