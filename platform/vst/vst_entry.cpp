/*
 * Checks that a host answers before any plug-in is built, then returns the new object's effect
 * record; each failure becomes null.
 */
#include "platform/vst/vst_entry.h"

namespace platform::vst {

AEffect* pluginMain(audioMasterCallback host, AudioEffect* (*factory)(audioMasterCallback)) {
    if (host == nullptr || factory == nullptr) return nullptr;
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    // An exception must not leave through the C exports into the host.
    try {
        AudioEffect* effect = factory(host);
        return effect != nullptr ? effect->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

} // namespace platform::vst
