// A fresh installation for a test: the install-directory entry in the machine hive of the
// registry (the caller points VELMORA_REGISTRY_DIR at the test's own folder first), the initial
// preset store with the default patch, and the effect library linked in beside it.
#pragma once

#include "platform/registry/registry.h"
#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace weaver_test {

inline constexpr const char* kRegistryKey = "Software\\Velmora\\Tarn Weave 2";

inline bool writeInitialPatch(const std::string& path) {
    return tw::plugin::writeDefaultPatch(
        path,
        {presets::kDefaultBankName, presets::kDefaultSubBankName, presets::kDefaultPresetName});
}

// Empty when the installation is ready, else what failed.
inline std::string makeTestInstall(const std::filesystem::path& install,
                                   const std::filesystem::path& effectLibrary) {
    if (!platform::registry::writeString(platform::registry::Hive::LocalMachine, kRegistryKey,
                                         "installdir", install.string()))
        return "the install directory could not be registered";
    if (presets::createInitialStore(install.string(), writeInitialPatch) != 0)
        return "the initial preset store could not be made";
    std::error_code ec;
    std::filesystem::create_symlink(effectLibrary, install / "libVelFfct.so", ec);
    return ec ? "the effect library could not be linked: " + ec.message() : std::string();
}

} // namespace weaver_test
