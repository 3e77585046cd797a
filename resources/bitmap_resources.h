// The plug-in library's bitmaps, addressed by numeric resource id. Each is a PNG image
// embedded in the library; a film strip holds its frames stacked from top to bottom.
// Thread: any (read-only data).
#pragma once

#include <cstddef>
#include <span>

namespace tw::resources {

struct BitmapResource {
    int id = 0;
    int width = 0;   // of the whole image
    int height = 0;  // of the whole image (all frames)
    int frames = 1;  // frames stacked vertically, each height / frames tall
    const unsigned char* png = nullptr;
    std::size_t pngSize = 0;
};

// The resource of that id, or nullptr when the library has none.
const BitmapResource* findBitmap(int id) noexcept;
// Every resource, sorted by id.
std::span<const BitmapResource> allBitmaps() noexcept;

} // namespace tw::resources
