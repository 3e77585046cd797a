/*
 * Checks that plug-in instances opening and closing on several threads end up sharing one preset
 * manager. Four host threads each acquire the manager, add a preset and release it five times,
 * with a listener that queries the manager from inside its callbacks. Meanwhile a reader thread
 * looks at the tree only when its try-lock succeeds. The test thread keeps its own registration
 * until the reader is joined, since the reader works on that pointer.
 */
#include "install_fixture.h"
#include "presets/preset_manager.h"

#include <atomic>
#include <thread>

namespace presets_test {
namespace {

class QueryingListener : public PresetTreeListener {
public:
    void banksChanged() override { query(); }
    void subBanksChanged() override { query(); }
    void presetsChanged() override { query(); }
    std::atomic<int> calls{0};

private:
    void query() {
        ++calls;
        if (gPresetManager != nullptr) (void)gPresetManager->getPresetName(0, 0, 0);
    }
};

class PresetThreadsTest : public InstallFixture {};

// Instances come and go on several host threads while others edit and query the shared tree,
// and an audio thread only ever tries the lock.
TEST_F(PresetThreadsTest, InstancesOnManyThreadsShareOneManager) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    std::atomic<int> audioHits{0};
    std::atomic<bool> hostsDone{false};
    QueryingListener listeners[kThreads];
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                PresetManager* m = PresetManager::acquire(&settings, &listeners[t]);
                EXPECT_EQ(m->getBankName(0), "Pads");
                char name[256] = "T";
                EXPECT_EQ(m->addPreset(name, 0, 0), kFileOk);
                EXPECT_GE(m->getPresetCount(m->bankCount(), 0), 2);
                PresetManager::release(&listeners[t]);
            }
        });
    }
    PresetManager* held = PresetManager::acquire(&settings, nullptr);
    std::thread reader([&] {
        presets::AudioThreadScope scope;
        // Runs past the end of the hosts until one probe has succeeded, so the hit count does not
        // depend on scheduling.
        while (!hostsDone || audioHits == 0) {
            auto lock = held->tryLock();
            if (lock.owns_lock() && held->bank(0) != nullptr && held->bank(0)->subBankCount() == 1)
                ++audioHits;
        }
    });
    for (auto& h : hosts)
        h.join();
    hostsDone = true;
    reader.join();
    EXPECT_GT(audioHits.load(), 0);
    // The stored Lead plus 4 * 5 additions makes 21, although every added preset has the same
    // name.
    EXPECT_EQ(held->getPresetCount(0, 0), 1 + kThreads * kRounds);
    // Matches the acquire with a null listener; as the last user it must clear the global pointer.
    PresetManager::release(nullptr);
    EXPECT_EQ(gPresetManager, nullptr);
    EXPECT_EQ(gPresetManagerUsers, 0);
    for (auto& l : listeners)
        EXPECT_GT(l.calls.load(), 0);
}

} // namespace
} // namespace presets_test
