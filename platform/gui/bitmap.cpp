/*
 * Holds an image decoded from PNG data or built from raw pixels, and draws it plain, with one
 * colour made transparent, or faded. Pixels are kept with colour already multiplied by alpha, as
 * cairo expects. The keyed copy is built from the image on the first transparent draw and reused
 * until the transparent colour changes. The bitmap owns both surfaces, and one that failed to load
 * draws nothing and measures 0 by 0.
 */
#include "platform/gui/bitmap.h"

#include "platform/gui/draw_context.h"
#include "platform/gui/surface_impl.h"
#include "resources/bitmap_resources.h"

#include <cstring>

namespace {

struct PngReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // pos never passes size, so the subtraction cannot wrap, whereas adding length to pos could. A
    // short read is an error because cairo expects the full length.
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

tw::gui::Surface* decodePng(const unsigned char* png, std::size_t size) {
    if (png == nullptr || size == 0) return nullptr;
    PngReader reader{png, size};
    // cairo reads the whole stream within this call, so the reader can live on the stack. Failure
    // shows in the surface's status, not as a null pointer, hence the ok() test.
    auto* s = new tw::gui::Surface(cairo_image_surface_create_from_png_stream(readPng, &reader));
    if (!s->ok()) {
        delete s;
        return nullptr;
    }
    return s;
}

} // namespace

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId) {
    if (const auto* res = tw::resources::findBitmap(resourceId))
        image_ = decodePng(res->png, res->pngSize);
}

CBitmap::CBitmap(const unsigned char* png, std::size_t size) : image_(decodePng(png, size)) {}

// Takes rows of 0xAARRGGBB without padding, colour not yet multiplied by alpha. Bad sizes or a
// null pointer leave the bitmap unloaded.
CBitmap::CBitmap(int width, int height, const std::uint32_t* argb) {
    if (width <= 0 || height <= 0 || argb == nullptr) return;
    image_ = new tw::gui::Surface(width, height, false);
    if (!image_->ok()) {
        delete image_;
        image_ = nullptr;
        return;
    }
    unsigned char* base = image_->data();
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may exceed width * 4, so each row is found from the base.
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * image_->stride());
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = argb[static_cast<std::size_t>(y) * width + x];
            const std::uint32_t a = p >> 24;
            // Multiplies by alpha, rounding to nearest: 200 at alpha 128 gives (25600 + 127) / 255
            // = 100, so 0x80C80000 is stored as 0x80640000. Alpha 255 leaves the value as it is.
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre((p >> 16) & 255) << 16) | (pre((p >> 8) & 255) << 8) |
                     pre(p & 255);
        }
    }
    image_->markDirty();
}

CBitmap::~CBitmap() {
    delete keyed_;
    delete image_;
}

int CBitmap::getWidth() const {
    return image_ != nullptr ? image_->width() : 0;
}
int CBitmap::getHeight() const {
    return image_ != nullptr ? image_->height() : 0;
}
bool CBitmap::isLoaded() const {
    return image_ != nullptr;
}

void CBitmap::setTransparentColor(const CColor& color) {
    // An unchanged colour keeps the keyed copy, so setting it before each draw costs no rebuild.
    if (color.sameRgb(transparentColor_)) return;
    transparentColor_ = color;
    delete keyed_;
    keyed_ = nullptr;
}

// The bitmap keeps ownership of the result, which stays valid only until the transparent colour
// changes.
tw::gui::Surface* CBitmap::keyed() {
    if (image_ == nullptr) return nullptr;
    if (keyed_ != nullptr) return keyed_;
    // A copy in which the transparent colour has alpha 0: exact matches only, so no pixel next
    // to a transparent one is blended with the key colour.
    const int w = image_->width();
    const int h = image_->height();
    keyed_ = new tw::gui::Surface(w, h, false);
    const std::uint32_t key = (std::uint32_t{transparentColor_.red} << 16) |
                              (std::uint32_t{transparentColor_.green} << 8) |
                              transparentColor_.blue;
    const unsigned char* src = image_->data();
    unsigned char* dst = keyed_->data();
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(src + y * image_->stride());
        auto* out = reinterpret_cast<std::uint32_t*>(dst + y * keyed_->stride());
        for (int x = 0; x < w; ++x) {
            // In an opaque image the top byte carries no meaning, so alpha is forced to 255 before
            // it is tested.
            const std::uint32_t p = image_->opaque() ? (in[x] | 0xff000000u) : in[x];
            const std::uint32_t a = p >> 24;
            std::uint32_t rgb = p & 0xffffffu;
            // At alpha 128 the key 0xff00ff is stored as 0x800080 and would not match; the
            // comparison needs the colour before multiplication. The copy still receives the
            // stored value p.
            if (a != 255 && a != 0) rgb = image_->pixel(x, y) & 0xffffffu; // compare unblended
            out[x] = (a == 0 || rgb == key) ? 0u : p;
        }
    }
    keyed_->markDirty();
    return keyed_;
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    if (context != nullptr && image_ != nullptr) context->drawSurface(*image_, rect, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    if (context == nullptr) return;
    if (auto* k = keyed()) context->drawSurface(*k, rect, offset);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset,
                             unsigned char alpha) {
    // Fades the original image, not the keyed copy, so the transparent colour is drawn like any
    // other.
    if (context != nullptr && image_ != nullptr) context->drawSurface(*image_, rect, offset, alpha);
}
