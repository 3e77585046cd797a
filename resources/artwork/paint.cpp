/*
 * Paints the pieces of the artwork on a cairo context, or straight into the pixels of an image
 * surface. Lettering goes through one font setup, so a measured width agrees with the text drawn
 * later. The panel fill turns its rectangle into surface pixels and hands it to the grain pass,
 * whose noise depends on position alone. The shapes leave colour, line width and font changed on
 * the context, so each caller sets what it needs. The keyed flattening belongs after the drawing,
 * since it replaces the transparency.
 */
#include "resources/artwork/paint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tw::artwork {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Deterministic noise in -1..1 from integer coordinates.
double hashNoise(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 374761393u + y * 668265263u + 0x9E3779B9u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits span 0 to 65535, and 65535 / 32767.5 is 2, so both ends of -1..1 can be
    // reached.
    return static_cast<double>(h & 0xFFFFu) / 32767.5 - 1.0;
}

// Grain offset in 0..255 units: fibres that run down the panel, changing slowly along them.
double grainAt(int x, int y) {
    const auto ux = static_cast<std::uint32_t>(x + 4096);
    // Each stretch of 37 rows blends from one noise value to the next. For y 0, 4096 / 37 gives
    // segment 110 and remainder 26, so t is about 0.70. The shift by 4096 keeps y down to -4096
    // non-negative; below that, division and remainder would round towards zero and break the
    // blend.
    const int segment = (y + 4096) / 37;
    const double t = ((y + 4096) % 37) / 37.0;
    const double a = hashNoise(ux, static_cast<std::uint32_t>(segment));
    const double b = hashNoise(ux, static_cast<std::uint32_t>(segment + 1));
    const double slow = a + (b - a) * (t * t * (3 - 2 * t));
    // The first term has a fixed second coordinate, so it is constant down a column and makes the
    // fibre itself; the slow term varies it along y. Together they stay within 2.2 + 1.4 = 3.6
    // units either way.
    return 2.2 * hashNoise(ux, 7u) + 1.4 * slow;
}

// Grey antialiasing treats the three channels alike, where subpixel rendering would tint glyph
// edges. Cairo copies the options into the context, so the object can be destroyed here.
void applyFontOptions(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// DejaVu Sans, narrowed to 82 % of its width when `condensed` (a font matrix rather than the
// condensed face, which is not part of the core DejaVu package).
void selectFont(cairo_t* cr, bool condensed, Weight weight, double size) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           weight == Weight::Bold ? CAIRO_FONT_WEIGHT_BOLD
                                                  : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t matrix;
    // The axes are scaled separately: size 9 condensed becomes 7.38 wide and 9 high, so the
    // letters keep their height. Setting the matrix replaces the old one, so repeated calls from
    // label's loop do not compound.
    cairo_matrix_init_scale(&matrix, condensed ? size * 0.82 : size, size);
    cairo_set_font_matrix(cr, &matrix);
    applyFontOptions(cr);
}

// Cairo's arc angle (from +x towards +y) of a knob angle (clockwise from straight down).
double arcAngle(double knobAngle) {
    // Cairo's angle pi / 2 points along +y, which is down on the screen, so a knob angle of 0 maps
    // there. Both grow clockwise because y runs downwards: knob angle pi / 2 gives pi, which is
    // left.
    return knobAngle + kPi / 2;
}

} // namespace

Rgb kindColour(SignalKind kind) {
    switch (kind) {
    case SignalKind::Audio:
        return rgb(232, 122, 88);
    case SignalKind::Filter:
        return rgb(218, 182, 96);
    case SignalKind::ControlVoltage:
        return rgb(128, 196, 140);
    case SignalKind::Mixer:
        return rgb(104, 156, 222);
    case SignalKind::Keyboard:
        return rgb(206, 206, 212);
    case SignalKind::Modulation:
        return rgb(178, 130, 228);
    case SignalKind::Gate:
        return rgb(242, 178, 48);
    }
    return palette::kLabel;
}

void setColour(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    // A new sub-path drops the current point, otherwise cairo_arc would join it to the first
    // corner with a line. The later arcs use that same joining to draw the straight sides. The
    // path is left for the caller to fill or stroke.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void fillPanel(cairo_t* cr, int x, int y, int w, int h, int ox, int oy, Rgb base) {
    setColour(cr, base);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_surface_flush(target);
    double dx = 0, dy = 0;
    // addGrain counts surface pixels, so the device position of the user origin is added to x and
    // y. The same amount is taken off ox and oy, so user x still samples grain column x + ox: with
    // dx 100, pixel 100 + x reads 100 + x + ox - 100. This handles a translation by whole pixels,
    // not scale or rotation.
    cairo_user_to_device(cr, &dx, &dy);
    addGrain(target, static_cast<int>(dx) + x, static_cast<int>(dy) + y, w, h,
             ox - static_cast<int>(dx), oy - static_cast<int>(dy));
}

