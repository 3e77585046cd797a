// Keys as the plug-in's editor takes them: a Qt key becomes the Windows virtual key the editor
// protocol counts in, and that one the VST virtual key (0 when it has none). Thread: any (pure).
#pragma once

#include <Qt>

namespace standalone::app {

// The Windows virtual key of a Qt key; 0 when it has none. `keypad`: the key is on the
// numeric pad.
int windowsVirtualKey(int qtKey, bool keypad);
// The VST 2.4 virtual key of a Windows virtual key; 0 when it has none.
int vstVirtualKey(int windowsKey);
// The editor's modifier bits: 1 shift, 2 alternate, 8 control.
int vstModifiers(Qt::KeyboardModifiers modifiers);

} // namespace standalone::app
