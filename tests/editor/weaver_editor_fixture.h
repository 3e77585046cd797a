// An in-process plug-in instance with its windowed editor over a throw-away install, for the
// tests that drive the editor from the plug-in's threads; a quiet host and MIDI event records.
#pragma once

#include "editor/tarn_editor.h"
#include "editor/weaver_plugin.h"
#include "tests/plugin/weaver_fixture.h"

namespace editor_test {

using weaver_test::midiEvent;

inline VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

class WeaverEditorFixture : public weaver_test::InstallFixture {
protected:
    // The instrument with its editor object, or null.
    std::unique_ptr<CWeaver> makeWithEditor() {
        AudioEffect* effect = tw::plugin::createWeaver(&quietHost, tw::plugin::kInstrumentIdentity,
                                                       &tw::editor::createTarnEditor);
        return std::unique_ptr<CWeaver>(static_cast<CWeaver*>(effect));
    }
    static TarnEditor* editorOf(CWeaver& weaver) {
        return dynamic_cast<TarnEditor*>(weaver.getEditor());
    }
};

} // namespace editor_test
