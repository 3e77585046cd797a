// A throw-away set of installed products: a registry store redirected to a temporary folder,
// one install directory per product with the product's library linked in as `<name>.so`, and a
// scripted dialog back end that records the message boxes. The recording plug-in's log is
// reached through the library the test itself keeps loaded (the host's load of the same file
// gets the same library).
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/scripted_backend.h"
#include "platform/registry/registry.h"
#include "standalone/installed_products.h"
#include "tests/standalone/recording_plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace standalone_test {

namespace fs = std::filesystem;

inline recording::Log& recordingLog() {
    static recording::Log* log = [] {
        void* library = ::dlopen(TW_RECORDING_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        void* symbol = library != nullptr ? ::dlsym(library, "recordingPluginLog") : nullptr;
        return symbol != nullptr ? reinterpret_cast<RecordingPluginLogProc>(symbol)() : nullptr;
    }();
    if (log == nullptr) std::abort();
    return *log;
}

class ProductsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tw-standalone-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
        fs::create_directories(base / "registry");
        ::setenv("VELMORA_REGISTRY_DIR", (base / "registry").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        platform::dialogs::setBackend(&dialogs);
        recording::Log& log = recordingLog();
        log.clear();
        log.mainAnswersNull.store(false);
        log.inputs.store(2);
        log.outputs.store(2);
        log.recordProcess.store(true);
        log.sizeWindowOnIdle.store(false);
        for (auto& v : log.addValue)
            v.store(0.25f);
    }
    void TearDown() override {
        platform::dialogs::setBackend(nullptr);
        ::unsetenv("VELMORA_REGISTRY_DIR");
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    // Registers `name` with an install directory holding `library` as `<name>.so` (no library
    // when `library` is empty) and rescans the products.
    fs::path install(const std::string& name, const std::string& library = TW_RECORDING_PLUGIN) {
        const fs::path dir = base / ("install-" + std::to_string(++installs));
        fs::create_directories(dir);
        if (!library.empty()) fs::create_symlink(library, dir / (name + ".so"));
        EXPECT_TRUE(platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                                    "SOFTWARE\\Velmora\\" + name, "installdir",
                                                    dir.string()));
        standalone::scanInstalledProducts();
        return dir;
    }

    recording::Log& log() { return recordingLog(); }

    fs::path base;
    int installs = 0;
    platform::dialogs::ScriptedBackend dialogs;
};

} // namespace standalone_test
