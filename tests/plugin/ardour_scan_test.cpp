// A real host's plug-in scanner lists both plug-in builds with their identity. The scanner runs
// with its home, configuration and cache folders in a temporary folder, and with the registry
// store redirected to a temporary install holding the initial preset store.
#include "platform/registry/registry.h"
#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// TW_ARDOUR_VST_SCANNER names the scanner; else the newest packaged one.
fs::path findScanner() {
    if (const char* chosen = std::getenv("TW_ARDOUR_VST_SCANNER")) return chosen;
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
        const std::string name = entry.path().filename().string();
        const fs::path scanner = entry.path() / "ardour-vst-scanner";
        if (name.rfind("ardour", 0) == 0 && fs::is_regular_file(scanner, ec)) {
            found.push_back(scanner);
        }
    }
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    return found.back();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScanDir {
public:
    ScanDir() {
        std::string pattern = (fs::temp_directory_path() / "tw-scan-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScanDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct RunResult {
    int status = -1; // exit status, or -1 when killed or not started
    std::string output;
};

// Runs argv with exactly this environment, output to a file; killed after the timeout.
RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const fs::path& outputFile, std::chrono::seconds timeout) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (spawned != 0) {
        result.output = "posix_spawn failed: " + std::to_string(spawned);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.output = "timed out\n";
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.output += readFile(outputFile);
    return result;
}

// Attributes of the first <VST2Info ...> element of the scanner's cache text.
std::map<std::string, std::string> infoAttributes(const std::string& xml) {
    std::map<std::string, std::string> attributes;
    std::smatch element;
    if (!std::regex_search(xml, element, std::regex("<VST2Info\\s([^>]*)>"))) return attributes;
    const std::string body = element[1];
    const std::regex pair("([A-Za-z_]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), pair);
         it != std::sregex_iterator(); ++it) {
        attributes[(*it)[1]] = (*it)[2];
    }
    return attributes;
}

struct Expected {
    const char* binary;
    const char* id;
    const char* name;
    const char* isInstrument;
};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.name; }

class ArdourScanWeaver : public ::testing::TestWithParam<Expected> {};

TEST_P(ArdourScanWeaver, ListsTheBuildWithItsIdentity) {
    const fs::path scanner = findScanner();
    if (scanner.empty() || access(scanner.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "no Ardour VST scanner (/usr/lib/ardour*/ardour-vst-scanner); install the "
                        "Debian package ardour to run this check";
    }
    const Expected& e = GetParam();
    ScanDir home;
    ASSERT_FALSE(home.path().empty());
    const std::string h = home.path().string();
    const fs::path install = home.path() / "Tarn Weave 2";
    const fs::path registry = home.path() / "registry";
    fs::create_directories(registry);
    ::setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
    ASSERT_TRUE(platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                                "Software\\Velmora\\Tarn Weave 2", "installdir",
                                                install.string()));
    ::unsetenv("VELMORA_REGISTRY_DIR");
    ASSERT_EQ(presets::createInitialStore(install.string(),
                                          [](const std::string& path) {
                                              return tw::plugin::writeDefaultPatch(
                                                  path, {presets::kDefaultBankName,
                                                         presets::kDefaultSubBankName,
                                                         presets::kDefaultPresetName});
                                          }),
              0);
    fs::create_symlink(TW_VELFFCT_PATH, install / "libVelFfct.so");

    const std::vector<std::string> env = {
        "HOME=" + h,
        "XDG_CONFIG_HOME=" + h + "/config",
        "XDG_CACHE_HOME=" + h + "/cache",
        "XDG_DATA_HOME=" + h + "/data",
        "VELMORA_REGISTRY_DIR=" + registry.string(),
        "LD_LIBRARY_PATH=" + scanner.parent_path().string(),
        "PATH=/usr/bin:/bin",
        "LC_ALL=C",
    };
    const RunResult result = run({scanner.string(), "-f", "-v", e.binary}, env,
                                 home.path() / "scanner-output.txt", std::chrono::seconds(60));
    ASSERT_EQ(result.status, 0) << result.output;

    std::vector<fs::path> caches;
    for (const auto& entry : fs::recursive_directory_iterator(home.path() / "cache")) {
        if (entry.path().extension() == ".v2i") caches.push_back(entry.path());
    }
    ASSERT_EQ(caches.size(), 1u) << result.output;
    const std::string cache = readFile(caches.front());
    const auto info = infoAttributes(cache);
    const std::map<std::string, std::string> expected = {
        {"id", e.id},
        {"name", e.name},
        {"creator", "Velmora"},
        {"n_inputs", "2"},
        {"n_outputs", "2"},
        {"n_midi_inputs", "1"},
        {"is_instrument", e.isInstrument},
        {"can_process_replace", "1"},
        {"has_editor", "0"},
    };
    for (const auto& [key, value] : expected) {
        auto found = info.find(key);
        ASSERT_NE(found, info.end()) << key << " missing in\n" << cache;
        EXPECT_EQ(found->second, value) << key << "\n" << cache;
    }
    // The scan wrote the controller map back only if it changed: it did not.
    EXPECT_EQ(readFile(install / "save" / "controlMidi"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ArdourScanWeaver,
    ::testing::Values(Expected{TW_PLUGIN_INSTRUMENT, "5517903", "Tarn Weave 2", "1"},
                      Expected{TW_PLUGIN_EFFECT, "5517893", "Tarn Weave 2 Efx", "0"}),
    [](const auto& info) {
        return std::string(info.param.isInstrument[0] == '1' ? "Instrument" : "Effect");
    });

} // namespace
