#include "resources/artwork/artwork.h"

#include <algorithm>
#include <cmath>

namespace tw::artwork {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A patch cord hanging between two points, sagging under its weight, with a light edge.
void cord(cairo_t* cr, double x0, double y0, double x1, double y1, double sag, double width,
          Rgb colour) {
    const double mx = (x0 + x1) / 2;
    for (int pass = 0; pass < 2; ++pass) {
        cairo_move_to(cr, x0, y0);
        cairo_curve_to(cr, mx - (x1 - x0) * 0.2, y0 + sag, mx + (x1 - x0) * 0.2, y1 + sag, x1, y1);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, pass == 0 ? width : width * 0.35);
        if (pass == 0)
            setColour(cr, mix(colour, rgb(0, 0, 0), 0.25));
        else
            setColour(cr, mix(colour, rgb(255, 255, 255), 0.45), 0.8);
        cairo_stroke(cr);
    }
}

// A jack socket: its coloured ring and the dark hole a plug sits in.
void socket(cairo_t* cr, double cx, double cy, double r, SignalKind kind) {
    jackRing(cr, cx - r, cy - r, 2 * r, kind);
    setColour(cr, rgb(8, 8, 9));
    cairo_arc(cr, cx, cy, r * 0.55, 0, 2 * kPi);
    cairo_fill(cr);
}

} // namespace

cairo_surface_t* programIcon(int size) {
    const double s = size;
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    // The panel with its grain, drawn opaque apart and cut to a rounded square.
    cairo_surface_t* panel = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* p = cairo_create(panel);
    fillPanel(p, 0, 0, size, size);
    cairo_destroy(p);

    cairo_t* cr = cairo_create(icon);
    const double margin = std::max(1.0, s / 32);
    const double corner = s * 0.16;
    roundedRect(cr, margin, margin, s - 2 * margin, s - 2 * margin, corner);
    cairo_set_source_surface(cr, panel, 0, 0);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, std::max(1.0, s / 64));
    setColour(cr, palette::kFrame);
    cairo_stroke(cr);
    cairo_surface_destroy(panel);

    const bool detailed = size >= 48;
    if (size >= 64) {
        const double r = s / 36, at = margin + s * 0.085;
        screw(cr, at, at, r, 0.5);
        screw(cr, s - at, at, r, 2.1);
        screw(cr, at, s - at, r, 1.2);
        screw(cr, s - at, s - at, r, 2.7);
    }
    // The knob: large, pointing two thirds up its arc, its amber value arc the brightest mark.
    const double knobY = detailed ? s * 0.42 : s * 0.5;
    const double knobR = detailed ? s * 0.3 : s * 0.42;
    knob(cr, {s / 2, knobY, knobR, 0.5233333, 5.7566667, 64}, 44);
    if (detailed) {
        // Two jacks under it joined by a cord, as on the instrument's panels.
        const double jr = s * 0.07, jy = s * 0.82;
        socket(cr, s * 0.22, jy, jr, SignalKind::Audio);
        socket(cr, s * 0.78, jy, jr, SignalKind::Modulation);
        cord(cr, s * 0.22, jy, s * 0.78, jy, s * 0.1, std::max(2.0, s * 0.045),
             kindColour(SignalKind::Audio));
    }
    cairo_destroy(cr);
    return icon;
}

} // namespace tw::artwork