void addGrain(cairo_surface_t* surface, int x, int y, int w, int h, int ox, int oy,
              double strength) {
    // Cairo must finish its pending drawing before the pixels are touched, and must be told
    // afterwards through cairo_surface_mark_dirty, or it may work from stale contents. The target
    // has to be an image surface with 32-bit pixels, alpha in the top byte.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int sw = cairo_image_surface_get_width(surface);
    const int sh = cairo_image_surface_get_height(surface);
    for (int py = std::max(0, y); py < std::min(sh, y + h); ++py) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + py * stride);
        for (int px = std::max(0, x); px < std::min(sw, x + w); ++px) {
            // One offset serves the three channels, so the grain shifts brightness and not hue.
            // The clamp stops 254 + 3 from carrying into the neighbouring channel. It goes to 255
            // rather than to alpha, so the pixels are expected to be opaque.
            const int g = static_cast<int>(std::lround(grainAt(px + ox, py + oy) * strength));
            std::uint32_t p = row[px];
            auto channel = [&](int shift) {
                const int v = static_cast<int>((p >> shift) & 0xFFu) + g;
                return static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << shift;
            };
            row[px] = (p & 0xFF000000u) | channel(16) | channel(8) | channel(0);
        }
    }
    cairo_surface_mark_dirty(surface);
}

