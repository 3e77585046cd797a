#include "gui/bitmap_cache.h"

#include "platform/gui/bitmap.h"

#include <map>
#include <mutex>

namespace {

struct BitmapCache {
    std::mutex lock;
    std::map<std::int32_t, CBitmap*> bitmaps; // one reference held on each
    std::int32_t users = 0;
};

// Never destroyed: at library unload the bitmaps still cached are left as they are, since the
// GUI kit that would release them may already be gone.
BitmapCache& cache() {
    static BitmapCache* const instance = new BitmapCache;
    return *instance;
}

} // namespace

void retainBitmapCache() {
    BitmapCache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    ++c.users;
}

void releaseBitmapCache() {
    BitmapCache& c = cache();
    std::map<std::int32_t, CBitmap*> released;
    {
        const std::lock_guard<std::mutex> hold(c.lock);
        // A release without a user would bring the count below zero and empty the cache under
        // an editor that still draws from it.
        if (c.users <= 0) return;
        if (--c.users > 0) return;
        released.swap(c.bitmaps);
    }
    for (const auto& [id, bitmap] : released)
        bitmap->forget();
}

CBitmap* getCachedBitmap(std::int32_t resourceId) {
    BitmapCache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    CBitmap*& slot = c.bitmaps[resourceId];
    if (slot == nullptr) slot = new CBitmap(resourceId);
    return slot;
}

std::int32_t bitmapCacheUsers() {
    BitmapCache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    return c.users;
}

std::int32_t bitmapCacheSize() {
    BitmapCache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    return static_cast<std::int32_t>(c.bitmaps.size());
}
