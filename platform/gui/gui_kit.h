// Every public header of the GUI kit.
#pragma once

#include "platform/gui/bitmap.h"
#include "platform/gui/buttons.h"
#include "platform/gui/color.h"
#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"
#include "platform/gui/geometry.h"
#include "platform/gui/horizontal_slider.h"
#include "platform/gui/movie_bitmap.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/param_display.h"
#include "platform/gui/text_edit.h"
#include "platform/gui/view.h"
#include "platform/gui/view_container.h"