double textWidth(cairo_t* cr, const std::string& text, double size, Weight weight) {
    selectFont(cr, false, weight, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

void label(cairo_t* cr, const std::string& text, double x, double cy, double size, Rgb colour,
           Align align, Weight weight, double maxWidth) {
    bool condensed = false;
    selectFont(cr, condensed, weight, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // Fitting goes in two stages: first the condensed face at full size, then steps of 0.25 down
    // to 6.5, which from size 9 is at most ten steps. Text that is still too wide is drawn anyway
    // at the last size, with a message on stderr. A maxWidth of 0 skips all of this.
    if (maxWidth > 0 && e.x_advance > maxWidth) {
        condensed = true;
        selectFont(cr, condensed, weight, size);
        cairo_text_extents(cr, text.c_str(), &e);
        while (e.x_advance > maxWidth && size > 6.5) {
            size -= 0.25;
            selectFont(cr, condensed, weight, size);
            cairo_text_extents(cr, text.c_str(), &e);
        }
        if (e.x_advance > maxWidth)
            std::fprintf(stderr, "tw_artwork: \"%s\" does not fit %.0f pixels\n", text.c_str(),
                         maxWidth);
    }
    cairo_text_extents_t caps;
    // Capital height is measured on H in the font finally chosen, not on the text, so captions
    // with and without descenders share a baseline. y_bearing is negative: -7 with cy 20 gives
    // 23.5, rounded to 24, about half a capital's height below the centre.
    cairo_text_extents(cr, "H", &caps);
    double left = x;
    if (align == Align::Centre) left = x - e.x_advance / 2;
    if (align == Align::Right) left = x - e.x_advance;
    const double baseline = std::round(cy - caps.y_bearing / 2);
    cairo_move_to(cr, std::round(left), baseline);
    setColour(cr, colour);
    cairo_show_text(cr, text.c_str());
    // cairo_show_text leaves a current point after the last glyph. Clearing it keeps the next
    // cairo_arc, such as a screw's, from starting with a stray line.
    cairo_new_path(cr);
}

void screw(cairo_t* cr, double cx, double cy, double r, double slotAngle) {
    setColour(cr, rgb(10, 10, 12), 0.8);
    cairo_arc(cr, cx + 0.4, cy + 0.6, r + 0.6, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.4, cy - r * 0.4, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.86, 0.87, 0.88);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.42, 0.43, 0.45);
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    setColour(cr, rgb(40, 40, 44));
    cairo_set_line_width(cr, std::max(1.0, r * 0.32));
    const double dx = std::cos(slotAngle) * r * 0.75, dy = std::sin(slotAngle) * r * 0.75;
    cairo_move_to(cr, cx - dx, cy - dy);
    cairo_line_to(cr, cx + dx, cy + dy);
    cairo_stroke(cr);
}

void sectionFrame(cairo_t* cr, double x, double y, double w, double h, const std::string& title) {
    const double r = 5;
    const double fx = x + 0.5, fy = y + 0.5, fw = w - 1, fh = h - 1;
    // The width is measured with the size and weight used for the title below, or the gap would
    // not match. A title 60 wide opens a gap from fx + 8 to fx + 76, and the text starts at fx +
    // 12, which leaves 4 pixels on either side.
    const double tw = title.empty() ? 0 : textWidth(cr, title, 10, Weight::Bold);
    const double gapStart = fx + 8, gapEnd = fx + 8 + tw + 8;
    // The outline, open at the top where the title sits.
    auto outline = [&](double d) {
        cairo_new_path(cr);
        if (title.empty()) {
            roundedRect(cr, fx + d, fy + d, fw, fh, r);
            return;
        }
        cairo_move_to(cr, gapEnd + d, fy + d);
        cairo_arc(cr, fx + fw - r + d, fy + r + d, r, -kPi / 2, 0);
        cairo_arc(cr, fx + fw - r + d, fy + fh - r + d, r, 0, kPi / 2);
        cairo_arc(cr, fx + r + d, fy + fh - r + d, r, kPi / 2, kPi);
        cairo_arc(cr, fx + r + d, fy + r + d, r, kPi, 3 * kPi / 2);
        cairo_line_to(cr, gapStart + d, fy + d);
    };
    cairo_set_line_width(cr, 1);
    outline(1);
    setColour(cr, rgb(14, 15, 17), 0.55);
    cairo_stroke(cr);
    outline(0);
    setColour(cr, palette::kFrame);
    cairo_stroke(cr);
    if (!title.empty())
        label(cr, title, gapStart + 4, y, 10, palette::kTitle, Align::Left, Weight::Bold);
}

void jackRing(cairo_t* cr, double x, double y, double size, SignalKind kind) {
    const double cx = x + size / 2, cy = y + size / 2;
    const Rgb c = kindColour(kind);
    setColour(cr, mix(palette::kPanelDark, c, 0.22));
    cairo_arc(cr, cx, cy, size / 2 + 1.6, 0, 2 * kPi);
    cairo_fill(cr);
    setColour(cr, c);
    // The band spans size / 2 + 0.1 to size / 2 + 1.7: for a 19 pixel jack, radius 9.6 to 11.2. It
    // therefore lies just outside the jack's circle and needs about 2 pixels of room around it.
    cairo_set_line_width(cr, 1.6);
    cairo_arc(cr, cx, cy, size / 2 + 0.9, 0, 2 * kPi);
    cairo_stroke(cr);
}

void recessedWindow(cairo_t* cr, double x, double y, double w, double h) {
    setColour(cr, palette::kRecess);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    setColour(cr, rgb(0, 0, 0), 0.6);
    cairo_rectangle(cr, x, y, w, 1);
    cairo_rectangle(cr, x, y, 1, h);
    cairo_fill(cr);
    setColour(cr, rgb(255, 255, 255), 0.13);
    cairo_rectangle(cr, x, y + h - 1, w, 1);
    cairo_rectangle(cr, x + w - 1, y, 1, h);
    cairo_fill(cr);
}

void knob(cairo_t* cr, const KnobShape& s, int frame) {
    const bool stepped = s.frames <= 8;
    // One frame would divide by zero, so it stays at the start angle. Frames 0 to frames - 1 cover
    // the sweep with both ends included: frame 3 of 7 is halfway.
    const double t = s.frames > 1 ? static_cast<double>(frame) / (s.frames - 1) : 0.0;
    const double angle = s.startAngle + (s.endAngle - s.startAngle) * t;
    const double ringWidth = std::clamp(s.radius * 0.13, 1.6, 3.4);
    const double ringR = s.radius - ringWidth / 2;
    const double capR = s.radius - ringWidth - std::max(1.5, s.radius * 0.1);

    if (stepped) {
        for (int i = 0; i < s.frames; ++i) {
            const double a = s.frames > 1
                                 ? s.startAngle + (s.endAngle - s.startAngle) * i / (s.frames - 1)
                                 : s.startAngle;
            const double px = s.cx - std::sin(a) * (ringR - 0.3);
            const double py = s.cy + std::cos(a) * (ringR - 0.3);
            setColour(cr, i == frame ? palette::kAmber : rgb(150, 153, 158));
            cairo_arc(cr, px, py, std::max(1.1, ringWidth * 0.55), 0, 2 * kPi);
            cairo_fill(cr);
        }
    } else {
        cairo_set_line_width(cr, ringWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setColour(cr, palette::kTrack);
        cairo_arc(cr, s.cx, s.cy, ringR, arcAngle(s.startAngle), arcAngle(s.endAngle));
        cairo_stroke(cr);
        // At the start position the arc would have no length, so a round dot marks it. The test
        // also keeps cairo_arc from getting a second angle below the first, which it would raise
        // by full turns. The sweep is expected to grow from startAngle to endAngle.
        if (angle > s.startAngle + 1e-6) {
            setColour(cr, palette::kAmber);
            cairo_arc(cr, s.cx, s.cy, ringR, arcAngle(s.startAngle), arcAngle(angle));
            cairo_stroke(cr);
        } else {
            setColour(cr, palette::kAmber, 0.9);
            cairo_arc(cr, s.cx - std::sin(angle) * ringR, s.cy + std::cos(angle) * ringR,
                      ringWidth / 2, 0, 2 * kPi);
            cairo_fill(cr);
        }
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }

    // Shadow, skirt, then the spun-metal cap.
    setColour(cr, rgb(0, 0, 0), 0.75);
    cairo_arc(cr, s.cx + 0.5, s.cy + 1.0, capR + 0.8, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_t* skirt =
        cairo_pattern_create_linear(s.cx - capR, s.cy - capR, s.cx + capR, s.cy + capR);
    cairo_pattern_add_color_stop_rgb(skirt, 0, 0.62, 0.63, 0.65);
    cairo_pattern_add_color_stop_rgb(skirt, 1, 0.17, 0.17, 0.19);
    cairo_set_source(cr, skirt);
    cairo_arc(cr, s.cx, s.cy, capR, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);

    const double topR = capR * 0.8;
    cairo_pattern_t* top =
        cairo_pattern_create_radial(s.cx - topR * 0.35, s.cy - topR * 0.45, 0, s.cx, s.cy, topR);
    cairo_pattern_add_color_stop_rgb(top, 0, 0.90, 0.91, 0.92);
    cairo_pattern_add_color_stop_rgb(top, 0.7, 0.68, 0.69, 0.71);
    cairo_pattern_add_color_stop_rgb(top, 1, 0.52, 0.53, 0.55);
    cairo_set_source(cr, top);
    cairo_arc(cr, s.cx, s.cy, topR, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(top);
    // Fine concentric rings give the cap its spun finish.
    std::uint32_t seed = 12345;
    cairo_set_line_width(cr, 0.5);
    for (double r = 1.0; r < topR - 0.3; r += 0.55) {
        // The seed starts from the same constant in each call, so the rings do not change from
        // frame to frame as the knob turns. The shift below drops the low bits, which repeat
        // quickly in such a generator. A v of 0.9 gives white at alpha 0.088.
        seed = seed * 1664525u + 1013904223u;
        const double v = static_cast<double>((seed >> 8) & 0xFFFF) / 65535.0;
        if (v > 0.5)
            setColour(cr, rgb(255, 255, 255), (v - 0.5) * 0.22);
        else
            setColour(cr, rgb(0, 0, 0), (0.5 - v) * 0.22);
        cairo_arc(cr, s.cx, s.cy, r, 0, 2 * kPi);
        cairo_stroke(cr);
    }
    setColour(cr, rgb(20, 20, 22), 0.7);
    cairo_set_line_width(cr, 0.8);
    cairo_arc(cr, s.cx, s.cy, topR, 0, 2 * kPi);
    cairo_stroke(cr);

    // Pointer: a dark line with a white core from near the centre to the skirt's edge.
    const double dx = -std::sin(angle), dy = std::cos(angle);
    const double inner = capR * 0.3, outer = capR - 0.6;
    const double width = std::clamp(capR * 0.16, 1.4, 3.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, rgb(12, 12, 14), 0.9);
    cairo_set_line_width(cr, width + 1.4);
    cairo_move_to(cr, s.cx + dx * inner, s.cy + dy * inner);
    cairo_line_to(cr, s.cx + dx * outer, s.cy + dy * outer);
    cairo_stroke(cr);
    setColour(cr, rgb(252, 252, 250));
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, s.cx + dx * inner, s.cy + dy * inner);
    cairo_line_to(cr, s.cx + dx * outer, s.cy + dy * outer);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void lamp(cairo_t* cr, double cx, double cy, double r, bool lit, Rgb glow) {
    setColour(cr, rgb(12, 12, 14));
    cairo_arc(cr, cx, cy, r + 1.2, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.3, 0, cx, cy, r);
    if (lit) {
        cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.97, 0.86);
        cairo_pattern_add_color_stop_rgb(p, 0.45, glow.r, glow.g, glow.b);
        cairo_pattern_add_color_stop_rgb(p, 1, glow.r * 0.62, glow.g * 0.5, glow.b * 0.5);
    } else {
        cairo_pattern_add_color_stop_rgb(p, 0, 0.42, 0.42, 0.44);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.23, 0.23, 0.25);
    }
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    if (lit) {
        // The glow spills over the bezel.
        cairo_pattern_t* halo = cairo_pattern_create_radial(cx, cy, r * 0.6, cx, cy, r + 2.2);
        // Alpha is 0 at the inner circle, and the gradient's padding extends that inwards, so the
        // lens centre keeps its colour. For r 5 the halo runs from 3 to 7.2 and peaks near 5.3,
        // just outside the lens edge.
        cairo_pattern_add_color_stop_rgba(halo, 0, glow.r, glow.g, glow.b, 0.0);
        cairo_pattern_add_color_stop_rgba(halo, 0.55, glow.r, glow.g, glow.b, 0.55);
        cairo_pattern_add_color_stop_rgba(halo, 1, glow.r, glow.g, glow.b, 0.0);
        cairo_set_source(cr, halo);
        cairo_arc(cr, cx, cy, r + 2.2, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_pattern_destroy(halo);
    }
    setColour(cr, rgb(255, 255, 255), lit ? 0.55 : 0.25);
    cairo_arc(cr, cx - r * 0.35, cy - r * 0.38, r * 0.28, 0, 2 * kPi);
    cairo_fill(cr);
}

void buttonFace(cairo_t* cr, double x, double y, double w, double h, bool pressed,
                const std::string& text, Rgb textColour) {
    setColour(cr, rgb(10, 10, 12));
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    if (pressed) {
        cairo_pattern_add_color_stop_rgb(p, 0, 0.13, 0.135, 0.15);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.20, 0.205, 0.22);
    } else {
        cairo_pattern_add_color_stop_rgb(p, 0, 0.33, 0.34, 0.36);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.19, 0.195, 0.21);
    }
    cairo_set_source(cr, p);
    roundedRect(cr, x + 1, y + 1, w - 2, h - 2, 2);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    if (!pressed) {
        setColour(cr, rgb(255, 255, 255), 0.16);
        cairo_rectangle(cr, x + 2, y + 1, w - 4, 1);
        cairo_fill(cr);
    }
    if (!text.empty())
        label(cr, text, x + w / 2 + (pressed ? 0.5 : 0), y + h / 2 + (pressed ? 1 : 0), 9,
              pressed ? palette::kAmber : textColour, Align::Centre, Weight::Bold, w - 4);
}

void flattenKeyed(cairo_surface_t* surface, Rgb under) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const double ur = under.r * 255, ug = under.g * 255, ub = under.b * 255;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const double a = ((p >> 24) & 0xFFu) / 255.0;
            if (a < 0.5) {
                row[x] = 0xFF00FF00u;
                continue;
            }
            // Premultiplied colour over the colour the picture will sit on.
            auto over = [&](int shift, double u) {
                // The channel already carries its alpha, so only the backing colour is scaled.
                // Alpha 128 with channel 100 over 46 gives 100 + 0.498 * 46, rounded to 123.
                const double v = ((p >> shift) & 0xFFu) + (1 - a) * u;
                return static_cast<int>(std::clamp(std::lround(v), 0L, 255L));
            };
            int r = over(16, ur), g = over(8, ug), b = over(0, ub);
            // Keep every opaque pixel clearly apart from the key colour: nothing may read as a
            // green fringe (bright green well above red and blue).
            if (g > 150 && g - std::max(r, b) > 90) {
                // Raising red and blue to g - 90 keeps green's own level. Green 200 with red 50
                // and blue 40 becomes 110, 200, 110, and even opaque pure green turns into 165,
                // 255, 165, so it can no longer equal the key.
                r = std::max(r, g - 90);
                b = std::max(b, g - 90);
            }
            row[x] = 0xFF000000u | static_cast<std::uint32_t>(r << 16) |
                     static_cast<std::uint32_t>(g << 8) | static_cast<std::uint32_t>(b);
        }
    }
    cairo_surface_mark_dirty(surface);
}

} // namespace tw::artwork
