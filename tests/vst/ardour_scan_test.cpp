// A real host's plug-in scanner lists the probe plug-in with the identity it declares. The
// scanner runs with its home, configuration and cache folders in a temporary folder, so the
// user's own host settings are never read or written.
#include "tests/support/ardour/ardour_scanner.h"
#include "tests/vst/probe_identity.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ardour_scan;

TEST(ArdourScanner, ListsTheProbeWithItsDeclaredIdentity) {
    const fs::path scanner = findScanner();
    if (!usable(scanner)) GTEST_SKIP() << kMissingScanner;
    TempDir home;
    ASSERT_FALSE(home.path().empty());
    const std::vector<std::string> env = scannerEnvironment(home.path(), scanner);
    const RunResult result = run({scanner.string(), "-f", "-v", TW_PROBE_PLUGIN}, env,
                                 home.path() / "scanner-output.txt", std::chrono::seconds(60));
    ASSERT_EQ(result.status, 0) << result.output;

    // The scanner writes one cache file per plug-in under its cache folder.
    const std::vector<fs::path> caches = cacheFiles(home.path());
    ASSERT_EQ(caches.size(), 1u) << result.output;
    const std::string cache = readFile(caches.front());
    EXPECT_NE(cache.find(std::string("binary=\"") + TW_PROBE_PLUGIN + "\""), std::string::npos)
        << cache;

    const auto info = infoAttributes(cache);
    const std::map<std::string, std::string> expected = {
        {"id", std::to_string(probe::kUniqueId)},
        {"name", probe::kEffectName},
        {"creator", probe::kVendor},
        {"category", "Instrument"},
        {"n_inputs", std::to_string(probe::kInputs)},
        {"n_outputs", std::to_string(probe::kOutputs)},
        {"n_midi_inputs", "1"},
        {"is_instrument", "1"},
        {"can_process_replace", "1"},
        {"has_editor", "1"},
    };
    for (const auto& [key, value] : expected) {
        auto found = info.find(key);
        ASSERT_NE(found, info.end()) << key << " missing in\n" << cache;
        EXPECT_EQ(found->second, value) << key;
    }
}

} // namespace
