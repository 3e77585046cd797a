// Editor objects are created and destroyed on whichever host thread opens or closes a plug-in
// instance: the cache stays consistent when several threads retain, ask and release at once.
#include "gui/bitmap_cache.h"
#include "platform/gui/bitmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tw::gui::test {
namespace {

TEST(BitmapCacheThreads, InstancesOnSeveralThreadsShareAndRelease) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int round = 0; round < kRounds; ++round) {
                retainBitmapCache();
                for (int id = 0; id < 6; ++id) {
                    CBitmap* first = getCachedBitmap(100 + (id + t) % 6);
                    CBitmap* second = getCachedBitmap(100 + (id + t) % 6);
                    if (first != second || first->getResourceId() != 100 + (id + t) % 6) {
                        ++mismatches;
                    }
                }
                releaseBitmapCache();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(bitmapCacheUsers(), 0);
    EXPECT_EQ(bitmapCacheSize(), 0);
}

} // namespace
} // namespace tw::gui::test
