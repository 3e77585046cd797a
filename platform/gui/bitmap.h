// A picture: a plug-in bitmap resource by id (an embedded PNG; film strips hold their frames
// stacked from top to bottom), or PNG data or pixels given directly. An id without a resource,
// or data that does not decode, gives an empty bitmap of size 0 x 0 that draws nothing.
//
// Drawing takes the part of the picture that starts at offset, as large as the destination
// rectangle; what lies outside the picture is neither read nor drawn, so a frame index past the
// end of a strip draws nothing. draw paints with the picture's own alpha; drawTransparent
// leaves out every pixel whose red, green and blue equal the transparent colour (whatever its
// alpha), with no blending at the edge; drawAlphaBlend paints with the picture's alpha times
// alpha / 255.
// Reference counted: starts with one reference (remember / forget).
// Thread: GUI.
#pragma once

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"
#include "platform/gui/reference_counter.h"

#include <cstddef>
#include <cstdint>

class CDrawContext;

namespace tw::gui {
class Surface;
}

class CBitmap : public CReferenceCounter {
public:
    // The plug-in library's bitmap resource of that id.
    explicit CBitmap(int resourceId);
    // PNG data (copied as decoded).
    CBitmap(const unsigned char* png, std::size_t size);
    // width x height pixels, rows top to bottom, each 0xAARRGGBB (not premultiplied).
    CBitmap(int width, int height, const std::uint32_t* argb);
    ~CBitmap() override;

    int getWidth() const;
    int getHeight() const;
    bool isLoaded() const;
    // The resource id it was made from, or -1.
    int getResourceId() const { return resourceId_; }

    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0));
    void drawTransparent(CDrawContext* context, const CRect& rect,
                         const CPoint& offset = CPoint(0, 0));
    void drawAlphaBlend(CDrawContext* context, const CRect& rect,
                        const CPoint& offset = CPoint(0, 0), unsigned char alpha = 128);

    // Default: pure green (0, 255, 0).
    void setTransparentColor(const CColor& color);
    CColor getTransparentColor() const { return transparentColor_; }

private:
    tw::gui::Surface* keyed();

    int resourceId_ = -1;
    CColor transparentColor_{0, 255, 0, 255};
    tw::gui::Surface* image_ = nullptr; // null when empty
    tw::gui::Surface* keyed_ = nullptr; // image_ with the transparent colour left out; lazily
};
