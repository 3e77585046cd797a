// Editor base of a plug-in whose window is drawn by our GUI kit. Construction registers the
// editor with its plug-in (which sets the has-editor flag and takes ownership). It keeps the
// editor rectangle, the frame that the derived editor creates on the host's window, and the
// knob mode the host asked for; parameter notices and edit gestures pass through it.
// The frame belongs to the derived editor, which creates and releases it.
// Thread: UI, unless a function says otherwise.
#pragma once

#include "platform/vst/aeffeditor.h"

class CFrame;

class AEffGUIEditor : public AEffEditor {
public:
    // effect must be an AudioEffectX (or derived) object.
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override = default;

    // Points *rect at the rectangle member; true.
    bool getRect(ERect** rect) override;
    // Keeps the host's window; true.
    bool open(void* ptr) override;
    // Stores the mode (VstKnobMode); true.
    bool setKnobMode(VstInt32 val) override;

    // A parameter changed in the plug-in. Thread: whichever thread changed it.
    virtual void setParameter(VstInt32 index, float value) { (void)index, (void)value; }
    // Forward a control's edit gesture to the plug-in's beginEdit / endEdit.
    virtual void beginEdit(VstInt32 index);
    virtual void endEdit(VstInt32 index);
    // Lets the host idle during a long UI operation (audioMasterIdle); does not re-enter.
    virtual void doIdleStuff();

    CFrame* getFrame() const { return frame; }
    VstInt32 getKnobMode() const { return knobMode; }

protected:
    ERect rect{};
    CFrame* frame = nullptr;
    VstInt32 knobMode = kCircularMode;

private:
    bool inIdleStuff = false;
};
