// The film strips of the controls: knobs, wheel, switches, buttons, lamps, jacks, keyboard keys,
// the XY pad and the toolbar's parts.
#include "resources/artwork/artwork.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tw::artwork {

namespace {

using resources::BitmapSpec;
// Angles in this file are in radians, as cairo and the standard trigonometric functions take them;
// 2 * kPi closes a full circle.
constexpr double kPi = 3.14159265358979323846;
// Default sweep, counted clockwise from straight down: about 30 to 330 degrees. The two sum to
// nearly 2 * kPi, so the gap is centred at the bottom and the midpoint points straight up.
// drawJack adds kPi * 0.5 to turn them into cairo angles, which start at the right.
constexpr double kStart = 0.5233333, kEnd = 5.7566667;

// ---- knobs -------------------------------------------------------------------------------

struct KnobGeometry {
    // Compared with BitmapSpec::id; the first matching row is used.
    int id;
    double cx, cy; // pivot; negative: the frame's centre
    // Angles of the first and last frame's pointer, in radians; the rows below are all symmetric
    // about kPi, so the middle of the travel is the middle of the sweep.
    double start, end;
};

// drawControl looks here before its own switch, so an id added to this table takes precedence over
// a case of the same number. Rows with a pivot of 10, 9 turn about a point fixed in pixels,
// whatever the frame size.
constexpr KnobGeometry kKnobs[] = {
    {6001, -1, -1, kStart, kEnd},     {6003, -1, -1, 1.047198, 5.235988},
    {6004, -1, -1, kStart, kEnd},     {6005, 10, 9, 0.9425, 5.3407},
    {6010, -1, -1, kStart, kEnd},     {6011, -1, -1, kStart, kEnd},
    {6012, -1, -1, 1.57, 4.71},       {6020, -1, -1, kStart, kEnd},
    {6021, -1, -1, kStart, kEnd},     {6022, -1, -1, kStart, kEnd},
    {6023, -1, -1, kStart, kEnd},     {6024, 10, 9, 0.9424778, 5.340707},
    {6030, -1, -1, kStart, kEnd},     {6040, -1, -1, kStart, kEnd},
    {6041, -1, -1, 2.61799, 3.66519}, {6050, -1, -1, kStart, kEnd},
    {6052, -1, -1, kStart, kEnd},     {6053, -1, -1, 2.0944, 4.18879},
    {6100, -1, -1, kStart, kEnd},     {6101, -1, -1, kStart, kEnd},
    {6102, -1, -1, 2.0944, 4.18879},
};

// Looks the id up by linear search and hands the geometry to knob(). A false result means nothing
// was drawn, which drawControl relies on to go on to its other pictures with the same context.
bool drawKnob(cairo_t* cr, const BitmapSpec& spec, int frame) {
    for (const KnobGeometry& k : kKnobs) {
        if (k.id != spec.id) continue;
        // Each axis is tested separately, so a row could fix one coordinate and leave the other
        // centred.
        const double cx = k.cx < 0 ? spec.frameWidth / 2.0 : k.cx;
        const double cy = k.cy < 0 ? spec.frameHeight / 2.0 : k.cy;
        // The largest circle about the pivot that stays inside the frame, less half a pixel for
        // the smoothed edge. A pivot of 10, 9 therefore gives at most 8.5, and less if the right
        // or bottom edge is closer than that.
        const double radius = std::min({cx, cy, spec.frameWidth - cx, spec.frameHeight - cy}) - 0.5;
        knob(cr, KnobShape{cx, cy, radius, k.start, k.end, spec.frames}, frame);
        return true;
    }
    return false;
}

// The pitch-bend and modulation wheel: a ribbed cylinder in a slot; the marker rises with the
// value.
void drawWheel(cairo_t* cr, int w, int h, int frame, int frames) {
    // Maps frame 0 to 0 and the last frame to 1; the division requires a strip of at least two
    // frames.
    const double t = static_cast<double>(frame) / (frames - 1);
    setColour(cr, rgb(10, 10, 12));
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    cairo_fill(cr);
    const double x0 = 3, y0 = 3, ww = w - 6, hh = h - 6;
    cairo_pattern_t* body = cairo_pattern_create_linear(x0, 0, x0 + ww, 0);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.10, 0.10, 0.11);
    cairo_pattern_add_color_stop_rgb(body, 0.45, 0.34, 0.35, 0.37);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.08, 0.08, 0.09);
    cairo_set_source(cr, body);
    cairo_rectangle(cr, x0, y0, ww, hh);
    cairo_fill(cr);
    // cairo_set_source holds its own reference, so this drops just the one from the create call
    // and leaves the context's source valid. The later gradients are released in the same way.
    cairo_pattern_destroy(body);
    // Ribs: evenly spaced on the cylinder, projected, rolling up with the marker.
    const double phase = t * 2.2;
    cairo_set_line_width(cr, 1);
    // Ribs lie 0.13 radians apart, so only the remainder of the phase matters: shifting by a whole
    // spacing gives the same picture. At t = 0.5 the phase is 1.1, the remainder 0.06, and the
    // ribs sit 0.06 radians higher. Twenty-five candidates are enough to cover the visible half
    // turn at any remainder.
    for (int i = -12; i <= 12; ++i) {
        const double a = (i * 0.13) - std::fmod(phase, 0.13);
        // Drops ribs within 5 percent of the horizon, where the projection would crowd them into
        // the slot's edge.
        if (std::abs(a) >= kPi / 2 * 0.95) continue;
        // The sine projects the angle onto the flat picture, so ribs are widest apart in the
        // middle. y grows downward, which is why a smaller angle means a higher rib.
        const double y = y0 + hh / 2 + std::sin(a) * hh / 2 * 0.98;
        // The cosine is 1 facing the viewer and near 0 at the horizon; it fades both lines of the
        // rib toward the ends.
        const double shade = std::cos(a);
        setColour(cr, rgb(0, 0, 0), 0.55 * shade);
        // A line one pixel wide must run through the middle of a pixel row to stay sharp, hence
        // rounding and then adding a half.
        cairo_move_to(cr, x0, std::round(y) + 0.5);
        cairo_line_to(cr, x0 + ww, std::round(y) + 0.5);
        cairo_stroke(cr);
        // A faint light line one row below the dark one makes the rib look like a groove with a
        // lit lower edge.
        setColour(cr, rgb(255, 255, 255), 0.08 * shade);
        cairo_move_to(cr, x0, std::round(y) + 1.5);
        cairo_line_to(cr, x0 + ww, std::round(y) + 1.5);
        cairo_stroke(cr);
    }
    // The marker: a white band on the cylinder, from the bottom (0) to the top (1).
    const double a = (0.5 - t) * kPi * 0.8;
    // At t = 0 the angle is 0.4 * kPi and the marker sits about 93 percent of the half height
    // below the centre; at t = 1 it is equally far above, so it stays on the cylinder at both
    // ends.
    const double my = y0 + hh / 2 + std::sin(a) * hh / 2 * 0.98;
    // Full opacity at the centre, about 0.55 at the two ends, where the band turns away from the
    // viewer.
    setColour(cr, rgb(246, 246, 244), 0.35 + 0.65 * std::cos(a));
    cairo_rectangle(cr, x0, my - 1.5, ww, 3);
    cairo_fill(cr);
    // Top and bottom shading of the cylinder.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, y0, 0, y0 + hh);
    // This gradient is painted last so that it darkens the marker and ribs too near the ends; the
    // middle half stays clear.
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.75);
    cairo_pattern_add_color_stop_rgba(shade, 0.25, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(shade, 0.75, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0.75);
    cairo_set_source(cr, shade);
    cairo_rectangle(cr, x0, y0, ww, hh);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
}

