// The embedded bitmaps: every resource of the catalogue is found with its size and frame count,
// decodes as an opaque image of that size, uses pure green only as its transparent colour with
// no almost-green fringe, and has film-strip frames that differ from each other.
#include "resources/bitmap_catalogue.h"
#include "resources/bitmap_resources.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using tw::resources::BitmapResource;
using tw::resources::BitmapSpec;
using tw::resources::findBitmap;
using tw::resources::kBitmapCatalogue;

struct PngReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface decode(const BitmapResource& r) {
    PngReader reader{r.png, r.pngSize};
    return Surface(cairo_image_surface_create_from_png_stream(readPng, &reader),
                   cairo_surface_destroy);
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Calls f(r, g, b) for every pixel of a decoded RGB24 image, row by row.
template <typename F> void forEachPixel(cairo_surface_t* s, F f) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < cairo_image_surface_get_width(s); ++x)
            f(static_cast<int>((row[x] >> 16) & 0xFF), static_cast<int>((row[x] >> 8) & 0xFF),
              static_cast<int>(row[x] & 0xFF));
    }
}

bool isKey(int r, int g, int b) {
    return r == 0 && g == 255 && b == 0;
}
// A pixel a person would see as a green fringe around a keyed picture.
bool nearKey(int r, int g, int b) {
    return !isKey(r, g, b) && g > 150 && g - std::max(r, b) > 90;
}

TEST(BitmapResources, EveryCatalogueBitmapIsEmbeddedWithItsSizeAndFrames) {
    for (const BitmapSpec& spec : kBitmapCatalogue) {
        SCOPED_TRACE(spec.id);
        const BitmapResource* r = findBitmap(spec.id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, spec.id);
        EXPECT_EQ(r->width, spec.frameWidth);
        EXPECT_EQ(r->height, spec.frameHeight * spec.frames);
        EXPECT_EQ(r->frames, spec.frames);
        ASSERT_GT(r->pngSize, 24u);
        ASSERT_EQ(std::memcmp(r->png, "\x89PNG\r\n\x1a\n", 8), 0);
        ASSERT_EQ(std::memcmp(r->png + 12, "IHDR", 4), 0);
        EXPECT_EQ(bigEndian32(r->png + 16), static_cast<std::uint32_t>(r->width));
        EXPECT_EQ(bigEndian32(r->png + 20), static_cast<std::uint32_t>(r->height));
        const Surface image = decode(*r);
        ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(image.get()), r->width);
        EXPECT_EQ(cairo_image_surface_get_height(image.get()), r->height);
        // No alpha channel: a pixel is either the key colour or opaque.
        EXPECT_EQ(cairo_image_surface_get_format(image.get()), CAIRO_FORMAT_RGB24);
    }
}

TEST(BitmapResources, TheLibraryHoldsExactlyTheCatalogueSortedById) {
    const auto all = tw::resources::allBitmaps();
    ASSERT_EQ(all.size(), std::size(kBitmapCatalogue));
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].id, all[i].id);
    // A sample of the ids the editor asks for, with the sizes its panels give them.
    struct Expected {
        int id, width, height, frames;
    };
    const Expected samples[] = {{2003, 1016, 1360, 1},   {6004, 44, 45 * 64, 64},
                                {9002, 20, 20 * 64, 64}, {8001, 22, 19 * 81, 81},
                                {7000, 21, 122 * 3, 3},  {9301, 15, 26 * 3, 3},
                                {2600, 33, 5, 1},        {4003, 54, 27 * 3, 3}};
    for (const Expected& e : samples) {
        const BitmapResource* r = findBitmap(e.id);
        ASSERT_NE(r, nullptr) << e.id;
        EXPECT_EQ(r->width, e.width) << e.id;
        EXPECT_EQ(r->height, e.height) << e.id;
        EXPECT_EQ(r->frames, e.frames) << e.id;
    }
}

TEST(BitmapResources, AnIdWithoutResourceGivesNothing) {
    for (int id : {0, -1, 1, 2002, 2602 + 1, 6002, 9999, 9302, INT_MIN, INT_MAX})
        EXPECT_EQ(findBitmap(id), nullptr) << id;
}

TEST(BitmapResources, PureGreenOnlyWhereItIsTheTransparentColourAndNoFringe) {
    for (const BitmapSpec& spec : kBitmapCatalogue) {
        SCOPED_TRACE(spec.id);
        const Surface image = decode(*findBitmap(spec.id));
        int key = 0, fringe = 0;
        forEachPixel(image.get(), [&](int r, int g, int b) {
            key += isKey(r, g, b);
            fringe += nearKey(r, g, b);
        });
        EXPECT_EQ(fringe, 0);
        if (!spec.keyed) {
            EXPECT_EQ(key, 0);
        }
    }
}

TEST(BitmapResources, FramesOfAFilmStripDifferFromEachOther) {
    for (const BitmapSpec& spec : kBitmapCatalogue) {
        if (spec.frames < 2) continue;
        SCOPED_TRACE(spec.id);
        const Surface image = decode(*findBitmap(spec.id));
        cairo_surface_flush(image.get());
        const unsigned char* data = cairo_image_surface_get_data(image.get());
        const int stride = cairo_image_surface_get_stride(image.get());
        const std::size_t frameBytes = static_cast<std::size_t>(stride) * spec.frameHeight;
        for (int f = 1; f < spec.frames; ++f) {
            const unsigned char* previous = data + (f - 1) * frameBytes;
            const unsigned char* current = data + f * frameBytes;
            EXPECT_NE(std::memcmp(previous, current, frameBytes), 0) << "frame " << f;
        }
    }
}

// The knob's pointer turns clockwise: its bright core sits left of the pivot in the first frame
// (pointing down-left) and right of it in the last (down-right).
TEST(BitmapResources, AKnobPointerTurnsFromLeftToRight) {
    const BitmapSpec* spec = nullptr;
    for (const BitmapSpec& s : kBitmapCatalogue)
        if (s.id == 6004) spec = &s;
    ASSERT_NE(spec, nullptr);
    const Surface image = decode(*findBitmap(6004));
    cairo_surface_flush(image.get());
    const unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    auto pointerX = [&](int frame) {
        // Mean x of the near-white pixels in the lower half of the frame.
        double sum = 0;
        int count = 0;
        for (int y = spec->frameHeight / 2; y < spec->frameHeight; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                data + (frame * spec->frameHeight + y) * stride);
            for (int x = 0; x < spec->frameWidth; ++x) {
                const std::uint32_t p = row[x];
                if (((p >> 16) & 0xFF) > 240 && ((p >> 8) & 0xFF) > 240 && (p & 0xFF) > 240) {
                    sum += x;
                    ++count;
                }
            }
        }
        return count > 0 ? sum / count : -1.0;
    };
    const double first = pointerX(0), last = pointerX(spec->frames - 1);
    ASSERT_GE(first, 0);
    ASSERT_GE(last, 0);
    EXPECT_LT(first, spec->frameWidth / 2.0 - 2);
    EXPECT_GT(last, spec->frameWidth / 2.0 + 2);
}

} // namespace
