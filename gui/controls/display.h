// ADisplay: a text over a bitmap (the keyboard panel's connection displays). It takes no mouse
// events. Texts longer than 255 characters are cut.
// Thread: GUI.
#pragma once

#include "gui/component.h"
#include "platform/gui/color.h"

class CBitmap;

struct ADisplayStyle {
    virtual ~ADisplayStyle() = default;

    CBitmap* bitmap = nullptr; // the background, from its origin
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fontSize = 10;
    std::int32_t alignment = 1; // 0 left, 1 centre, 2 right
    std::int32_t fontStyle = 0; // bit 0 bold, bit 1 italic, bit 2 underline
    CColor textColor = kBlackCColor;
};

class ADisplay : public AComponent {
public:
    // Its size is the style's.
    ADisplay(ADisplayStyle* style, const char* text);

    // Invalidates when the text differs from the one shown.
    void setText(const char* text);
    const char* getText() const { return text_; }
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;

private:
    ADisplayStyle* style_;
    char text_[256] = {};
};