// The vowel selector of the formant filter: a small window with the vowel.
void drawVowel(cairo_t* cr, int w, int h, int frame) {
    static const char* const kVowels[] = {"A", "E", "I", "O", "U"};
    recessedWindow(cr, 0, 0, w, h);
    // Clamping keeps the index inside the five-entry table: a frame below 0 shows A, one above 4
    // shows U.
    label(cr, kVowels[std::clamp(frame, 0, 4)], w / 2.0, h / 2.0, 9, palette::kAmber, Align::Centre,
          Weight::Bold);
}

// ---- switches and buttons -----------------------------------------------------------------

// A metal bat toggle on a hex nut; `position` 0..positions-1 along the axis (left to right or
// top to bottom).
void drawToggle(cairo_t* cr, int w, int h, bool vertical, int positions, int position) {
    const double cx = w / 2.0, cy = h / 2.0;
    // Half the travel axis less a margin of 2.5 pixels; both the marks and the tip of the bat are
    // placed from it. A 30-pixel axis gives 12.5.
    const double len = (vertical ? h : w) / 2.0 - 2.5;
    const double nut = std::min(w, h) * 0.32;
    // Base plate.
    setColour(cr, rgb(12, 12, 14));
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    cairo_fill(cr);
    cairo_pattern_t* plate = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(plate, 0, 0.25, 0.26, 0.28);
    cairo_pattern_add_color_stop_rgb(plate, 1, 0.14, 0.145, 0.16);
    cairo_set_source(cr, plate);
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2.5);
    cairo_fill(cr);
    cairo_pattern_destroy(plate);
    // Position marks.
    for (int i = 0; i < positions; ++i) {
        // A single position is put in the middle, which also avoids dividing by zero.
        const double f = positions > 1 ? static_cast<double>(i) / (positions - 1) : 0.5;
        // Spreads the marks from -(len - 1) to len - 1 about the centre. With len = 12.5 and two
        // positions they land at -11.5 and 11.5.
        const double along = -len + 1 + f * (2 * len - 2);
        setColour(cr, i == position ? palette::kAmber : rgb(120, 122, 128));
        // Marks run down the right edge of a vertical switch and along the bottom edge of a
        // horizontal one, clear of the bat.
        if (vertical)
            cairo_rectangle(cr, w - 4, cy + along - 1, 2, 2);
        else
            cairo_rectangle(cr, cx + along - 1, h - 4, 2, 2);
        cairo_fill(cr);
    }
    // Nut.
    setColour(cr, rgb(140, 142, 146));
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i) {
        // The extra 30 degrees puts corners at the top and bottom and flat sides left and right.
        // With no current point cairo_line_to acts as a move, so the loop needs no separate first
        // corner.
        const double a = i * kPi / 3 + kPi / 6;
        cairo_line_to(cr, cx + std::cos(a) * nut, cy + std::sin(a) * nut);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    setColour(cr, rgb(60, 60, 64));
    cairo_arc(cr, cx, cy, nut * 0.6, 0, 2 * kPi);
    cairo_fill(cr);
    // Bat.
    const double f = positions > 1 ? static_cast<double>(position) / (positions - 1) : 0.5;
    // Uses the same fraction as the marks, so the tip leans toward the highlighted one. It stops
    // 1.5 pixels short of len because the round cap extends past the end of the line.
    const double tipAlong = (-1 + 2 * f) * (len - 1.5);
    const double tx = vertical ? cx : cx + tipAlong, ty = vertical ? cy + tipAlong : cy;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // A translucent dark stroke 1.2 pixels wider goes down first and remains visible as a
    // 0.6-pixel outline on either side of the metal.
    setColour(cr, rgb(10, 10, 12), 0.8);
    cairo_set_line_width(cr, std::min(w, h) * 0.24 + 1.2);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, tx, ty);
    cairo_stroke(cr);
    // The gradient follows the bat from pivot to tip, so the tip is the bright end whichever way
    // the switch leans.
    cairo_pattern_t* bat = cairo_pattern_create_linear(cx, cy, tx, ty);
    cairo_pattern_add_color_stop_rgb(bat, 0, 0.55, 0.56, 0.58);
    cairo_pattern_add_color_stop_rgb(bat, 1, 0.93, 0.93, 0.94);
    cairo_set_source(cr, bat);
    cairo_set_line_width(cr, std::min(w, h) * 0.24);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, tx, ty);
    cairo_stroke(cr);
    cairo_pattern_destroy(bat);
    // The cap style belongs to the context and would affect later strokes, so it is put back to
    // cairo's default.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A three-position slide switch: a slot with a ridged cap.
