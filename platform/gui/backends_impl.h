// Private: the two back ends of a frame.
#pragma once

#include "platform/gui/frame_impl.h"

#include <memory>

namespace tw::gui {

// A child window of the X11 window systemWindow; null when no display can be opened or the
// window cannot be made (the frame is then headless).
std::unique_ptr<Backend> makeX11Backend(FrameImpl& frame, void* systemWindow, const CRect& size);
std::unique_ptr<Backend> makeHeadlessBackend(FrameImpl& frame);

} // namespace tw::gui
