#include "resources/bitmap_resources.h"

#include <algorithm>

namespace tw::resources {

namespace {
constexpr BitmapResource kNone[1] = {};
}

std::span<const BitmapResource> allBitmaps() noexcept { return {kNone, 0}; }

const BitmapResource* findBitmap(int id) noexcept {
    const auto all = allBitmaps();
    const auto it = std::lower_bound(all.begin(), all.end(), id,
                                     [](const BitmapResource& r, int v) { return r.id < v; });
    return it != all.end() && it->id == id ? &*it : nullptr;
}

} // namespace tw::resources