void drawSlide(cairo_t* cr, int w, int h, int positions, int position) {
    setColour(cr, rgb(12, 12, 14));
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    cairo_fill(cr);
    setColour(cr, rgb(38, 39, 42));
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2.5);
    cairo_fill(cr);
    const double slotY = h / 2.0 - 3, slotH = 6;
    recessedWindow(cr, 5, slotY, w - 10, slotH);
    // The cap takes about one share of the slot but is at least 10 pixels wide. With three
    // positions, a width of 64 gives 54 / 3.6 = 15, while a width of 40 gives 8.3 and is raised to
    // 10.
    const double capW = std::max(10.0, (w - 10) / (positions + 0.6));
    // Requires at least two positions; drawControl passes three.
    const double f = static_cast<double>(position) / (positions - 1);
    // The cap's left edge moves from 4 to w - 4 - capW, leaving the same 4-pixel margin at either
    // end however wide the cap is.
    const double capX = 4 + f * (w - 8 - capW);
    cairo_pattern_t* cap = cairo_pattern_create_linear(0, 3, 0, h - 3);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.86, 0.87, 0.88);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.45, 0.46, 0.48);
    // The shadow goes under the cap: it is one pixel wider and ends 1.5 pixels lower, so it shows
    // at the right and bottom.
    setColour(cr, rgb(8, 8, 10), 0.8);
    roundedRect(cr, capX, 3.5, capW + 1, h - 6, 2);
    cairo_fill(cr);
    cairo_set_source(cr, cap);
    roundedRect(cr, capX, 3, capW, h - 7, 2);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    setColour(cr, rgb(40, 40, 44), 0.7);
    cairo_set_line_width(cr, 1);
    // Collects three ridges 3 pixels apart about the middle of the cap in one path, stroked
    // together after the loop. Rounding keeps them sharp at fractional cap positions.
    for (int i = -1; i <= 1; ++i) {
        const double x = std::round(capX + capW / 2 + i * 3) + 0.5;
        cairo_move_to(cr, x, 6);
        cairo_line_to(cr, x, h - 7);
    }
    cairo_stroke(cr);
}

// A labelled rocker with an indicator lamp (the send and sync switches).
void drawLampButton(cairo_t* cr, int w, int h, bool on, const std::string& text, Rgb glow) {
    // The face is drawn with the same flag in both states; on and off differ in the lamp and the
    // text colour alone.
    buttonFace(cr, 0, 0, w, h, false, "", palette::kLabel);
    // The lamp's radius follows the height up to 18 pixels and stays at 3 beyond that, which keeps
    // it clear of the caption.
    const double lr = std::min(3.0, h / 6.0);
    lamp(cr, w / 2.0, 4 + lr, lr, on, glow);
    label(cr, text, w / 2.0, h - 8.5, 9, on ? palette::kTitle : palette::kLabel, Align::Centre,
          Weight::Bold, w - 4);
}

// A square push button with a lamp in its cap.
void drawPushButton(cairo_t* cr, int w, int h, bool lit, Rgb glow) {
    setColour(cr, rgb(10, 10, 12));
    roundedRect(cr, 0, 0, w, h, 3);
    cairo_fill(cr);
    // The lit state also looks pushed in: the cap shrinks by half a pixel all round, its top gets
    // darker and the lamp moves down half a pixel.
    const double inset = lit ? 2.5 : 2.0;
    cairo_pattern_t* cap = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(cap, 0, lit ? 0.22 : 0.36, lit ? 0.225 : 0.37,
                                     lit ? 0.24 : 0.39);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.16, 0.165, 0.18);
    cairo_set_source(cr, cap);
    roundedRect(cr, inset, inset, w - 2 * inset, h - 2 * inset, 2);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    lamp(cr, w / 2.0, h / 2.0 + (lit ? 0.5 : 0), std::min(w, h) * 0.2, lit, glow);
}

// A small keyed square button with a lamp (clip, invert, link).
void drawSmallLampButton(cairo_t* cr, int w, int h, bool lit, Rgb glow) {
    setColour(cr, rgb(10, 10, 12));
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2.5);
    cairo_fill(cr);
    cairo_pattern_t* cap = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.36, 0.37, 0.39);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.18, 0.185, 0.2);
    cairo_set_source(cr, cap);
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    // Unlike drawPushButton, the cap stays put here and the lamp alone carries the state.
    lamp(cr, w / 2.0, h / 2.0, std::min(w, h) * 0.24, lit, glow);
}

// A three-position rotary selector on a plate (follower switches, chorus type).
void drawRotarySelector(cairo_t* cr, int w, int h, int positions, int position,
                        const char* const* marks) {
    // `marks` may be null, which draws dots instead of text; otherwise it must hold at least
    // `positions` strings. At least two positions are needed, because the angles below divide by
    // positions - 1.
    setColour(cr, rgb(10, 10, 12));
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    setColour(cr, rgb(40, 41, 45));
    roundedRect(cr, 1, 1, w - 2, h - 2, 2.5);
    cairo_fill(cr);
    // The centre moves down and the radius shrinks to leave room for the marks above the knob;
    // text needs more of it than dots.
    const double cx = w / 2.0, cy = h / 2.0 + (marks ? 3 : 1);
    const double r = std::min(w / 2.0, h / 2.0) - (marks ? 5 : 3);
    for (int i = 0; i < positions; ++i) {
        // Spreads the positions over the upper quarter turn, counted clockwise from straight down.
        // Three positions give 135, 180 and 225 degrees: upper left, top and upper right.
        const double a = kPi * 0.75 + i * (kPi * 0.5) / (positions - 1);
        const double px = cx - std::sin(a) * (r + 2.5), py = cy + std::cos(a) * (r + 2.5);
        if (marks) {
            label(cr, marks[i], cx - std::sin(a) * (r + 4.5), cy + std::cos(a) * (r + 3.5) - 1, 8,
                  i == position ? palette::kAmber : palette::kLabel);
        } else {
            setColour(cr, i == position ? palette::kAmber : rgb(140, 142, 148));
            cairo_arc(cr, px, py, 1.3, 0, 2 * kPi);
            cairo_fill(cr);
        }
    }
    // Must stay the same formula as in the loop, or the pointer would miss the highlighted mark.
    const double angle = kPi * 0.75 + position * (kPi * 0.5) / (positions - 1);
    // Start and end are both the wanted angle and the strip is one frame long, so the position is
    // carried by the angle and not by a frame number.
    knob(cr, KnobShape{cx, cy, r, angle, angle, 1}, 0);
}

