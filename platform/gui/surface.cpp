/*
 * Wraps a cairo image surface and its drawing context, and gives access to the pixels and a PNG
 * export. Both constructors end in init, which either sets up the context and the size or falls
 * back to a tiny surface without a context. ok() rests on that context alone, so a failure shows
 * there and not as an exception.
 */
#include "platform/gui/surface_impl.h"

#include "platform/fs/fs.h"

#include <algorithm>
#include <string>

namespace tw::gui {

Surface::Surface(int width, int height, bool opaque)
    : surface_(cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                          std::max(1, width), std::max(1, height))) {
    init();
}

Surface::Surface(cairo_surface_t* adopted) : surface_(adopted) {
    init();
}

void Surface::init() {
    if (surface_ == nullptr || cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) {
        if (surface_ != nullptr) cairo_surface_destroy(surface_);
        // A 1 x 1 stand-in keeps every user's pointer valid; ok() tells the failure.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        // The size stays 0 although the replacement has one pixel, so pixel() answers 0
        // everywhere.
        width_ = height_ = 0;
        return;
    }
    width_ = cairo_image_surface_get_width(surface_);
    height_ = cairo_image_surface_get_height(surface_);
    // Read from the surface itself, so an adopted one gets the right answer too.
    opaque_ = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24;
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cr_ = nullptr;
    }
}

Surface::~Surface() {
    if (cr_ != nullptr) cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

unsigned char* Surface::data() const {
    // Drawing that cairo still holds back must reach memory before the bytes are read or changed.
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

int Surface::stride() const {
    return cairo_image_surface_get_stride(surface_);
}

void Surface::markDirty() const {
    cairo_surface_mark_dirty(surface_);
}

unsigned int Surface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // Rows are stride() bytes apart, so the step is made on bytes before the cast to pixels.
    const auto* row = reinterpret_cast<const unsigned int*>(data() + y * stride());
    unsigned int p = row[x];
    // The top byte of an RGB24 pixel is undefined, so full alpha is put in.
    if (opaque_) return p | 0xff000000u;
    const unsigned int a = p >> 24;
    if (a == 0) return 0;
    if (a == 255) return p;
    // Undoes cairo's premultiplied alpha, rounding to nearest: c = 64 at a = 128 gives (16320 +
    // 64) / 128 = 128. The cap keeps a channel larger than its alpha from spilling into the next
    // one.
    auto un = [a](unsigned int c) { return std::min(255u, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
}

bool Surface::writePng(const char* path) const {
    if (path == nullptr || !ok()) return false;
    // cairo writes through a callback into memory; the file is then written whole.
    std::string bytes;
    auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_flush(surface_);
    // A failed encoding returns before the file is touched.
    if (cairo_surface_write_to_png_stream(surface_, append, &bytes) != CAIRO_STATUS_SUCCESS)
        return false;
    return platform::fs::writeFileAtomic(path, bytes);
}

} // namespace tw::gui
