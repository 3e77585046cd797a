// A throw-away installation for a benchmark: a temporary folder with its own registry (the
// install-directory entry), the initial preset store and the effect library linked in. The
// folder and the registry redirection go with the object. And a host that answers only the
// version query, for instances made in it.
#pragma once

#include "platform/vst/aeffect.h"
#include "tests/plugin/test_install.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

inline VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

class BenchInstall {
public:
    explicit BenchInstall(const char* tag) {
        std::string pattern = "/tmp/tw-" + std::string(tag) + "-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "no temporary folder";
            return;
        }
        base_ = pattern;
        std::filesystem::create_directories(base_ / "registry");
        ::setenv("VELMORA_REGISTRY_DIR", (base_ / "registry").c_str(), 1);
        ::unsetenv("DISPLAY");
        error_ = weaver_test::makeTestInstall(base_ / "Tarn Weave 2", TW_VELFFCT_PATH);
    }
    ~BenchInstall() {
        ::unsetenv("VELMORA_REGISTRY_DIR");
        std::error_code ec;
        if (!base_.empty()) std::filesystem::remove_all(base_, ec);
    }
    BenchInstall(const BenchInstall&) = delete;
    BenchInstall& operator=(const BenchInstall&) = delete;

    // Empty when the installation is ready, else what failed.
    const std::string& error() const { return error_; }
    // The install directory.
    std::filesystem::path installDir() const { return base_ / "Tarn Weave 2"; }

private:
    std::filesystem::path base_;
    std::string error_;
};

} // namespace bench