// ---- lamps and jacks ----------------------------------------------------------------------

void drawJack(cairo_t* cr, double size, double nutR, int ringFrames, int frame, bool lampStyle,
              bool lit, Rgb lampColour) {
    // The frame is taken as square: `size` gives the centre on both axes. The parts are layered
    // from the outside in, nut, sleeve, hole, with the ring last.
    const double c = size / 2.0;
    // Nut.
    cairo_pattern_t* nut =
        cairo_pattern_create_radial(c - nutR * 0.4, c - nutR * 0.4, 0, c, c, nutR);
    cairo_pattern_add_color_stop_rgb(nut, 0, 0.93, 0.93, 0.94);
    cairo_pattern_add_color_stop_rgb(nut, 1, 0.48, 0.49, 0.51);
    setColour(cr, rgb(8, 8, 10), 0.85);
    // The shadow is slightly larger than the nut's circle and shifted right and down, matching the
    // highlight at the nut's upper left.
    cairo_arc(cr, c + 0.4, c + 0.7, nutR + 0.6, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_set_source(cr, nut);
    cairo_new_path(cr);
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        cairo_line_to(cr, c + std::cos(a) * nutR, c + std::sin(a) * nutR);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(nut);
    // Sleeve and hole.
    const double sleeve = nutR * 0.68;
    setColour(cr, rgb(170, 172, 176));
    cairo_arc(cr, c, c, sleeve, 0, 2 * kPi);
    cairo_fill(cr);
    // The hole and the sleeve scale with the nut, so one radius sizes the whole jack.
    const double hole = nutR * 0.42;
    if (lampStyle) {
        // The lamp takes the place of the dark hole and is drawn 0.6 pixels larger, covering the
        // inner rim of the sleeve.
        lamp(cr, c, c, hole + 0.6, lit, lampColour);
    } else {
        setColour(cr, rgb(6, 6, 7));
        cairo_arc(cr, c, c, hole, 0, 2 * kPi);
        cairo_fill(cr);
    }
    // The modulation amount ring: a violet arc around the nut that grows with the amount.
    if (ringFrames > 1) {
        // Jacks without a ring pass 0 for ringFrames and skip this block, which also keeps the
        // divisor at 1 or more.
        const double t = static_cast<double>(frame) / (ringFrames - 1);
        // With a line width of 1.8 the outer edge of the ring ends 0.2 pixels inside the frame.
        const double r = c - 1.1;
        cairo_set_line_width(cr, 1.8);
        // The full sweep is drawn first as a dark track, so the part not yet reached stays
        // visible.
        setColour(cr, rgb(30, 22, 40));
        cairo_arc(cr, c, c, r, kPi * 0.5 + kStart, kPi * 0.5 + kEnd);
        cairo_stroke(cr);
        // At zero amount the coloured arc is left out and the bare track shows.
        if (t > 0) {
            setColour(cr, kindColour(SignalKind::Modulation));
            // Cairo's angles grow clockwise because y points down. At t = 0.5 the arc ends at
            // about kPi past straight down, which is the top, so the left half of the ring is
            // coloured.
            cairo_arc(cr, c, c, r, kPi * 0.5 + kStart, kPi * 0.5 + kStart + (kEnd - kStart) * t);
            cairo_stroke(cr);
        }
    }
}

// ---- keyboard -----------------------------------------------------------------------------

constexpr int kKeyHeight = 122;
// First row below the black keys: keyboardAtRest draws them 73 rows high from row 1, so they end
// at row 73. Notches stop here, and the lower key pictures start here.
constexpr int kLowerTop = 74;

// A white key (or its lower part when yOffset is 74). `notchX` is where the black key notch
// begins (none when 0); `notchKeyed` leaves the notch transparent instead of dark.
void whiteKey(cairo_t* cr, int w, int h, int yOffset, int notchX, bool notchKeyed, int state) {
    // State 0 is up; 1 and above are pressed, and 1 alone adds the shadow on the left edge further
    // down.
    const bool down = state > 0;
    for (int y = 0; y < h; ++y) {
        // Shading is computed from the row within the whole key, not within this picture. Row 0 of
        // a lower part is key row 74, so its colours continue those of an upper part without a
        // seam.
        const int ya = y + yOffset;
        const double t = static_cast<double>(ya) / kKeyHeight;
        Rgb c = mix(rgb(250, 248, 240), rgb(226, 222, 210), t);
        // The pressed tint is strongest at the top and levels off at 0.35 from row 14 on; at row 7
        // it is 0.475. This suggests shade falling on the sunken key.
        if (down) c = mix(c, rgb(170, 166, 156), 0.35 + 0.25 * std::max(0.0, 1 - ya / 14.0));
        // The bright front lip covers rows 115 to 121 when up and 118 to 121 when pressed, so the
        // front edge appears to drop.
        const int lipTop = kKeyHeight - (down ? 4 : 7);
        if (ya >= lipTop) c = mix(c, rgb(255, 255, 252), down ? 0.1 : 0.45);
        // The two edge rows replace whatever the steps above worked out, so these tests must come
        // after the tint and the lip.
        if (ya == kKeyHeight - 1) c = rgb(120, 116, 108);
        if (ya == 0) c = rgb(18, 18, 20);
        setColour(cr, c);
        // Rows above kLowerTop stop at the notch. A lower part starts at row 74 and so is full
        // width whatever notchX says.
        const int right = (notchX > 0 && ya < kLowerTop) ? notchX : w;
        cairo_rectangle(cr, 0, y, right, 1);
        cairo_fill(cr);
        // A keyed notch is left unpainted and keeps what the surface held; otherwise it is filled
        // with the dark colour of the keyboard's background.
        if (right < w && !notchKeyed) {
            setColour(cr, rgb(18, 18, 20));
            cairo_rectangle(cr, right, y, w - right, 1);
            cairo_fill(cr);
        }
    }
    // Separator on the right and, when pressed alone, the shadow of the raised neighbour.
    setColour(cr, rgb(96, 92, 86));
    cairo_rectangle(cr, w - 1, 0, 1, h);
    cairo_fill(cr);
    if (state == 1) {
        setColour(cr, rgb(0, 0, 0), 0.22);
        cairo_rectangle(cr, 0, 0, 2, h);
        cairo_fill(cr);
    }
    // A light left edge for a full key at rest. On a 122-row key it covers rows 1 to 114 and so
    // ends just above the lip. Lower parts go without it.
    if (yOffset == 0 && state == 0) {
        setColour(cr, rgb(255, 255, 255), 0.5);
        cairo_rectangle(cr, 0, 1, 1, h - 8);
        cairo_fill(cr);
    }
}

// Draws the dark body, then the top face, then the sloping front. Pressing shortens the front from
// 10 rows to 6 and lengthens the top face to match: a 73-row key goes from 63 to 67 rows of top.
void blackKey(cairo_t* cr, int w, int h, bool down) {
    setColour(cr, rgb(6, 6, 8));
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    const int bevel = down ? 6 : 10;
    cairo_pattern_t* top = cairo_pattern_create_linear(0, 0, 0, h - bevel);
    cairo_pattern_add_color_stop_rgb(top, 0, down ? 0.08 : 0.12, down ? 0.08 : 0.12,
                                     down ? 0.09 : 0.13);
    cairo_pattern_add_color_stop_rgb(top, 1, down ? 0.14 : 0.2, down ? 0.14 : 0.2,
                                     down ? 0.15 : 0.22);
    cairo_set_source(cr, top);
    cairo_rectangle(cr, 2, 0, w - 4, h - bevel);
    cairo_fill(cr);
    cairo_pattern_destroy(top);
    cairo_pattern_t* front = cairo_pattern_create_linear(0, h - bevel, 0, h);
    cairo_pattern_add_color_stop_rgb(front, 0, 0.32, 0.32, 0.34);
    cairo_pattern_add_color_stop_rgb(front, 1, 0.1, 0.1, 0.11);
    cairo_set_source(cr, front);
    // The front is one pixel wider than the top face on either side, and one row shorter than the
    // bevel so the dark body shows as a bottom edge.
    cairo_rectangle(cr, 1, h - bevel, w - 2, bevel - 1);
    cairo_fill(cr);
    cairo_pattern_destroy(front);
    setColour(cr, rgb(255, 255, 255), 0.12);
    cairo_rectangle(cr, 3, 1, 1, h - bevel - 2);
    cairo_fill(cr);
}

// Composes the whole keyboard from the same key routines as the single-key pictures, so keys drawn
// over it match. Five octaves of 151 pixels plus a final white key give 776 pixels: 36 white and
// 25 black keys. Black keys come last because they overlap the white ones.
void keyboardAtRest(cairo_t* cr) {
    setColour(cr, rgb(18, 18, 20));
    cairo_rectangle(cr, 0, 0, 776, kKeyHeight);
    cairo_fill(cr);
    // Left edges within an octave. The steps alternate between 21 and 22 pixels while the keys are
    // 21 wide, so the dark background shows through as a gap where the step is 22.
    static const int kWhite[] = {0, 21, 43, 64, 86, 107, 129};
    // Indexed together with kWhite: the first and fourth keys have notches at 14 and 15, which
    // meet the black keys at 14 and 64 + 15 = 79.
    static const int kNotch[] = {14, 0, 0, 15, 0, 0, 0};
    static const int kBlack[] = {14, 38, 79, 102, 125};
    for (int o = 0; o < 5; ++o) {
        const int x0 = 151 * o;
        for (int i = 0; i < 7; ++i) {
            // Saving and restoring keeps the translations from adding up from key to key.
            cairo_save(cr);
            cairo_translate(cr, x0 + kWhite[i], 0);
            whiteKey(cr, 21, kKeyHeight, 0, kNotch[i], false, 0);
            cairo_restore(cr);
        }
    }
    cairo_save(cr);
    cairo_translate(cr, 755, 0);
    // The last key is 20 wide, so it ends at 775 and leaves one dark column at the right edge.
    whiteKey(cr, 20, kKeyHeight, 0, 0, false, 0);
    cairo_restore(cr);
    for (int o = 0; o < 5; ++o) {
        for (int b : kBlack) {
            cairo_save(cr);
            // One row down, so the dark top row of the keyboard stays whole.
            cairo_translate(cr, 151 * o + b, 1);
            blackKey(cr, 19, 73, false);
            cairo_restore(cr);
        }
    }
}

// ---- XY pad -------------------------------------------------------------------------------

void padField(cairo_t* cr) {
    setColour(cr, rgb(10, 10, 12));
    // The pad's size and grid are fixed in pixels and take nothing from the BitmapSpec, so the
    // resource's frame has to match them.
    cairo_rectangle(cr, 0, 0, 84, 81);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(42, 40, 4, 42, 40, 60);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.16, 0.17, 0.19);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.09, 0.095, 0.1);
    cairo_set_source(cr, p);
    roundedRect(cr, 2, 2, 80, 77, 3);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // Grid over the handle's travel: x 16..71, y 14..66.
    cairo_set_line_width(cr, 1);
    for (int i = 0; i <= 4; ++i) {
        // Quarter points of the travel, rounded to whole pixels: 16, 30, 44, 57 and 71 for x. The
        // added half keeps the lines sharp.
        const double x = std::round(16 + 55 * i / 4.0) + 0.5;
        const double y = std::round(14 + 52 * i / 4.0) + 0.5;
        // The third line in either direction is the centre line and is drawn stronger.
        setColour(cr, rgb(120, 124, 132), i == 2 ? 0.45 : 0.2);
        cairo_move_to(cr, x, 6);
        cairo_line_to(cr, x, 75);
        cairo_move_to(cr, 6, y);
        cairo_line_to(cr, 78, y);
        cairo_stroke(cr);
    }
    setColour(cr, rgb(255, 255, 255), 0.12);
    cairo_rectangle(cr, 2, 78, 80, 1);
    cairo_fill(cr);
}

