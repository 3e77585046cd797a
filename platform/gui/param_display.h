// The text-showing control base of option menus and text fields: a background bitmap (or a
// back colour unless transparent), and a text in a font, size, style, colour and alignment.
// Thread: GUI.
#pragma once

#include "platform/gui/color.h"
#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"

// Style bits.
enum CParamDisplayStyle {
    kNoTextStyle = 1 << 11, // the background only
};

class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CControlListener* listener = nullptr, int tag = 0,
                  CBitmap* background = nullptr, int style = 0);

    // Font id (CFont); its own size unless setFontSize is given one above 0.
    void setFont(int font) { setDirtyIfChanged(font_, font); }
    int getFont() const { return font_; }
    void setFontSize(int size) { setDirtyIfChanged(fontSize_, size); }
    int getFontSize() const { return fontSize_; }
    void setTxtFace(int style) { setDirtyIfChanged(fontStyle_, style); }
    int getTxtFace() const { return fontStyle_; }
    void setFontColor(const CColor& color);
    CColor getFontColor() const { return fontColor_; }
    void setBackColor(const CColor& color);
    CColor getBackColor() const { return backColor_; }
    void setHoriAlign(int align) { setDirtyIfChanged(horiAlign_, align); }
    void setStyle(int style) { setDirtyIfChanged(style_, style); }
    int getStyle() const { return style_; }

    void draw(CDrawContext* context) override;

protected:
    // image (with the transparent colour when transparent), or the back colour without one.
    void drawBackground(CDrawContext* context, CBitmap* image);
    // Puts the display's font and text colour into the context.
    void applyFont(CDrawContext* context) const;
    // The text in the display's font and colour, in the view rectangle (unless kNoTextStyle).
    void drawText(CDrawContext* context, const char* text);
    // The text that draw shows; the base shows none.
    virtual const char* displayText() const { return nullptr; }

private:
    void setDirtyIfChanged(int& field, int value);

    int font_ = kNormalFontSmall;
    int fontSize_ = 0;
    int fontStyle_ = 0;
    int horiAlign_ = kCenterText;
    int style_;
    CColor fontColor_ = kWhiteCColor;
    CColor backColor_ = kBlackCColor;
};
