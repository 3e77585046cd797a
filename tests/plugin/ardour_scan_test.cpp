// A real host's plug-in scanner lists both plug-in builds with their identity. The scanner runs
// with its home, configuration and cache folders in a temporary folder, and with the registry
// store redirected to a temporary install holding the initial preset store.
#include "platform/registry/registry.h"
#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"

#include "tests/plugin/test_install.h"
#include "tests/support/ardour/ardour_scanner.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ardour_scan;

// All fields are text, the id and the instrument flag too, because they are compared with the
// attribute strings read from the scanner's cache.
struct Expected {
    const char* binary;
    const char* id;
    const char* name;
    const char* isInstrument;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Expected. Failures
// then show the plug-in name instead of raw bytes.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.name;
}

class ArdourScanWeaver : public ::testing::TestWithParam<Expected> {};

TEST_P(ArdourScanWeaver, ListsTheBuildWithItsIdentity) {
    const fs::path scanner = findScanner();
    // A machine without a usable scanner skips the test rather than failing it.
    if (!usable(scanner)) GTEST_SKIP() << kMissingScanner;
    const Expected& e = GetParam();
    TempDir home;
    // With an empty path the names below would become relative and land in the working directory.
    ASSERT_FALSE(home.path().empty());
    const fs::path install = home.path() / "Tarn Weave 2";
    const fs::path registry = home.path() / "registry";
    // The folder must exist before the install is made. This process has the variable set just for
    // that call, and it is unset before the result is asserted, so a failed install cannot leave
    // it set for later tests.
    fs::create_directories(registry);
    ::setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
    const std::string problem = weaver_test::makeTestInstall(install, TW_VELFFCT_PATH);
    ::unsetenv("VELMORA_REGISTRY_DIR");
    ASSERT_EQ(problem, "");

    // The scanner is a separate process and gets the redirection through its own environment list.
    const std::vector<std::string> env =
        scannerEnvironment(home.path(), scanner, {"VELMORA_REGISTRY_DIR=" + registry.string()});
    // The scan is limited to 60 seconds, and its output goes to a file in the temporary folder.
    const RunResult result = run({scanner.string(), "-f", "-v", e.binary}, env,
                                 home.path() / "scanner-output.txt", std::chrono::seconds(60));
    ASSERT_EQ(result.status, 0) << result.output;

    // The cache folder starts empty and one binary is scanned, so exactly one file is expected.
    // The assertion also guards the call to front() below.
    const std::vector<fs::path> caches = cacheFiles(home.path() / "cache");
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
        {"has_editor", "1"},
    };
    // Only the listed attributes are compared, so others in the cache do not matter. The ASSERT
    // stops before a missing key would be dereferenced.
    for (const auto& [key, value] : expected) {
        auto found = info.find(key);
        ASSERT_NE(found, info.end()) << key << " missing in\n" << cache;
        EXPECT_EQ(found->second, value) << key << "\n" << cache;
    }
    // The scan wrote the controller map back only if it changed: it did not.
    EXPECT_EQ(readFile(install / "save" / "controlMidi"), "");
}

// Each build is its own test case. The suffix comes from the instrument flag because GoogleTest
// accepts no spaces in test names, which the plug-in names contain.
INSTANTIATE_TEST_SUITE_P(
    Builds, ArdourScanWeaver,
    ::testing::Values(Expected{TW_PLUGIN_INSTRUMENT, "5517903", "Tarn Weave 2", "1"},
                      Expected{TW_PLUGIN_EFFECT, "5517893", "Tarn Weave 2 Efx", "0"}),
    [](const auto& info) {
        return std::string(info.param.isInstrument[0] == '1' ? "Instrument" : "Effect");
    });

} // namespace