void padHandle(cairo_t* cr, int frame) {
    const int row = frame / 9;
    // Frames run in a serpentine over a 9 by 9 grid: even rows left to right, odd rows right to
    // left, so neighbouring frames are neighbouring positions. Frame 10 is row 1, column 8 - 1 =
    // 7.
    const int column = (row % 2 == 0) ? frame % 9 : 8 - frame % 9;
    // Column 0 is the left end of the travel, row 0 the top; the highlight leans toward the
    // centre of the pad as the stick tilts away from it.
    const double tx = (4 - column) / 4.0, ty = (4 - row) / 4.0;
    const double cx = 11, cy = 9.5;
    setColour(cr, rgb(6, 6, 8), 0.85);
    // The scale turns a unit circle into an ellipse. cairo_restore brings back the matrix but
    // keeps the path, so the fill after it still has the ellipse.
    cairo_save(cr);
    cairo_translate(cr, cx + 0.5, cy + 1);
    cairo_scale(cr, 10.2, 8.6);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_pattern_t* p =
        cairo_pattern_create_radial(cx - 3 + 2.5 * tx, cy - 3 + 2.2 * ty, 0.5, cx, cy, 10);
    // The gradient's inner circle moves with the tilt: frame 0, top left, puts it at 10.5, 8.7,
    // and frame 80, bottom right, at 5.5, 4.3. Its outer circle stays on the handle's centre.
    cairo_pattern_add_color_stop_rgb(p, 0, 0.98, 0.72, 0.36);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.86, 0.48, 0.10);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.40, 0.20, 0.04);
    cairo_set_source(cr, p);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 9.8, 8.2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void padShaft(cairo_t* cr) {
    // Shading across the 5-pixel width, brightest left of the middle, makes the flat strip look
    // like a round rod.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 5, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.30, 0.31, 0.33);
    cairo_pattern_add_color_stop_rgb(p, 0.4, 0.85, 0.86, 0.88);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.25, 0.26, 0.28);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, 0, 0, 5, 57);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// ---- toolbar ------------------------------------------------------------------------------

