// The 2.x plug-in base class: events, identity texts, capabilities, parameter properties,
// MIDI program names and the host callbacks of version 2. A plug-in derives from it and
// overrides what it answers; everything else keeps the defaults below, which are what hosts
// expect from a plug-in that does not answer.
// Threads: see audioeffect.h; processEvents runs on the audio thread, host-callback wrappers
// run on the thread that calls them.
#pragma once

#include "platform/vst/audioeffect.h"

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

    // The events of the coming block; valid only during the call. Thread: audio.
    virtual VstInt32 processEvents(VstEvents* events) {
        (void)events;
        return 0;
    }
    virtual bool canParameterBeAutomated(VstInt32 index) {
        (void)index;
        return true;
    }
    // text: the host's text, copied and terminated.
    virtual bool string2parameter(VstInt32 index, char* text) {
        (void)index, (void)text;
        return false;
    }
    // effGetProgramNameIndexed: index of the program (dispatcher index), category (value).
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
        (void)category, (void)index, (void)text;
        return false;
    }
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties) {
        (void)index, (void)properties;
        return false;
    }
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties) {
        (void)index, (void)properties;
        return false;
    }
    virtual bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) {
        (void)index, (void)properties;
        return false;
    }
    // kPlugCategSynth when the synthesizer flag is set, else kPlugCategUnknown.
    virtual VstPlugCategory getPlugCategory();
    virtual bool setBypass(bool onOff) {
        (void)onOff;
        return false;
    }

    // Host texts (audioMasterGetVendorString / audioMasterGetProductString): the host writes
    // into a buffer of the base class, which copies at most kVstMaxVendorStrLen (product:
    // kVstMaxProductStrLen) characters and the terminator to text, whatever the host answers
    // (some hosts write the text and answer 0); "" when the host writes nothing. text must
    // hold kVstMaxVendorStrLen + 1 bytes. Result: the host answered non-zero.
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual VstInt32 getHostVendorVersion();

    // Identity texts, written into the dispatcher's buffer (see audioeffect.h); true when
    // answered.
    virtual bool getEffectName(char* name) {
        (void)name;
        return false;
    }
    virtual bool getVendorString(char* text) {
        (void)text;
        return false;
    }
    virtual bool getProductString(char* text) {
        (void)text;
        return false;
    }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) {
        (void)lArg, (void)lArg2, (void)ptrArg, (void)floatArg;
        return 0;
    }
    // 1 can do, -1 cannot, 0 don't know. text: the host's text, copied and terminated.
    virtual VstInt32 canDo(char* text) {
        (void)text;
        return 0;
    }
    virtual VstInt32 getGetTailSize() { return 0; }
    virtual VstInt32 getVstVersion() { return 2400; }

    // audioMasterSizeWindow (index width, value height); true when the host answered
    // non-zero.
    virtual bool sizeWindow(VstInt32 width, VstInt32 height);
    // audioMasterGetTime with the filter of kVst*Valid bits; null when the host gives none.
    // The record belongs to the host and is valid during the current call. Thread: audio.
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    // audioMasterCanDo: 1, -1 or 0 as the host answers.
    virtual VstInt32 canHostDo(char* text);
    // audioMasterIOChanged after a change of counts, delay or flags.
    virtual bool ioChanged();
    // audioMasterUpdateDisplay: the host re-reads names and texts.
    virtual bool updateDisplay();
    // audioMasterGetSampleRate; a positive answer is stored. Answers the stored rate.
    virtual float updateSampleRate();
    // audioMasterGetBlockSize; a positive answer is stored. Answers the stored size.
    virtual VstInt32 updateBlockSize();
    virtual VstInt32 getInputLatency();
    virtual VstInt32 getOutputLatency();
    virtual VstInt32 getCurrentProcessLevel();
    virtual VstInt32 getAutomationState();
    // audioMasterProcessEvents: MIDI out to the host.
    virtual bool sendVstEventsToHost(VstEvents* events);
    // Deprecated: audioMasterWantMidi with value filter (1: MIDI events).
    virtual void wantEvents(VstInt32 filter = 1);

    virtual VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName* name) {
        (void)channel, (void)name;
        return 0;
    }
    virtual VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName* name) {
        (void)channel, (void)name;
        return -1;
    }
    virtual VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category) {
        (void)channel, (void)category;
        return 0;
    }
    virtual bool hasMidiProgramsChanged(VstInt32 channel) {
        (void)channel;
        return false;
    }
    virtual bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) {
        (void)channel, (void)keyName;
        return false;
    }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    // VstProcessPrecision value.
    virtual bool setProcessPrecision(VstInt32 precision) {
        (void)precision;
        return false;
    }
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    // Deprecated effSetBlockSizeAndSampleRate: goes through setBlockSize and setSampleRate,
    // so a plug-in that follows the rate sees this change like any other.
    virtual void setBlockSizeAndSampleRate(VstInt32 size, float rate) {
        setBlockSize(size);
        setSampleRate(rate);
    }

    void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
};
