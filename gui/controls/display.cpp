#include "gui/controls/display.h"

#include "platform/gui/bitmap.h"

#include <cstdio>

ADisplay::ADisplay(ADisplayStyle* style, const char* text) : style_(style) {
    setBounds(0, 0, style->width, style->height);
    setText(text);
}

void ADisplay::setText(const char* text) {
    std::snprintf(text_, sizeof text_, "%s", text != nullptr ? text : "");
    invalidate();
}

void ADisplay::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    const CRect rect = rectAt(x, y);
    if (style_->bitmap != nullptr) style_->bitmap->draw(context, rect);
    context->setFontColor(style_->textColor);
    context->setFont(kNormalFontSmall, style_->fontSize, style_->fontStyle);
    context->drawString(text_, rect, false, style_->alignment);
}
