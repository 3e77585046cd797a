// Private: the kit's pixel surface, a cairo image surface (ARGB32, or RGB24 when known to be
// opaque) with one cairo context that every CDrawContext on it shares, each operation saving
// and restoring the state it changes.
#pragma once

#include <cairo.h>

namespace tw::gui {

class Surface {
public:
    // width x height, cleared to transparent (ARGB32) or black (opaque, RGB24).
    Surface(int width, int height, bool opaque);
    // Takes over a surface of cairo's (one reference).
    explicit Surface(cairo_surface_t* adopted);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool ok() const { return cr_ != nullptr; }
    cairo_surface_t* get() const { return surface_; }
    cairo_t* cr() const { return cr_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool opaque() const { return opaque_; }
    // Pixel rows for direct reading and writing; call markDirty after writing.
    unsigned char* data() const;
    int stride() const;
    void markDirty() const;
    // The pixel at (x, y) as 0xAARRGGBB, not premultiplied; 0 outside.
    unsigned int pixel(int x, int y) const;
    // Writes a PNG file whole (temporary file, then rename).
    bool writePng(const char* path) const;

private:
    void init();

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool opaque_ = false;
};

} // namespace tw::gui
