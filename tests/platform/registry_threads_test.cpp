/*
 * Four threads store forty differently named values under one key at once, and after the join each
 * value is read back. The store is pointed at a temporary folder before the first thread starts,
 * so the threads do not read the environment while it changes.
 */
#include "platform/registry/registry.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace reg = platform::registry;
using reg::Hive;

namespace {
constexpr const char* kKey = "Software\\Velmora\\Tarn Weave 2";

std::string valueName(int v) {
    std::string name = std::to_string(v);
    name.insert(name.begin(), 'v');
    return name;
}
} // namespace

// Each write reads and rewrites the whole file: writers on several threads must not lose one
// another's values.
TEST(RegistryThreads, ConcurrentWritersLoseNoValue) {
    TempDir dir;
    ScopedEnv redirect("VELMORA_REGISTRY_DIR", dir.path().c_str());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Thread 2 writes v20 to v29, so no two threads share a name and a missing value means
            // a lost write.
            for (int i = 0; i < 10; ++i)
                reg::writeDword(Hive::CurrentUser, kKey, valueName(t * 10 + i),
                                static_cast<std::uint32_t>(t * 10 + i));
        });
    for (auto& th : threads)
        th.join();
    for (int v = 0; v < 40; ++v)
        EXPECT_EQ(reg::readDword(Hive::CurrentUser, kKey, valueName(v)),
                  static_cast<std::uint32_t>(v));
}
