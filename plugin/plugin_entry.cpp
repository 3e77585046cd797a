// The plug-in library's entry points. Built twice: with TW_EFFECT_BUILD set to 1 for the
// effect build, to 0 for the instrument build.
#include "editor/weaver_plugin.h"
#include "platform/vst/vst_entry.h"
#include "plugin/weaver.h"

#ifndef TW_EFFECT_BUILD
#error "TW_EFFECT_BUILD must be 0 (instrument) or 1 (effect)"
#endif

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return tw::plugin::createWeaver(audioMaster,
                                    TW_EFFECT_BUILD ? tw::plugin::kEffectIdentity
                                                    : tw::plugin::kInstrumentIdentity,
                                    &tw::editor::createTarnEditor);
}

TW_VST_PLUGIN_ENTRY_POINTS();
