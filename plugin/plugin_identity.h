// The two builds of the plug-in library differ only in this identity.
#pragma once

#include "platform/vst/aeffect.h"

namespace tw::plugin {

struct PluginIdentity {
    const char* effectName;
    VstInt32 uniqueId;
    bool synthesizer;
};

inline constexpr PluginIdentity kInstrumentIdentity{"Tarn Weave 2", vstFourCC('\0', 'T', '2', 'O'),
                                                    true};
inline constexpr PluginIdentity kEffectIdentity{"Tarn Weave 2 Efx", vstFourCC('\0', 'T', '2', 'E'),
                                                false};

inline constexpr const char* kVendorName = "Velmora";
inline constexpr const char* kProductName = "Tarn Weave";
inline constexpr VstInt32 kVendorVersion = 2200;

} // namespace tw::plugin
