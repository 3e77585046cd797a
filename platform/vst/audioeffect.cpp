/*
 * Connects the C function pointers of an AEffect record to a C++ plug-in object. The constructor
 * fills the record with the file-local entry functions and the object's own address; each entry
 * turns the record back into the object through fromAeffect and calls the matching method, or does
 * nothing when the record is not recognised. Calls in the other direction, to the host, go through
 * callHost. The object deletes itself on effClose, so the record must not be used after that call.
 */
#include "platform/vst/audioeffect.h"

#include "platform/vst/aeffeditor.h"
#include "platform/vst/denormal_guard.h"
#include "platform/vst/vst_text.h"

#include <cstring>

namespace {

VstIntPtr dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                        float opt) {
    AudioEffect* self = AudioEffect::fromAeffect(e);
    if (self == nullptr) return 0;
    // Nothing may unwind into the host.
    try {
        return self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        // The host sees the same answer as for an opcode that is not handled.
        return 0;
    }
}

void processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioEffect* self = AudioEffect::fromAeffect(e);
    if (self == nullptr) return;
    // A named local, so it lasts until the processing call below has returned; an unnamed
    // temporary would end before the call.
    platform::ScopedDenormalGuard guard;
    self->process(inputs, outputs, sampleFrames);
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioEffect* self = AudioEffect::fromAeffect(e);
    if (self == nullptr) return;
    platform::ScopedDenormalGuard guard;
    self->processReplacing(inputs, outputs, sampleFrames);
}

void processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs,
                                 VstInt32 sampleFrames) {
    AudioEffect* self = AudioEffect::fromAeffect(e);
    if (self == nullptr) return;
    platform::ScopedDenormalGuard guard;
    self->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void setParameterEntry(AEffect* e, VstInt32 index, float value) {
    AudioEffect* self = AudioEffect::fromAeffect(e);
    if (self == nullptr) return;
    try {
        self->setParameter(index, value);
    } catch (...) {
    }
}

float getParameterEntry(AEffect* e, VstInt32 index) {
    AudioEffect* self = AudioEffect::fromAeffect(e);
    if (self == nullptr) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

} // namespace

AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster(master), numPrograms(programs), numParams(params) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = &dispatchEntry;
    cEffect.process = &processEntry;
    cEffect.setParameter = &setParameterEntry;
    cEffect.getParameter = &getParameterEntry;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the same type fromAeffect casts back to; a void pointer
    // made from another class in the hierarchy could come back with the wrong address.
    cEffect.object = this;
    cEffect.user = nullptr;
    cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = &processReplacingEntry;
    cEffect.processDoubleReplacing = &processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() {
    // Runs after the derived plug-in's destructor, so an editor's destructor must not use derived
    // members of the plug-in. The editor has to come from new.
    delete editor;
    editor = nullptr;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* effect) noexcept {
    // The dispatcher address shows that the record was set up by the constructor here; the magic
    // number alone would also match another plug-in's record, whose object is of an unrelated
    // type.
    if (effect == nullptr || effect->magic != kEffectMagic ||
        effect->dispatcher != &dispatchEntry) {
        return nullptr;
    }
    return static_cast<AudioEffect*>(effect->object);
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    // Passing null clears the flag again, so it follows whether an editor is set.
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    return audioMaster != nullptr ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // The new value is in place before the host hears of it, so a host that reads the parameter
    // back during the callback gets the new one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

VstInt32 AudioEffect::getMasterVersion() {
    const auto version = static_cast<VstInt32>(callHost(audioMasterVersion));
    // An answer of 0, which callHost also gives without a callback, counts as version 1.
    return version != 0 ? version : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId() {
    return static_cast<VstInt32>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle() {
    callHost(audioMasterIdle);
}

bool AudioEffect::beginEdit(VstInt32 index) {
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffect::endEdit(VstInt32 index) {
    return callHost(audioMasterEndEdit, index) != 0;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    using platform::vst::copyText;
    using platform::vst::kTextBufferBytes;
    // Zeroed so that a getter that writes nothing yields an empty string.
    char text[kTextBufferBytes] = {};
    auto* hostText = static_cast<char*>(ptr);

    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // No member may be touched from here on; the constant goes back through dispatchEntry,
        // which does not use the object again.
        delete this;
        return 1;
    case effSetProgram:
        // The range is checked before narrowing: 4294967296 would become program 0 if it were cast
        // first. With 4 programs, 0 to 3 pass.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (hostText == nullptr) return 0;
        copyText(text, platform::vst::kProgramNameInBytes, hostText);
        setProgramName(text);
        return 0;
    case effGetProgramName:
        if (hostText == nullptr) return 0;
        getProgramName(text);
        // Ends the text even if the getter filled the whole buffer; the copy to the host then has
        // its own, separate size limit.
        text[kTextBufferBytes - 1] = '\0';
        copyText(hostText, platform::vst::kProgramNameBytes, text);
        return 0;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        if (hostText == nullptr) return 0;
        if (opcode == effGetParamLabel)
            getParameterLabel(index, text);
        else if (opcode == effGetParamDisplay)
            getParameterDisplay(index, text);
        else
            getParameterName(index, text);
        text[kTextBufferBytes - 1] = '\0';
        copyText(hostText, platform::vst::kParamTextBytes, text);
        return 0;
    case effGetVu:
        // Scales to a whole number, dropping the fraction: 0.5 gives 16383.
        return static_cast<VstIntPtr>(getVu() * 32767.0);
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        if (editor == nullptr || ptr == nullptr) return 0;
        return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor != nullptr) editor->close();
        return 0;
    case effEditIdle:
        if (editor != nullptr) editor->idle();
        return 0;
    case effIdentify:
        return vstFourCC('N', 'v', 'E', 'f');
    case effGetChunk:
        if (ptr == nullptr) return 0;
        // The answer is the chunk's size in bytes, and its address is written through ptr. A
        // nonzero index asks for the current program alone, zero for the whole bank.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        return 0;
    }
}
