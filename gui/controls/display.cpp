/*
 * Keeps its own copy of the text and repaints only when that copy changes; draw puts the text over
 * the bitmap.
 */
#include "gui/controls/display.h"

#include "platform/gui/bitmap.h"

#include <cstdio>
#include <cstring>

ADisplay::ADisplay(ADisplayStyle* style, const char* text) : style_(style) {
    setBounds(0, 0, style->width, style->height);
    setText(text);
}

void ADisplay::setText(const char* text) {
    // The text is cut before it is compared, so a change beyond the cut causes no repaint. Null
    // counts as an empty text.
    char next[sizeof text_];
    std::snprintf(next, sizeof next, "%s", text != nullptr ? text : "");
    // The keyboard panel sets the pad displays' texts again every twelfth idle.
    if (std::strcmp(next, text_) == 0) return;
    std::memcpy(text_, next, sizeof text_);
    invalidate();
}

void ADisplay::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    const CRect rect = rectAt(x, y);
    if (style_->bitmap != nullptr) style_->bitmap->draw(context, rect);
    context->setFontColor(style_->textColor);
    context->setFont(kNormalFontSmall, style_->fontSize, style_->fontStyle);
    context->drawString(text_, rect, false, style_->alignment);
}
