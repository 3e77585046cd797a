// Running a real host's programs in tests: finding its plug-in scanner, running a program with a
// chosen environment and a time limit, and reading the cache file the scanner writes.
// Header-only so each integration test just includes it.
#pragma once

#include "tests/support/process/spawn_in_group.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ardour_scan {

namespace fs = std::filesystem;

// TW_ARDOUR_VST_SCANNER names the scanner; else the newest packaged one; empty when none.
inline fs::path findScanner() {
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

// Whether a scanner was found and may be run.
inline bool usable(const fs::path& scanner) {
    return !scanner.empty() && access(scanner.c_str(), X_OK) == 0;
}

inline constexpr const char* kMissingScanner =
    "no Ardour VST scanner (/usr/lib/ardour*/ardour-vst-scanner); install the Debian package "
    "ardour to run this check";

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh temporary folder, removed with everything in it on destruction; empty path on failure.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tw-scan-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The scanner's environment: home, configuration, cache and data folders under `home`, the
// scanner's own library folder, then `extra`.
inline std::vector<std::string> scannerEnvironment(const fs::path& home, const fs::path& scanner,
                                                   const std::vector<std::string>& extra = {}) {
    const std::string h = home.string();
    std::vector<std::string> env = {
        "HOME=" + h,
        "XDG_CONFIG_HOME=" + h + "/config",
        "XDG_CACHE_HOME=" + h + "/cache",
        "XDG_DATA_HOME=" + h + "/data",
        "LD_LIBRARY_PATH=" + scanner.parent_path().string(),
        "PATH=/usr/bin:/bin",
        "LC_ALL=C",
    };
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

struct RunResult {
    int status = -1; // exit status, or -1 when killed or not started
    int signal = 0;  // the signal it died of (not the timeout's kill)
    std::string output;
};

// Runs argv in its own process group with exactly this environment, output to a file; the
// whole group is killed after the timeout, and any helpers it left behind when it ends.
inline RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const fs::path& outputFile, std::chrono::seconds timeout) {
    pid_t pid = -1;
    const int spawned = test_support::spawnInOwnGroup(args, outputFile.string(), pid, &env);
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
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.output = "timed out\n";
    } else {
        kill(-pid, SIGKILL); // helpers it left behind
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    result.output += readFile(outputFile);
    return result;
}

// The scanner's cache files (one per plug-in) anywhere under `root`.
inline std::vector<fs::path> cacheFiles(const fs::path& root) {
    std::vector<fs::path> caches;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".v2i") caches.push_back(entry.path());
    }
    return caches;
}

// Attributes of the first <VST2Info ...> element of the scanner's cache text.
inline std::map<std::string, std::string> infoAttributes(const std::string& xml) {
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

} // namespace ardour_scan
