// Plug-in base class: owns the effect record handed to the host, turns the host's dispatcher
// opcodes into virtual calls, and wraps the host callbacks a plug-in makes. A plug-in derives
// from AudioEffectX (audioeffectx.h), which adds the 2.x opcodes.
//
// Threads, as hosts call them: processReplacing, processDoubleReplacing, process (noexcept,
// real-time) and, usually, effProcessEvents on the audio thread; setParameter / getParameter on any
// thread; every other dispatcher call on the host's UI thread. The base class takes no lock and
// allocates nothing on any of these paths. The processing entries of the record run the plug-in
// with flush-to-zero and denormals-are-zero set, restored on return. No exception reaches the host:
// the dispatcher answers 0 and getParameter 0 when a virtual throws.
//
// Texts: a text virtual (getProgramName, getParameterLabel/Display/Name, and the identity
// texts of AudioEffectX) writes into a zeroed buffer of platform::vst::kTextBufferBytes; the
// dispatcher copies it to the host cut to the host's buffer size (vst_text.h). Texts coming
// from the host (program name, canDo, string2parameter) reach the virtuals copied and
// terminated: a program name at most kVstMaxProgNameLen characters, other texts at most
// kTextBufferBytes - 1.
#pragma once

#include "platform/vst/aeffect.h"

class AEffEditor;

class AudioEffect {
public:
    // audioMaster may be null (then every host callback answers 0). The record starts with
    // 1 input, 2 outputs, no flags, unique id 'NoEf', version 1.
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the editor object.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Host opcode -> virtual call. effClose calls close() and then deletes this object.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    virtual void open() {}
    virtual void close() {}
    // effMainsChanged with value 0.
    virtual void suspend() {}
    // effMainsChanged with a non-zero value.
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }

    // Thread: audio. Overwrites the outputs.
    virtual void processReplacing(float** inputs, float** outputs,
                                  VstInt32 sampleFrames) noexcept = 0;
    // Thread: audio.
    virtual void processDoubleReplacing(double** inputs, double** outputs,
                                        VstInt32 sampleFrames) noexcept {
        (void)inputs, (void)outputs, (void)sampleFrames;
    }

    // Thread: any.
    virtual void setParameter(VstInt32 index, float value) { (void)index, (void)value; }
    // Thread: any.
    virtual float getParameter(VstInt32 index) {
        (void)index;
        return 0.0f;
    }
    // setParameter, then tells the host (audioMasterAutomate, index, opt = value).
    virtual void setParameterAutomated(VstInt32 index, float value);

    virtual VstInt32 getProgram() { return curProgram; }
    // Reached only with 0 <= program < numPrograms.
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* name) { (void)name; }
    virtual void getProgramName(char* name) { name[0] = '\0'; }
    virtual void getParameterLabel(VstInt32 index, char* label) {
        (void)index;
        label[0] = '\0';
    }
    virtual void getParameterDisplay(VstInt32 index, char* text) {
        (void)index;
        text[0] = '\0';
    }
    virtual void getParameterName(VstInt32 index, char* text) {
        (void)index;
        text[0] = '\0';
    }
    // Points *data at the chunk and answers its size in bytes; the data stays valid until the
    // next chunk call. isPreset: the host asks for the current program only.
    virtual VstInt32 getChunk(void** data, bool isPreset = false) {
        (void)data, (void)isPreset;
        return 0;
    }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) {
        (void)data, (void)byteSize, (void)isPreset;
        return 0;
    }

    // Deprecated accumulating processing, reached through the record's process slot: adds
    // the block to what the outputs hold. The default adds nothing. Thread: audio.
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames) noexcept {
        (void)inputs, (void)outputs, (void)sampleFrames;
    }
    // Deprecated level meter, 0..1; effGetVu answers it times 32767, truncated.
    virtual float getVu() { return 0.0f; }

    // Host callbacks.
    // audioMasterVersion; 1 when the host answers 0 or there is no host.
    virtual VstInt32 getMasterVersion();
    // audioMasterCurrentId: the unique id of the plug-in being loaded (shell hosts).
    virtual VstInt32 getCurrentUniqueId();
    // audioMasterIdle.
    virtual void masterIdle();
    // audioMasterBeginEdit / audioMasterEndEdit with the parameter index; true when the
    // host answered non-zero.
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);

    // Record set-up, normally from the constructor of the plug-in.
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }

    // Registers the editor object (owned from now on) and sets or clears the has-editor flag.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }
    AEffect* getAeffect() { return &cEffect; }
    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

    // The object behind an effect record made by this class; null for null or foreign records.
    static AudioEffect* fromAeffect(AEffect* effect) noexcept;

protected:
    // Calls the host with this object's record; 0 when there is no host callback.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state) {
        cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
    }

    audioMasterCallback audioMaster = nullptr;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    VstInt32 curProgram = 0;
    AEffect cEffect{};
};

// The plug-in's factory, defined once by the plug-in library; called by the entry points of
// vst_entry.h. Answers the new object or null.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
