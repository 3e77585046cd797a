#include "platform/gui/draw_context.h"

#include "platform/gui/frame.h"
#include "platform/gui/surface_impl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

// Texts are single-byte; cairo wants UTF-8, which every Latin-1 byte maps to.
constexpr std::size_t kMaxText = 1023;

std::string latin1ToUtf8(const char* text) {
    std::string out;
    for (std::size_t i = 0; i < kMaxText && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int defaultFontSize(int font) {
    static constexpr std::array<int, kNumStandardFonts> sizes{12, 18, 14, 12, 11, 10, 9, 13};
    return font >= 0 && font < kNumStandardFonts ? sizes[static_cast<std::size_t>(font)] : 12;
}

void setSourceColor(cairo_t* cr, const CColor& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Pixel centres for odd widths, pixel edges for even ones, so a line covers whole pixels.
double penShift(int width) {
    return width % 2 == 1 ? 0.5 : 0.0;
}

} // namespace

CDrawContext::CDrawContext(tw::gui::Surface* surface, CFrame* frame)
    : surface_(surface), frame_(frame) {
    resetClipRect();
}

CDrawContext::~CDrawContext() = default;

void CDrawContext::applyClip() {
    cairo_t* cr = surface_->cr();
    cairo_rectangle(cr, clip_.left, clip_.top, clip_.width(), clip_.height());
    cairo_clip(cr);
}

void CDrawContext::setClipRect(const CRect& clip) {
    CRect c = clip;
    c.offset(offset_.x, offset_.y);
    c.bound(CRect(0, 0, surface_->width(), surface_->height()));
    if (c.isEmpty()) c = CRect(0, 0, 0, 0);
    clip_ = c;
}

void CDrawContext::getClipRect(CRect& clip) const {
    clip = clip_;
    clip.offset(-offset_.x, -offset_.y);
}

CRect CDrawContext::getClipRect() const {
    CRect r;
    getClipRect(r);
    return r;
}

void CDrawContext::resetClipRect() {
    clip_ = CRect(0, 0, surface_->width(), surface_->height());
}

void CDrawContext::setLineWidth(int width) {
    lineWidth_ = std::clamp(width, 1, 5);
}

void CDrawContext::moveTo(const CPoint& point) {
    pen_ = point;
}

void CDrawContext::lineTo(const CPoint& point) {
    cairo_t* cr = surface_->cr();
    if (cr != nullptr && !clip_.isEmpty()) {
        cairo_save(cr);
        applyClip();
        // Butt ends moved half a pixel outwards: both end pixels are covered, whatever the
        // width, and a straight line covers exactly width pixels across.
        const double dx = point.x - pen_.x;
        const double dy = point.y - pen_.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        const double ux = length > 0 ? dx / length * 0.5 : 0.5;
        const double uy = length > 0 ? dy / length * 0.5 : 0.0;
        // Across a straight line the pen sits on pixel centres for odd widths and on pixel
        // edges for even ones; along it, always on centres.
        const double sx = dx == 0 ? penShift(lineWidth_) : 0.5;
        const double sy = dy == 0 ? penShift(lineWidth_) : 0.5;
        cairo_move_to(cr, pen_.x + offset_.x + sx - ux, pen_.y + offset_.y + sy - uy);
        cairo_line_to(cr, point.x + offset_.x + sx + ux, point.y + offset_.y + sy + uy);
        cairo_set_line_width(cr, lineWidth_);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        setSourceColor(cr, frameColor_);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    pen_ = point;
}

void CDrawContext::polyLine(const CPoint* points, int count) {
    cairo_t* cr = surface_->cr();
    if (points == nullptr || count < 2 || cr == nullptr || clip_.isEmpty()) return;
    cairo_save(cr);
    applyClip();
    const double s = penShift(lineWidth_);
    cairo_move_to(cr, points[0].x + offset_.x + s, points[0].y + offset_.y + s);
    for (int i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].x + offset_.x + s, points[i].y + offset_.y + s);
    cairo_set_line_width(cr, lineWidth_);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setSourceColor(cr, frameColor_);
    cairo_stroke(cr);
    cairo_restore(cr);
    pen_ = points[count - 1];
}

void CDrawContext::drawRect(const CRect& rect) {
    cairo_t* cr = surface_->cr();
    if (cr == nullptr || clip_.isEmpty() || rect.left > rect.right || rect.top > rect.bottom)
        return;
    cairo_save(cr);
    applyClip();
    // A one-pixel frame through the pixels of both edges, whatever the line width asked.
    cairo_rectangle(cr, rect.left + offset_.x + 0.5, rect.top + offset_.y + 0.5, rect.width(),
                    rect.height());
    cairo_set_line_width(cr, 1.0);
    setSourceColor(cr, frameColor_);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void CDrawContext::fillRect(const CRect& rect) {
    cairo_t* cr = surface_->cr();
    CRect r = rect;
    r.offset(offset_.x, offset_.y);
    r.bound(clip_);
    if (cr == nullptr || r.isEmpty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    setSourceColor(cr, fillColor_);
    cairo_fill(cr);
    cairo_restore(cr);
}

void CDrawContext::setFont(int font, int size, int style) {
    font_ = font;
    fontSize_ = size > 0 ? size : defaultFontSize(font);
    fontStyle_ = style;
}

namespace {
void selectFont(cairo_t* cr, int size, int style) {
    // Every font id draws in the DejaVu face; cairo's font lookup falls back to another face
    // rather than to nothing when it is missing.
    cairo_select_font_face(
        cr, "DejaVu Sans",
        (style & kItalicFace) != 0 ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
        (style & kBoldFace) != 0 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}
} // namespace

int CDrawContext::getStringWidth(const char* text) {
    cairo_t* cr = surface_->cr();
    if (text == nullptr || cr == nullptr) return 0;
    const std::string utf8 = latin1ToUtf8(text);
    cairo_save(cr);
    selectFont(cr, fontSize_, fontStyle_);
    cairo_text_extents_t te;
    cairo_text_extents(cr, utf8.c_str(), &te);
    cairo_restore(cr);
    return static_cast<int>(te.x_advance + 0.5);
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, int hAlign) {
    cairo_t* cr = surface_->cr();
    if (text == nullptr || cr == nullptr) return;
    if (opaque) fillRect(rect);
    CRect box = rect;
    box.offset(offset_.x, offset_.y);
    CRect visible = box;
    visible.bound(clip_);
    if (visible.isEmpty()) return;
    const std::string utf8 = latin1ToUtf8(text);
    if (utf8.empty()) return;

    cairo_save(cr);
    cairo_rectangle(cr, visible.left, visible.top, visible.width(), visible.height());
    cairo_clip(cr);
    selectFont(cr, fontSize_, fontStyle_);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, utf8.c_str(), &te);
    double x = box.left;
    if (hAlign == kCenterText)
        x = box.left + (box.width() - te.x_advance) / 2.0;
    else if (hAlign == kRightText)
        x = box.right - te.x_advance;
    // Whole pixels keep the glyphs as sharp as the hinting made them.
    x = static_cast<int>(x + (x < 0 ? -0.5 : 0.5));
    const double y = static_cast<int>(box.top + (box.height() - (fe.ascent + fe.descent)) / 2.0 +
                                      fe.ascent + 0.5);
    setSourceColor(cr, fontColor_);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8.c_str());
    if ((fontStyle_ & kUnderlineFace) != 0) {
        cairo_rectangle(cr, x, y + 1, te.x_advance, 1);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

CColor CDrawContext::getPoint(const CPoint& point) const {
    const unsigned int p = surface_->pixel(point.x + offset_.x, point.y + offset_.y);
    return CColor{static_cast<unsigned char>((p >> 16) & 255),
                  static_cast<unsigned char>((p >> 8) & 255), static_cast<unsigned char>(p & 255),
                  static_cast<unsigned char>(p >> 24)};
}

void CDrawContext::getMouseLocation(CPoint& point) const {
    point = CPoint();
    if (frame_ == nullptr) return;
    frame_->getCurrentMouseLocation(point);
    point.offset(-offset_.x, -offset_.y);
}

int CDrawContext::getMouseButtons() const {
    return frame_ != nullptr ? frame_->getCurrentMouseButtons() : 0;
}

void CDrawContext::drawSurface(tw::gui::Surface& source, const CRect& dest, const CPoint& srcOffset,
                               int opacity) {
    cairo_t* cr = surface_->cr();
    if (cr == nullptr || !source.ok() || opacity <= 0) return;
    CRect d = dest;
    d.offset(offset_.x, offset_.y);
    // Where the whole source would land, so nothing outside it is read.
    const int originX = d.left - srcOffset.x;
    const int originY = d.top - srcOffset.y;
    CRect visible = d;
    visible.bound(CRect(originX, originY, originX + source.width(), originY + source.height()));
    visible.bound(clip_);
    if (visible.isEmpty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, visible.left, visible.top, visible.width(), visible.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, source.get(), originX, originY);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    if (opacity >= 255)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, opacity / 255.0);
    cairo_restore(cr);
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, which cairo asks for the DejaVu face, loses a few hundred bytes of its pattern
// cache once per process; every test that draws text would report them. Only that library's
// allocations are left out of the leak report.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
