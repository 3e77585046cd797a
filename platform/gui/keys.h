// The X11 keyboard as VST key records: a keysym (with the X11 modifier state of the event)
// becomes a VstKeyCode, with the VST virtual key for the special keys and the character for
// printable Latin-1 keys.
// Thread: any.
#pragma once

#include "platform/vst/aeffect.h"

#include <cstdint>

namespace tw::gui {

// False (key untouched) for keys that have no VST meaning, such as a modifier alone.
bool vstKeyFromKeysym(std::uint32_t keysym, unsigned int x11State, VstKeyCode& key);

} // namespace tw::gui
