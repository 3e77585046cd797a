/*
 * Draws one image of a vertical film strip, turning the control's value into an image index and
 * the index into a source offset.
 */
#include "platform/gui/movie_bitmap.h"

#include "platform/gui/bitmap.h"

#include <algorithm>

CMovieBitmap::CMovieBitmap(const CRect& size, CControlListener* listener, int tag, int subPixmaps,
                           CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), subPixmaps_(std::max(1, subPixmaps)),
      heightOfOneImage_(heightOfOneImage), offset_(offset) {}

// With 5 images a value of 0.6 gives 0.6 x 4 + 0.5 = 2.9, so index 2.
int CMovieBitmap::frameIndex() const {
    const float v = std::clamp(getValue(), 0.0f, 1.0f);
    return static_cast<int>(v * static_cast<float>(subPixmaps_ - 1) + 0.5f);
}

void CMovieBitmap::draw(CDrawContext* context) {
    drawBitmap(context, background, size,
               CPoint(offset_.x, offset_.y + heightOfOneImage_ * frameIndex()));
}