void toolbarStrip(cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 26);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.2, 0.205, 0.22);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.12, 0.125, 0.135);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, 0, 0, 1010, 26);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // The grain gets the target surface rather than the context, so a translation set on cr is not
    // passed on. It goes over the gradient but under the lines and captions, which stay smooth.
    // cairo_get_target lends the surface, so it is not destroyed here.
    addGrain(cairo_get_target(cr), 0, 0, 1010, 26, 0, 0, 0.6);
    setColour(cr, rgb(255, 255, 255), 0.1);
    cairo_rectangle(cr, 0, 0, 1010, 1);
    cairo_fill(cr);
    setColour(cr, rgb(0, 0, 0), 0.7);
    cairo_rectangle(cr, 0, 25, 1010, 1);
    cairo_fill(cr);
    // Captions where the strip leaves room for them, and thin dividers between the groups.
    label(cr, "MIDI", 535, 13, 9, palette::kLabel, Align::Centre, Weight::Bold);
    label(cr, "FX", 725, 13, 9, palette::kLabel, Align::Centre, Weight::Bold);
    // A divider is a dark column with a faint light one to its right, which reads as an engraved
    // line.
    for (int x : {472, 547, 727, 838}) {
        setColour(cr, rgb(0, 0, 0), 0.5);
        cairo_rectangle(cr, x, 3, 1, 20);
        cairo_fill(cr);
        setColour(cr, rgb(255, 255, 255), 0.07);
        cairo_rectangle(cr, x + 1, 3, 1, 20);
        cairo_fill(cr);
    }
    // The tension slider's scale marks.
    for (int i = 0; i <= 4; ++i) {
        setColour(cr, palette::kLabel, 0.6);
        // Five marks 5.5 pixels apart, from 668 to 690.
        cairo_rectangle(cr, 668 + i * 5.5, 6, 1, 4);
        cairo_fill(cr);
    }
}

