// The default program as a text patch file: what an install writes as the patch of the initial
// store's first preset, through the same writer as every saved preset. Thread: any (install
// tools; not used by the running plug-in).
#pragma once

#include "plugin/patch_text.h"

#include <string>

namespace tw::plugin {

// Writes the default program, with every cable unplugged and the given names in the header,
// to the absolute path (whole or not at all). true on success.
bool writeDefaultPatch(const std::string& path, const PatchNames& names);

} // namespace tw::plugin
