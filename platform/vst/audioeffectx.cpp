/*
 * Routes the host's version 2 opcodes to the plug-in's virtuals and carries the plug-in's own
 * requests back to the host. Inbound calls enter dispatcher, which passes texts through a local
 * buffer and turns bool answers into 1 or 0; an opcode without a case here goes on to
 * AudioEffect::dispatcher. Outbound calls are thin wrappers over callHost, so without a host they
 * see 0 and answer false, null, 0 or the value already stored. Both directions share the inherited
 * record, editor, sample rate and block size.
 */
#include "platform/vst/audioeffectx.h"

#include "platform/vst/aeffeditor.h"
#include "platform/vst/vst_text.h"

AudioEffectX::AudioEffectX(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : AudioEffect(master, programs, params) {}

VstPlugCategory AudioEffectX::getPlugCategory() {
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

bool AudioEffectX::getHostVendorString(char* text) {
    if (text == nullptr) return false;
    char answer[platform::vst::kTextBufferBytes] = {};
    const bool answered = callHost(audioMasterGetVendorString, 0, 0, answer) != 0;
    // Ends the text at 255 characters even when the host filled the buffer to its last byte.
    answer[sizeof answer - 1] = '\0';
    platform::vst::copyText(text, platform::vst::kVendorTextBytes, answer);
    return answered;
}

// Takes the same path as getHostVendorString, but the cut is at kProductTextBytes, which text must
// be able to hold.
bool AudioEffectX::getHostProductString(char* text) {
    if (text == nullptr) return false;
    char answer[platform::vst::kTextBufferBytes] = {};
    const bool answered = callHost(audioMasterGetProductString, 0, 0, answer) != 0;
    answer[sizeof answer - 1] = '\0';
    platform::vst::copyText(text, platform::vst::kProductTextBytes, answer);
    return answered;
}

VstInt32 AudioEffectX::getHostVendorVersion() {
    return static_cast<VstInt32>(callHost(audioMasterGetVendorVersion));
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

// The host answers the record's address as an integer. 0, which is also the answer without a host,
// becomes null, so callers must test the result before reading it.
VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

VstInt32 AudioEffectX::canHostDo(char* text) {
    if (text == nullptr) return 0;
    return static_cast<VstInt32>(callHost(audioMasterCanDo, 0, 0, text));
}

bool AudioEffectX::ioChanged() {
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::updateDisplay() {
    return callHost(audioMasterUpdateDisplay) != 0;
}

float AudioEffectX::updateSampleRate() {
    const VstIntPtr rate = callHost(audioMasterGetSampleRate);
    // 0 or a negative answer leaves the earlier rate in place. The field is written directly, so
    // an override of setSampleRate is not called for this change.
    if (rate > 0) sampleRate = static_cast<float>(rate);
    return sampleRate;
}

VstInt32 AudioEffectX::updateBlockSize() {
    const VstIntPtr size = callHost(audioMasterGetBlockSize);
    // The upper bound is the largest VstInt32. Where VstIntPtr has 64 bits, a bigger answer is
    // ignored instead of narrowed: 0x100000200 would otherwise be stored as 512.
    if (size > 0 && size <= 0x7fffffff) blockSize = static_cast<VstInt32>(size);
    return blockSize;
}

VstInt32 AudioEffectX::getInputLatency() {
    return static_cast<VstInt32>(callHost(audioMasterGetInputLatency));
}

VstInt32 AudioEffectX::getOutputLatency() {
    return static_cast<VstInt32>(callHost(audioMasterGetOutputLatency));
}

VstInt32 AudioEffectX::getCurrentProcessLevel() {
    return static_cast<VstInt32>(callHost(audioMasterGetCurrentProcessLevel));
}

VstInt32 AudioEffectX::getAutomationState() {
    return static_cast<VstInt32>(callHost(audioMasterGetAutomationState));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    return callHost(audioMasterProcessEvents, 0, 0, events) != 0;
}

void AudioEffectX::wantEvents(VstInt32 filter) {
    callHost(audioMasterWantMidi, 0, filter);
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    using platform::vst::copyText;
    using platform::vst::kTextBufferBytes;
    // Zeroed on each call, so a virtual that writes nothing leaves an empty text rather than stray
    // stack bytes for the host.
    char text[kTextBufferBytes] = {};
    auto* hostText = static_cast<char*>(ptr);

    // An identity text into our buffer, then cut to the host's buffer.
    auto answerText = [&](bool answered, std::size_t hostBytes) -> VstIntPtr {
        // The virtual has already filled the buffer here, because the call's arguments are
        // evaluated before this body runs. An override that wrote all 256 bytes is ended at 255
        // characters. The copy is made even when answered is false, so the host's buffer is
        // terminated in either case.
        text[kTextBufferBytes - 1] = '\0';
        copyText(hostText, hostBytes, text);
        return answered ? 1 : 0;
    };

    switch (opcode) {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        if (hostText == nullptr) return 0;
        // The override works on a private copy: text beyond 255 characters is cut, and whatever it
        // writes there does not reach the host's string.
        copyText(text, kTextBufferBytes, hostText);
        return string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
        if (hostText == nullptr) return 0;
        // The opcode carries the program in index and the category in value, while the virtual
        // takes the category first.
        return answerText(getProgramNameIndexed(static_cast<VstInt32>(value), index, text),
                          platform::vst::kProgramNameBytes);
    case effGetInputProperties:
        if (ptr == nullptr) return 0;
        return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        if (ptr == nullptr) return 0;
        return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBlockSizeAndSampleRate:
        setBlockSizeAndSampleRate(static_cast<VstInt32>(value), opt);
        return 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        if (hostText == nullptr) return 0;
        return answerText(getEffectName(text), platform::vst::kEffectNameBytes);
    case effGetVendorString:
        if (hostText == nullptr) return 0;
        return answerText(getVendorString(text), platform::vst::kVendorTextBytes);
    case effGetProductString:
        if (hostText == nullptr) return 0;
        return answerText(getProductString(text), platform::vst::kProductTextBytes);
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        // The mouse wheel reaches the editor as this vendor code pair, distance in opt.
        if (editor != nullptr && index == vstFourCC('s', 't', 'C', 'A') &&
            value == vstFourCC('W', 'h', 'e', 'e')) {
            // With an editor present, a wheel message ends here even if onWheel declines it;
            // vendorSpecific receives the pair only when there is no editor.
            return editor->onWheel(opt) ? 1 : 0;
        }
        // ptr is passed on exactly as the host sent it, null included, so an override must test it
        // itself.
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        if (hostText == nullptr) return 0;
        copyText(text, kTextBufferBytes, hostText);
        return canDo(text);
    case effGetTailSize:
        return getGetTailSize();
    case effGetParameterProperties:
        if (ptr == nullptr) return 0;
        return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
        if (editor == nullptr) return 0;
        // The modifier bits arrive as a float: anything but 0..255 (NaN included) is no key.
        if (!(opt >= 0.0f && opt <= 255.0f) || value < 0 || value > 255) return 0;
        // The range test above has to come first, since converting a float outside the range of
        // unsigned char is undefined. A fraction is dropped: 4.7 becomes 4.
        VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
        const bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        return used ? 1 : 0;
    }
    case effSetEditKnobMode:
        // The null test short-circuits, so without an editor the answer is 0.
        return editor != nullptr && editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
    case effGetMidiProgramName:
        if (ptr == nullptr) return 0;
        return getMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
    case effGetCurrentMidiProgram:
        return getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
    case effGetMidiProgramCategory:
        if (ptr == nullptr) return 0;
        return getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr));
    case effHasMidiProgramsChanged:
        return hasMidiProgramsChanged(index) ? 1 : 0;
    case effGetMidiKeyName:
        if (ptr == nullptr) return 0;
        return getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)) ? 1 : 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetProcessPrecision:
        return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // The base dispatcher deletes this object on effClose, so no member may be touched after
        // this call returns.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}