// Fills a triangle centred on cx, cy whose base is 2 * size and whose height is size; 3.5 gives 7
// by 3.5 pixels. `up` swaps the base and the tip about cy.
void arrowGlyph(cairo_t* cr, double cx, double cy, double size, bool up, Rgb colour) {
    setColour(cr, colour);
    cairo_move_to(cr, cx - size, cy + (up ? size / 2 : -size / 2));
    cairo_line_to(cr, cx + size, cy + (up ? size / 2 : -size / 2));
    cairo_line_to(cr, cx, cy + (up ? -size / 2 : size / 2));
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The face flag is the opposite of `on`, unlike the other toolbar buttons, which pass the second
// frame's state straight through. The colour patch keeps a one-pixel dark rim and is dimmed toward
// dark grey when off.
void cordToggle(cairo_t* cr, int w, int h, bool on, Rgb colour) {
    buttonFace(cr, 0, 0, w, h, !on, "", palette::kLabel);
    setColour(cr, rgb(8, 8, 10));
    cairo_rectangle(cr, 4, 4, w - 8, h - 8);
    cairo_fill(cr);
    setColour(cr, on ? colour : mix(colour, rgb(30, 30, 32), 0.72));
    cairo_rectangle(cr, 5, 5, w - 10, h - 10);
    cairo_fill(cr);
}

// Cord colours of colour kinds 1 to 5.
constexpr Rgb kCordColours[] = {rgb(255, 192, 160), rgb(224, 208, 160), rgb(192, 224, 192),
                                rgb(160, 192, 224), rgb(224, 224, 224)};

// Last stage of drawControl's lookup. A false result means the id belongs to no control, and
// drawControl returns it as its own.
bool drawToolbarPart(cairo_t* cr, const BitmapSpec& s, int frame) {
    const int w = s.frameWidth, h = s.frameHeight;
    // Two-state parts use frame 1 as the active picture; single-picture parts ignore it.
    const bool second = frame == 1;
    switch (s.id) {
    case 9100:
        toolbarStrip(cr);
        return true;
    case 9101:
        buttonFace(cr, 0, 0, w, h, second, "SAVE", palette::kLabel);
        return true;
    case 9105:
        buttonFace(cr, 0, 0, w, h, second, "IMPORT", palette::kLabel);
        return true;
    case 9102:
    case 9106:
        buttonFace(cr, 0, 0, w, h, false, "", palette::kLabel);
        // The caption is centred in the width left of the arrow, not in the whole button, so the
        // two do not collide.
        label(cr, s.id == 9102 ? "SAVE AS" : "EXPORT", (w - 8) / 2.0 + 1, h / 2.0, 9,
              palette::kLabel, Align::Centre, Weight::Bold, w - 12);
        arrowGlyph(cr, w - 6.5, h / 2.0, 2.5, false, palette::kLabel);
        return true;
    case 9103:
        buttonFace(cr, 0, 0, w, h, false, "", palette::kLabel);
        arrowGlyph(cr, w / 2.0, h / 2.0, 3.5, false, palette::kAmber);
        return true;
    case 9104:
    case 9108:
        recessedWindow(cr, 0, 0, w, h);
        return true;
    case 9120:
    case 9121:
    case 9122:
    case 9123: {
        static const char* const kViews[] = {"SEQ", "DESIGN", "KEYS", "KB ONLY"};
        // The id serves as the index, so the names must stay in the order of ids 9120 to 9123.
        buttonFace(cr, 0, 0, w, h, second, kViews[s.id - 9120], palette::kLabel);
        return true;
    }
    case 9125:
    case 9126:
        buttonFace(cr, 0, 0, w, h, second, "", palette::kLabel);
        // The arrow drops half a pixel along with the active face.
        arrowGlyph(cr, w / 2.0, h / 2.0 + (second ? 0.5 : 0), 3, s.id == 9125,
                   second ? palette::kAmber : palette::kLabel);
        return true;
    case 9130: {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.35, 0.36, 0.38);
        cairo_pattern_add_color_stop_rgb(p, 0.4, 0.9, 0.9, 0.91);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.3, 0.31, 0.33);
        cairo_set_source(cr, p);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        setColour(cr, palette::kAmber);
        cairo_rectangle(cr, w / 2.0 - 0.5, 2, 1, h - 4);
        cairo_fill(cr);
        return true;
    }
    case 9131:
        setColour(cr, rgb(28, 29, 32));
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        recessedWindow(cr, 1, h / 2.0 - 2, w - 2, 4);
        return true;
    case 9140:
    case 9141:
    case 9142:
    case 9143:
    case 9144:
        // Ids 9140 to 9144 pick entries 0 to 4 of the colour table; its length and order depend on
        // that.
        cordToggle(cr, w, h, second, kCordColours[s.id - 9140]);
        return true;
    case 9145:
        buttonFace(cr, 0, 0, w, h, second, "ALL", palette::kLabel);
        return true;
    case 9147: {
        buttonFace(cr, 0, 0, w, h, second, "", palette::kLabel);
        // A cord bending around the pointer.
        setColour(cr, second ? palette::kAmber : palette::kLabel);
        cairo_set_line_width(cr, 1.5);
        // Two mirrored curves hang from 3, 6 and 17, 6 and meet at 10, 15. The coordinates are
        // fixed pixels and do not follow w and h.
        cairo_move_to(cr, 3, 6);
        cairo_curve_to(cr, 8, 6, 7, 15, 10, 15);
        cairo_curve_to(cr, 13, 15, 12, 6, 17, 6);
        cairo_stroke(cr);
        cairo_arc(cr, 10, 9, 1.6, 0, 2 * kPi);
        cairo_fill(cr);
        return true;
    }
    case 9200:
    case 9201:
    case 9202:
    case 9203: {
        static const char* const kPairs[] = {"FBANK", "DELAY", "CHORUS", "PHASER"};
        // Lit: amber text over a glowing bar along the bottom edge.
        buttonFace(cr, 0, 0, w, h, false, "", palette::kLabel);
        // The bar is drawn dark when unlit, so its place stays visible in both states.
        setColour(cr, second ? palette::kAmber : rgb(14, 14, 16));
        cairo_rectangle(cr, 4, h - 5, w - 8, 2);
        cairo_fill(cr);
        label(cr, kPairs[s.id - 9200], w / 2.0, h / 2.0 - 1.5, 8.5,
              second ? palette::kAmber : palette::kLabel, Align::Centre, Weight::Regular, w - 4);
        return true;
    }
    case 9300:
        lamp(cr, w / 2.0, h / 2.0, 5.5, second, rgb(255, 96, 48));
        return true;
    case 9301:
        buttonFace(cr, 0, 0, w, h, false, "", palette::kLabel);
        setColour(cr, rgb(0, 0, 0), 0.6);
        cairo_rectangle(cr, 2, h / 2.0 - 0.5, w - 4, 1);
        cairo_fill(cr);
        // A two-way button with three frames: 0 is at rest, 1 darkens the upper half and 2 the
        // lower half. The matching arrow below turns amber.
        if (frame > 0) {
            setColour(cr, rgb(0, 0, 0), 0.45);
            cairo_rectangle(cr, 1, frame == 1 ? 1 : h / 2.0, w - 2, h / 2.0 - 1);
            cairo_fill(cr);
        }
        arrowGlyph(cr, w / 2.0, h * 0.27, 3.5, true,
                   frame == 1 ? palette::kAmber : palette::kLabel);
        arrowGlyph(cr, w / 2.0, h * 0.73, 3.5, false,
                   frame == 2 ? palette::kAmber : palette::kLabel);
        return true;
    default:
        return false;
    }
}

} // namespace

