// The process-wide bitmap cache: one bitmap per id shared by every user, kept while any editor
// object lives, released once when the last one goes.
#include "gui/bitmap_cache.h"
#include "platform/gui/bitmap.h"

#include <gtest/gtest.h>

namespace tw::gui::test {
namespace {

class BitmapCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bitmapCacheUsers(), 0);
        ASSERT_EQ(bitmapCacheSize(), 0);
    }
};

TEST_F(BitmapCache, SameIdGivesTheSameBitmap) {
    retainBitmapCache();
    CBitmap* first = getCachedBitmap(120);
    EXPECT_EQ(getCachedBitmap(120), first);
    EXPECT_NE(getCachedBitmap(121), first);
    EXPECT_EQ(first->getResourceId(), 120);
    EXPECT_EQ(first->getNbReference(), 1); // the cache's own
    EXPECT_EQ(bitmapCacheSize(), 2);
    releaseBitmapCache();
    EXPECT_EQ(bitmapCacheSize(), 0);
}

TEST_F(BitmapCache, LastReleaseForgetsEachBitmapOnceAndALaterRequestLoadsAgain) {
    retainBitmapCache();
    retainBitmapCache();
    CBitmap* held = getCachedBitmap(300);
    held->remember(); // a GUI-kit view keeping it as its background
    releaseBitmapCache();
    EXPECT_EQ(bitmapCacheSize(), 1);
    EXPECT_EQ(held->getNbReference(), 2);
    releaseBitmapCache();
    EXPECT_EQ(bitmapCacheSize(), 0);
    EXPECT_EQ(held->getNbReference(), 1);
    // A release with no user left is ignored: nothing is forgotten twice.
    releaseBitmapCache();
    EXPECT_EQ(bitmapCacheUsers(), 0);
    EXPECT_EQ(held->getNbReference(), 1);

    retainBitmapCache();
    CBitmap* again = getCachedBitmap(300);
    EXPECT_NE(again, held);
    EXPECT_EQ(again->getResourceId(), 300);
    held->forget();
    releaseBitmapCache();
}

TEST_F(BitmapCache, BitmapsAskedForWithoutAUserStayUntilALastRelease) {
    CBitmap* early = getCachedBitmap(7);
    EXPECT_EQ(bitmapCacheSize(), 1);
    retainBitmapCache();
    EXPECT_EQ(getCachedBitmap(7), early);
    releaseBitmapCache();
    EXPECT_EQ(bitmapCacheSize(), 0);
}

TEST_F(BitmapCache, IdWithoutAResourceIsCachedAndDrawsNothing) {
    retainBitmapCache();
    CBitmap* none = getCachedBitmap(-5);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isLoaded());
    EXPECT_EQ(getCachedBitmap(-5), none);
    releaseBitmapCache();
}

} // namespace
} // namespace tw::gui::test
