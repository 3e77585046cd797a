// Drawing onto a pixel surface: clip, colours, rectangle fills and frames, lines and polylines
// of widths 1 to 5, and text in the kit's DejaVu face with a font id, size, style and alignment.
// Coordinates are those of the view being drawn: a container moves the context's offset to its
// own corner before its children draw.
//
// Pixel rules: fillRect covers [left, right) x [top, bottom); drawRect frames the rectangle
// with a one-pixel line through the pixels left..right and top..bottom inclusive, so a fill of
// (x, y)-(x + w - 1, y + h - 1) followed by a frame of the same rectangle covers a w x h box
// exactly. A line of width w between pixel centres covers w pixels across, centred on the
// line (one more above or left for even widths). Texts are UTF-8 (a byte that starts no valid
// sequence shows as its Latin-1 character), read up to their terminator and never beyond 1023
// bytes.
// Thread: GUI.
#pragma once

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"
#include "platform/gui/reference_counter.h"

class CFrame;

namespace tw::gui {
class Surface; // the kit's pixel surface (private)
}

// Standard font ids; an id outside this list draws in the DejaVu face at 12 pixels.
enum CFont {
    kSystemFont = 0,
    kNormalFontVeryBig,
    kNormalFontBig,
    kNormalFont,
    kNormalFontSmall,
    kNormalFontSmaller,
    kNormalFontVerySmall,
    kSymbolFont,
    kNumStandardFonts
};

// Font style bits.
enum CTxtFace { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

// Horizontal text alignment in a rectangle; texts are centred vertically.
enum CHoriTxtAlign { kLeftText = 0, kCenterText = 1, kRightText = 2 };

// Mouse buttons and modifiers, as one mask.
enum CButton { kLButton = 1, kMButton = 2, kRButton = 4, kShift = 8, kControl = 16, kAlt = 32 };

// One stroke of a layered polyline: its width and colour, or, when segmentColours is set, one
// colour per segment (count - 1 of them).
struct CLinePass {
    int width;
    CColor colour;
    const CColor* segmentColours = nullptr;
};

class CDrawContext : public CReferenceCounter {
public:
    // A context drawing onto surface, which it keeps a reference on. frame (may be null) answers
    // the pointer questions.
    CDrawContext(tw::gui::Surface* surface, CFrame* frame);
    ~CDrawContext() override;

    // Lines in the frame colour and line width; moveTo sets the pen, lineTo draws to the point
    // and moves the pen there.
    virtual void moveTo(const CPoint& point);
    virtual void lineTo(const CPoint& point);
    // One stroke through count points (joined, round caps); nothing for fewer than 2 points.
    virtual void polyLine(const CPoint* points, int count);
    // The same polyline stroked once per pass (width 1 to 5 and colour), each over the ones
    // before, widest first; it looks as polyLine called for each pass in turn, but every pixel
    // is visited once. At most 8 passes are drawn.
    void layeredPolyLine(const CPoint* points, int count, const CLinePass* passes, int passCount);
    // 1 to 5 are drawn as asked; other values are limited to that range.
    void setLineWidth(int width);
    int getLineWidth() const { return lineWidth_; }

    // One-pixel frame in the frame colour, corners inclusive (see above).
    virtual void drawRect(const CRect& rect);
    // Fill in the fill colour, right and bottom exclusive.
    virtual void fillRect(const CRect& rect);

    // Drawing is limited to the clip, given in the current coordinates; a new clip replaces the
    // old one (it is not intersected). resetClipRect allows the whole surface again.
    void setClipRect(const CRect& clip);
    void getClipRect(CRect& clip) const;
    CRect getClipRect() const;
    void resetClipRect();

    void setFillColor(const CColor& color) { fillColor_ = color; }
    CColor getFillColor() const { return fillColor_; }
    void setFrameColor(const CColor& color) { frameColor_ = color; }
    CColor getFrameColor() const { return frameColor_; }
    void setFontColor(const CColor& color) { fontColor_ = color; }
    CColor getFontColor() const { return fontColor_; }

    // size 0 takes the font id's own size (system 12, very big 18, big 14, normal 12,
    // small 11, smaller 10, very small 9, symbol 13); style is a CTxtFace mask.
    void setFont(int font, int size = 0, int style = 0);
    int getFont() const { return font_; }
    int getFontSize() const { return fontSize_; }
    int getFontStyle() const { return fontStyle_; }
    // Width in pixels of the text in the current font.
    int getStringWidth(const char* text);
    // The text in the font colour, centred vertically in rect, aligned as asked and clipped
    // to rect; opaque first fills rect with the fill colour. A null text draws nothing.
    virtual void drawString(const char* text, const CRect& rect, bool opaque = false,
                            int hAlign = kCenterText);

    // The colour of one pixel (alpha 0 outside the surface).
    CColor getPoint(const CPoint& point) const;

    // The pointer in this context's coordinates and the buttons and modifiers held (CButton
    // mask), as the frame last saw them; (0, 0) and 0 without a frame.
    void getMouseLocation(CPoint& point) const;
    int getMouseButtons() const;
    CFrame* getFrame() const { return frame_; }

    // Where the current coordinates' origin lies on the surface. Containers move it for their
    // children and put it back; the clip stays in surface terms while the offset moves.
    void setOffset(const CPoint& offset) { offset_ = offset; }
    CPoint getOffset() const { return offset_; }

    // The blit that bitmaps and offscreen copies use: the part of source from srcOffset, as
    // large as dest, over dest (source alpha and opacity 0..255 applied); only what lies inside
    // the source is read.
    virtual void drawSurface(tw::gui::Surface& source, const CRect& dest, const CPoint& srcOffset,
                             int opacity = 255);

    tw::gui::Surface& surface() const { return *surface_; }

private:
    void applyClip();

    tw::gui::Surface* surface_;
    CFrame* frame_;
    CPoint offset_{};
    CRect clip_{};
    CPoint pen_{};
    int lineWidth_ = 1;
    CColor fillColor_ = kWhiteCColor;
    CColor frameColor_ = kBlackCColor;
    CColor fontColor_ = kBlackCColor;
    int font_ = kNormalFont;
    int fontSize_ = 12;
    int fontStyle_ = 0;
};
