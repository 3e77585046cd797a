// A throw-away install directory for the preset library's tests: a registry store redirected
// to a temporary folder holding "installdir", the file-dialog library linked into the install
// directory, and a scripted dialog back end that records every message box.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/scripted_backend.h"
#include "platform/registry/registry.h"
#include "presets/alerts.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace presets_test {

namespace fs = std::filesystem;

inline constexpr const char* kRegistryKey = "Software\\Velmora\\Tarn Weave 2";
inline constexpr const char* kNotInstalled = "Your Tarn Weave is not correcty installed";

// The captions of the message boxes shown so far.
inline int countShown(const platform::dialogs::ScriptedBackend& dialogs,
                      const std::string& caption) {
    int n = 0;
    for (const auto& m : dialogs.messages())
        n += m.caption == caption;
    return n;
}

// The settings as the plug-in fills them.
inline PresetLibrarySettings makeSettings() {
    PresetLibrarySettings s("TarnWeave2", "TARN");
    s.setInstallLookup(kRegistryKey, kNotInstalled);
    s.setFileFilter(".twb", "Tarn Weave Preset File (*.twb)|*.twb||");
    return s;
}

// The change notices in the order they came: B, S, P.
class ChangeLog : public PresetTreeListener {
public:
    void banksChanged() override { log += "B"; }
    void subBanksChanged() override { log += "S"; }
    void presetsChanged() override { log += "P"; }
    std::string log;
};

class InstallFixture : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/tw-presets-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        install = base / "Tarn Weave 2";
        fs::create_directories(install);
        fs::create_directories(base / "registry");
        ::setenv("VELMORA_REGISTRY_DIR", (base / "registry").c_str(), 1);
        // No real dialog may appear: without a display the library reports a cancel.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        platform::dialogs::setBackend(&dialogs);
        presets::resetAlertsForTesting();
        setInstallDir(install.string());
        linkLibrary();
    }
    void TearDown() override {
        platform::dialogs::setBackend(nullptr);
        ::unsetenv("VELMORA_REGISTRY_DIR");
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    void setInstallDir(const std::string& dir) {
        ASSERT_TRUE(platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                                    kRegistryKey, "installdir", dir));
    }
    void removeInstallDirValue() {
        platform::registry::deleteValue(platform::registry::Hive::LocalMachine, kRegistryKey,
                                        "installdir");
    }
    void linkLibrary() { fs::create_symlink(TW_VELFFCT_PATH, install / "libVelFfct.so"); }
    void unlinkLibrary() { fs::remove(install / "libVelFfct.so"); }

    void writeFile(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((install / relative).parent_path());
        std::ofstream(install / relative, std::ios::binary) << bytes;
    }
    std::string readFile(const fs::path& relative) const {
        std::ifstream in(install / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const fs::path& relative) const { return fs::exists(install / relative); }

    // A directory store written by hand: banks of (name file text, sub-banks of (name file
    // text, preset name file texts)).
    struct SubBankLayout {
        std::string name;
        std::vector<std::string> presets;
    };
    struct BankLayout {
        std::string name;
        std::vector<SubBankLayout> subs;
    };
    void writeStore(const std::vector<BankLayout>& banks) {
        for (std::size_t i = 0; i < banks.size(); ++i) {
            const fs::path p = fs::path("save") / ("P" + std::to_string(i));
            writeFile(p / "NomPreset", banks[i].name);
            for (std::size_t j = 0; j < banks[i].subs.size(); ++j) {
                const fs::path b = p / ("B" + std::to_string(j));
                writeFile(b / "NomBanque", banks[i].subs[j].name);
                for (std::size_t k = 0; k < banks[i].subs[j].presets.size(); ++k) {
                    const fs::path ip = b / ("I" + std::to_string(k));
                    writeFile(ip / "NomInstrument", banks[i].subs[j].presets[k]);
                    writeFile(ip / "Parametres", "");
                }
            }
        }
    }

    fs::path base;
    fs::path install;
    platform::dialogs::ScriptedBackend dialogs;
    PresetLibrarySettings settings = makeSettings();
};

} // namespace presets_test
