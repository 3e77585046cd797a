// The pictures of the editor's bitmap resources, one frame at a time, and the program's icon.
#pragma once

#include "resources/artwork/paint.h"
#include "resources/bitmap_catalogue.h"

#include <cairo.h>

namespace tw::artwork {

// Draws frame `frame` of a control's film strip (knob, switch, lamp, jack, key, pad, toolbar
// part) with the frame's top-left corner at the origin of `cr`. False when the id is no control.
bool drawControl(cairo_t* cr, const resources::BitmapSpec& spec, int frame);

// Draws a panel background or title (single frame) at the origin of `cr`. False when the id is
// no panel.
bool drawPanel(cairo_t* cr, const resources::BitmapSpec& spec);

// The colour a colour-keyed picture sits on, used to smooth its edges.
Rgb keyedUnder(int id);

// The standalone program's icon, size x size pixels with a transparent surround: a panel with a
// knob and, from 48 pixels up, two jacks joined by a cord. The caller destroys the surface.
cairo_surface_t* programIcon(int size);

} // namespace tw::artwork
