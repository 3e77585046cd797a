// Editor base of a plug-in: the operations the dispatcher forwards (rectangle, open, close,
// idle, keys, wheel, knob mode). The host's window handle is kept while open.
// Thread: UI (the host's editor thread), unless a function says otherwise.
#pragma once

#include "platform/vst/aeffect.h"

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual AudioEffect* getEffect() { return effect; }
    // Points *rect at the editor's rectangle; false (and *rect null) when there is none.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    // ptr is the host's parent window (an X11 window id on Linux).
    virtual bool open(void* ptr) {
        systemWindow = ptr;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode& keyCode) {
        (void)keyCode;
        return false;
    }
    virtual bool onKeyUp(VstKeyCode& keyCode) {
        (void)keyCode;
        return false;
    }
    virtual bool onWheel(float distance) {
        (void)distance;
        return false;
    }
    // VstKnobMode value.
    virtual bool setKnobMode(VstInt32 val) {
        (void)val;
        return false;
    }

protected:
    AudioEffect* effect = nullptr;
    void* systemWindow = nullptr;
};
