/*
 * Draws a background and a text over it, and marks the view dirty when a setter really changes how
 * it looks. draw takes its text from displayText, so a derived class can replace just the text, or
 * write its own draw from drawBackground and drawText.
 */
#include "platform/gui/param_display.h"

#include "platform/gui/bitmap.h"

CParamDisplay::CParamDisplay(const CRect& size, CControlListener* listener, int tag,
                             CBitmap* background, int style)
    : CControl(size, listener, tag, background), style_(style) {}

void CParamDisplay::setDirtyIfChanged(int& field, int value) {
    if (field == value) return;
    field = value;
    setDirty();
}

void CParamDisplay::setFontColor(const CColor& color) {
    if (color == fontColor_) return;
    fontColor_ = color;
    setDirty();
}

void CParamDisplay::setBackColor(const CColor& color) {
    if (color == backColor_) return;
    backColor_ = color;
    setDirty();
}

void CParamDisplay::draw(CDrawContext* context) {
    drawBackground(context, background);
    drawText(context, displayText());
}

void CParamDisplay::drawBackground(CDrawContext* context, CBitmap* image) {
    // An image takes the place of the back colour; a transparent view without an image paints no
    // background.
    if (image != nullptr) {
        drawBitmap(context, image, size);
    } else if (!getTransparency()) {
        context->setFillColor(backColor_);
        context->fillRect(size);
    }
}

void CParamDisplay::drawText(CDrawContext* context, const char* text) {
    if (text == nullptr || (style_ & kNoTextStyle) != 0) return;
    // Set for every text, as the context may still hold another font or colour.
    applyFont(context);
    context->drawString(text, size, false, horiAlign_);
}

void CParamDisplay::applyFont(CDrawContext* context) const {
    context->setFont(font_, fontSize_, fontStyle_);
    context->setFontColor(fontColor_);
}
