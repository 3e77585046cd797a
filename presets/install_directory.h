// The product's install directory, read from the registry store at every use, and the checks
// on paths that callers give relative to it. Thread: any.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class PresetLibrarySettings;

namespace presets {

// "installdir" under HKEY_LOCAL_MACHINE and the settings' registry key, without a trailing
// separator. Accepted only when it is absolute, names an existing folder and is not the file
// system's root; otherwise the not-installed alert (once per process) and nothing.
std::optional<std::string> lookupInstallDirectory(const PresetLibrarySettings& settings);

// A path that may be joined below the install directory: not empty, not absolute, and without
// a ".." component.
bool isSafeRelativePath(std::string_view path);

// True when the relative path names the install directory itself ("." or "./.").
bool namesInstallDirectory(std::string_view path);

} // namespace presets
