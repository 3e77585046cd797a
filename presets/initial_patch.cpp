// The patch file of the initial store's preset: the default program, written by the plug-in
// core's patch writer with the initial store's names in its header.
#include "plugin/default_patch.h"
#include "presets/directory_store.h"
#include "presets/initial_store.h"

namespace presets {

bool writeInitialPatch(const std::string& path) {
    return tw::plugin::writeDefaultPatch(
        path, {kDefaultBankName, kDefaultSubBankName, kDefaultPresetName});
}

} // namespace presets