Rgb keyedUnder(int id) {
    // These two ids are the white keys drawn with a keyed notch. Their edges meet the dark
    // keyboard background, the same colour whiteKey uses for a filled notch; other pictures sit on
    // the panel.
    if (id == 7000 || id == 7005) return rgb(18, 18, 20);
    return palette::kPanel;
}

bool drawControl(cairo_t* cr, const BitmapSpec& s, int frame) {
    const int w = s.frameWidth, h = s.frameHeight;
    // Knobs are tried first, then the cases below, and ids left over go to drawToolbarPart. The
    // picture is drawn at the origin without clearing the surface first, so unpainted areas keep
    // what was there.
    if (drawKnob(cr, s, frame)) return true;
    const Rgb red = rgb(255, 70, 40), amber = palette::kAmber, blue = rgb(90, 170, 255);
    switch (s.id) {
    case 6000:
        drawWheel(cr, w, h, frame, s.frames);
        return true;
    case 6103:
        drawVowel(cr, w, h, frame);
        return true;
    case 3001: {
        // Fader cap: a ridged block with a line across its middle.
        setColour(cr, rgb(8, 8, 10), 0.85);
        // The shadow reaches half a pixel beyond the cap on the sides and one pixel below it.
        roundedRect(cr, 0.5, 1, w - 1, h - 1.5, 2);
        cairo_fill(cr);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.78, 0.79, 0.8);
        cairo_pattern_add_color_stop_rgb(p, 0.5, 0.5, 0.51, 0.53);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.3, 0.31, 0.33);
        cairo_set_source(cr, p);
        roundedRect(cr, 1, 0.5, w - 2, h - 2, 2);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        setColour(cr, rgb(252, 252, 250));
        // Flooring starts the line on a whole pixel row for odd heights too: h = 21 gives row 9.
        cairo_rectangle(cr, 2, std::floor(h / 2.0) - 1, w - 4, 1.5);
        cairo_fill(cr);
        return true;
    }
    case 4000:
        drawLampButton(cr, w, h, frame == 1, "VCA 1", amber);
        return true;
    case 4001:
        drawLampButton(cr, w, h, frame == 1, "VCA 2", amber);
        return true;
    case 4002:
        drawLampButton(cr, w, h, frame == 1, "SYNC", red);
        return true;
    case 4003:
    case 4004:
        // Frames 0, 1 and 2 are the three positions from left to right.
        drawSlide(cr, w, h, 3, frame);
        return true;
    case 4005:
        drawToggle(cr, w, h, false, 2, frame);
        return true;
    case 4006:
        // Position 0 of a vertical toggle is the top, so the frame is reversed: frame 0 shows the
        // bat down and frame 1 shows it up.
        drawToggle(cr, w, h, true, 2, 1 - frame);
        return true;
    case 4008:
        drawToggle(cr, w, h, false, 2, frame);
        return true;
    case 4013:
        drawToggle(cr, w, h, false, 2, frame);
        return true;
    case 4017:
        drawToggle(cr, w, h, true, 2, 1 - frame);
        return true;
    case 4007: {
        static const char* const kMarks[] = {"1", "2", "3"};
        // Three strings for three positions, as the selector requires when it is given marks.
        drawRotarySelector(cr, w, h, 3, frame, kMarks);
        return true;
    }
    case 4018:
    case 4019:
        drawRotarySelector(cr, w, h, 3, frame, nullptr);
        return true;
    case 4011:
        drawPushButton(cr, w, h, frame == 1, red);
        return true;
    case 4012:
        drawPushButton(cr, w, h, frame == 1, amber);
        return true;
    // These styles draw reversed: frame 0 shows the switched-on state.
    case 4014:
        drawSmallLampButton(cr, w, h, frame == 0, red);
        return true;
    case 4015:
        drawSmallLampButton(cr, w, h, frame == 0, blue);
        return true;
    case 4016:
        drawSmallLampButton(cr, w, h, frame == 0, amber);
        return true;
    case 4020:
    case 4021:
    case 4023:
        // Just the empty window, the same for any frame.
        recessedWindow(cr, 0, 0, w, h);
        return true;
    case 5000:
        lamp(cr, w / 2.0, h / 2.0, 4.5, frame == 1, amber);
        return true;
    case 5001:
        lamp(cr, w / 2.0, h / 2.0, 4.2, frame == 1, red);
        return true;
    case 7000:
        // Ids 7000 and 7001 are the same key shape; the first leaves its notch transparent and the
        // second fills it dark.
        whiteKey(cr, w, h, 0, 14, true, frame);
        return true;
    case 7001:
        whiteKey(cr, w, h, 0, 14, false, frame);
        return true;
    case 7002:
        whiteKey(cr, w, h, 0, 0, false, frame);
        return true;
    case 7005:
        whiteKey(cr, w, h, 0, 15, true, frame);
        return true;
    case 7003:
    case 7004:
    case 7006:
    case 7007:
    case 7008:
        // These ids share one picture: the part of a white key from kLowerTop down, with no notch.
        whiteKey(cr, w, h, kLowerTop, 0, false, frame);
        return true;
    case 7009:
        blackKey(cr, w, h, frame == 1);
        return true;
    case 7010:
        keyboardAtRest(cr);
        return true;
    case 8000:
        padField(cr);
        return true;
    case 8001:
        padHandle(cr, frame);
        return true;
    case 8002:
        padShaft(cr);
        return true;
    case 9000:
        drawJack(cr, w, 8.2, 0, 0, false, false, amber);
        return true;
    case 9001:
        drawJack(cr, w, 8.6, 0, 0, true, frame == 1, amber);
        return true;
    case 9002:
        // The one jack with an amount ring. Its nut is smaller than the others' to make room, and
        // the frame picks the ring's length instead of a lamp state.
        drawJack(cr, w, 6.6, s.frames, frame, false, false, amber);
        return true;
    case 9003:
        drawJack(cr, w, 8.6, 0, 0, true, frame == 1, rgb(255, 120, 40));
        return true;
    default:
        return drawToolbarPart(cr, s, frame);
    }
}

} // namespace tw::artwork
