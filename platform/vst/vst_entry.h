// The plug-in library's entry points. A plug-in library defines createEffectInstance (see
// audioeffect.h) and writes TW_VST_PLUGIN_ENTRY_POINTS() once at namespace scope in one of its
// sources; that defines the two exports hosts look for, VSTPluginMain and main, both with C
// linkage and default visibility (everything else in the library stays hidden). `main` cannot
// be defined as an ordinary function, so a C++ function carries it as its assembler name.
// Thread: the host's UI thread.
#pragma once

#include "platform/vst/audioeffect.h"

namespace platform::vst {

// The body of both exports: null when there is no host callback, when the host answers 0 to
// audioMasterVersion (asked with no effect record), or when the factory answers null or
// throws; else the new object's effect record.
AEffect* pluginMain(audioMasterCallback host, AudioEffect* (*factory)(audioMasterCallback));

} // namespace platform::vst

#define TW_VST_PLUGIN_ENTRY_POINTS()                                                               \
    extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(                      \
        audioMasterCallback host) {                                                                \
        return ::platform::vst::pluginMain(host, &createEffectInstance);                           \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) AEffect* twVstLegacyMain(                    \
        audioMasterCallback host) __asm__("main");                                                 \
    extern "C" AEffect* twVstLegacyMain(audioMasterCallback host) {                                \
        return ::platform::vst::pluginMain(host, &createEffectInstance);                           \
    }                                                                                              \
    static_assert(true, "")
