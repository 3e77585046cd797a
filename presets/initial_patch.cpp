// The patch file of the initial store's preset. The default program's text patch comes from
// the plug-in core's patch writer; until the install tool links it, the preset starts with an
// empty patch file, which the plug-in reads as the default program.
#include "platform/fs/fs.h"
#include "presets/initial_store.h"

namespace presets {

bool writeInitialPatch(const std::string& path) {
    return platform::fs::writeFileAtomic(path, "");
}

} // namespace presets
