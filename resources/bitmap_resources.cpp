#include "resources/bitmap_resources.h"

#include <algorithm>

namespace tw::resources {

// allBitmaps() is defined in the source that the artwork generator writes at build time.

const BitmapResource* findBitmap(int id) noexcept {
    const auto all = allBitmaps();
    const auto it = std::lower_bound(all.begin(), all.end(), id,
                                     [](const BitmapResource& r, int v) { return r.id < v; });
    return it != all.end() && it->id == id ? &*it : nullptr;
}

} // namespace tw::resources
