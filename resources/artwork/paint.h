// Drawing helpers shared by every piece of the editor's artwork: the palette, the anthracite
// panel with its grain, labels in the DejaVu face, screws, section frames, jack rings by signal
// kind, knobs, lamps and buttons. Everything draws through cairo at 1:1 pixel scale.
#pragma once

#include <cairo.h>

#include <string>

namespace tw::artwork {

struct Rgb {
    double r, g, b; // 0..1
};

constexpr Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

namespace palette {
inline constexpr Rgb kPanel = rgb(46, 48, 52);
inline constexpr Rgb kPanelDark = rgb(30, 31, 34);
inline constexpr Rgb kRecess = rgb(16, 17, 19);
inline constexpr Rgb kFrame = rgb(98, 101, 108);
inline constexpr Rgb kLabel = rgb(196, 199, 204);
inline constexpr Rgb kTitle = rgb(226, 228, 232);
inline constexpr Rgb kAmber = rgb(244, 166, 42);
inline constexpr Rgb kTrack = rgb(22, 23, 25);
} // namespace palette

// Signal kinds of the jacks; each has its colour, the outputs' matching the cord colour kinds.
enum class SignalKind { Audio, Filter, ControlVoltage, Mixer, Keyboard, Modulation, Gate };
Rgb kindColour(SignalKind kind);

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0);
Rgb mix(Rgb a, Rgb b, double t);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Fills the rectangle with the panel colour and the grain that runs down it. The grain depends on
// the absolute position (ox, oy) so that pieces drawn apart match where they meet.
void fillPanel(cairo_t* cr, int x, int y, int w, int h, int ox = 0, int oy = 0,
               Rgb base = palette::kPanel);
// Adds the vertical grain to the pixels of an image surface (after drawing, before labels).
void addGrain(cairo_surface_t* surface, int x, int y, int w, int h, int ox, int oy,
              double strength = 1.0);

enum class Align { Left, Centre, Right };
enum class Weight { Regular, Bold };
// Draws text with its baseline placed so the capitals sit centred on cy. When maxWidth is above 0
// and the text is wider, it is narrowed, then made smaller, until it fits.
void label(cairo_t* cr, const std::string& text, double x, double cy, double size, Rgb colour,
           Align align = Align::Centre, Weight weight = Weight::Regular, double maxWidth = 0);
double textWidth(cairo_t* cr, const std::string& text, double size, Weight weight);

// Decoration of the panels.
void screw(cairo_t* cr, double cx, double cy, double r, double slotAngle);
void sectionFrame(cairo_t* cr, double x, double y, double w, double h, const std::string& title);
void jackRing(cairo_t* cr, double x, double y, double size, SignalKind kind);
void recessedWindow(cairo_t* cr, double x, double y, double w, double h);

// A knob picture: brushed metal cap with a pointer; a value arc for continuous knobs (more than
// eight frames) or a tick per position for stepped ones. Angles run clockwise from straight down.
struct KnobShape {
    double cx, cy; // pivot
    double radius; // outer radius of the arc or ticks
    double startAngle, endAngle;
    int frames;
};
void knob(cairo_t* cr, const KnobShape& shape, int frame);

// A round lamp lens, dark grey when off, a soft radial glow when lit.
void lamp(cairo_t* cr, double cx, double cy, double r, bool lit, Rgb glow);

// A raised toolbar or panel button face with an optional text.
void buttonFace(cairo_t* cr, double x, double y, double w, double h, bool pressed,
                const std::string& text, Rgb textColour);

// Turns a picture drawn on a transparent ARGB surface into the colour-keyed form: pixels mostly
// covered become opaque, blended over `under`; the others become pure green (0, 255, 0).
void flattenKeyed(cairo_surface_t* surface, Rgb under);

} // namespace tw::artwork
