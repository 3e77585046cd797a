/*
 * Keeps the host's window, the rectangle and the knob mode for an editor, and passes edit gestures
 * and idle requests on to the plug-in, if there is one.
 */
#include "platform/vst/aeffguieditor.h"

#include "platform/vst/audioeffectx.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner) {
    if (owner != nullptr) owner->setEditor(this);
}

bool AEffGUIEditor::getRect(ERect** r) {
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr) {
    systemWindow = ptr;
    return true;
}

bool AEffGUIEditor::setKnobMode(VstInt32 val) {
    knobMode = val;
    return true;
}

void AEffGUIEditor::beginEdit(VstInt32 index) {
    if (effect != nullptr) effect->beginEdit(index);
}

void AEffGUIEditor::endEdit(VstInt32 index) {
    if (effect != nullptr) effect->endEdit(index);
}

void AEffGUIEditor::doIdleStuff() {
    // The host may call back into the editor while it idles; the flag makes such a nested call
    // return at once.
    if (inIdleStuff) return;
    inIdleStuff = true;
    if (effect != nullptr) effect->masterIdle();
    inIdleStuff = false;
}
