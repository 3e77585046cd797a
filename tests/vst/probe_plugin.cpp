// The probe plug-in: a minimal instrument built on the plug-in base classes, with the identity
// of probe_identity.h, for the interface tests and the real-host check.
#include "platform/vst/aeffguieditor.h"
#include "platform/vst/audioeffectx.h"
#include "platform/vst/vst_entry.h"
#include "platform/vst/vst_text.h"
#include "tests/vst/probe_identity.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <xmmintrin.h>

namespace {

// A small instrument whose results are fixed or easy to predict, so that whatever a host sees
// beyond them comes from the base classes. The factory first lets the host refuse, then constructs
// the plug-in, which declares its identity and attaches its editor. Host calls then arrive in the
// overrides, several of which record what they received in counters and fields. vendorSpecific()
// reads that record back, or makes the plug-in call the host and returns the outcome.
class ProbeEditor : public AEffGUIEditor {
public:
    explicit ProbeEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
        rect.right = 320;
        rect.bottom = 200;
    }
    bool onKeyDown(VstKeyCode& key) override { return key.virt == VKEY_RETURN; }
};

class ProbePlugin : public AudioEffectX {
public:
    explicit ProbePlugin(audioMasterCallback master)
        : AudioEffectX(master, probe::kPrograms, probe::kParams) {
        // The pointer is not kept here: passing this to the editor's base class is what attaches
        // it, and the expected editor flag has no other source in this constructor.
        new ProbeEditor(this);
        setNumInputs(probe::kInputs);
        setNumOutputs(probe::kOutputs);
        // This and the next three calls each contribute to kFlags, which is compared exactly, so
        // dropping one changes the record.
        canProcessReplacing();
        programsAreChunks();
        canMono();
        isSynth();
        setUniqueID(probe::kUniqueId);
        // Asked last, so that the throw happens with the base class built and the editor attached.
        // Only the base destructor runs then, not one of this class.
        if (canHostDo(const_cast<char*>(probe::kThrowInConstructor)) == 1) {
            throw std::runtime_error("probe construction failed");
        }
    }

    void resume() override { wantEvents(1); }
    void setSampleRate(float rate) override {
        // The base class stores the rate in sampleRate, which kLastSetSampleRate reads; the
        // counter shows that the override itself was reached.
        AudioEffectX::setSampleRate(rate);
        ++setSampleRateCalls;
    }

    void processReplacing(float** /*inputs*/, float** outputs, VstInt32 frames) noexcept override {
        // Read inside the call, where the floating-point mode set up around processing is still in
        // force.
        processMxcsr = _mm_getcsr();
        for (VstInt32 c = 0; c < probe::kOutputs; ++c) {
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] = probe::kRenderValue;
        }
    }
    // Adds to what is already there, so the caller must have filled the outputs.
    void process(float** /*inputs*/, float** outputs, VstInt32 frames) noexcept override {
        processMxcsr = _mm_getcsr();
        for (VstInt32 c = 0; c < probe::kOutputs; ++c) {
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[c][i] += probe::kRenderValue;
        }
    }

    float getVu() override { return 0.5f; }

    void setParameter(VstInt32 index, float value) override {
        if (index >= 0 && index < probe::kParams) params[index] = value;
    }
    float getParameter(VstInt32 index) override {
        return index >= 0 && index < probe::kParams ? params[index] : 0.0f;
    }
    // Copies the whole name, even one too long for the host, and leaves the cutting to the caller.
    // The index relies on the base class ignoring programs outside the range.
    void getProgramName(char* name) override {
        std::strcpy(name, probe::kProgramNames[curProgram]);
    }
    bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) override {
        if (index < 0 || index >= probe::kPrograms) return false;
        std::strcpy(text, probe::kProgramNames[index]);
        return true;
    }
    void getParameterLabel(VstInt32 /*index*/, char* label) override { std::strcpy(label, "dB"); }
    // std::to_chars writes no terminator, so one byte is held back for it. A value of 0.5 gives
    // "0.5000".
    void getParameterDisplay(VstInt32 index, char* text) override {
        // Locale-independent "%.4f" of the stored value.
        auto result = std::to_chars(text, text + platform::vst::kTextBufferBytes - 1,
                                    getParameter(index), std::chars_format::fixed, 4);
        *result.ptr = '\0';
    }
    void getParameterName(VstInt32 index, char* text) override {
        if (index >= 0 && index < probe::kParams) {
            std::strcpy(text, probe::kParamNames[index]);
        } else {
            // The digits go in first, after room for the 6-byte prefix, which is copied without a
            // terminator. For 999 they fill bytes 6 to 8 and the terminator goes to byte 9.
            auto result = std::to_chars(text + 6, text + 32, index);
            std::memcpy(text, "param ", 6);
            *result.ptr = '\0';
        }
    }

    VstInt32 processEvents(VstEvents* events) override {
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            if (events->events[i]->type == kVstMidiType) ++midiEventsSeen;
        }
        return 1;
    }

    bool getEffectName(char* name) override {
        std::strcpy(name, probe::kEffectName);
        return true;
    }
    bool getVendorString(char* text) override {
        std::strcpy(text, probe::kVendor);
        return true;
    }
    bool getProductString(char* text) override {
        std::strcpy(text, probe::kProduct);
        return true;
    }
    VstInt32 getVendorVersion() override { return probe::kVendorVersion; }
    // Needs a terminated text. The -1 is a definite "cannot", distinct from a 0.
    VstInt32 canDo(char* text) override {
        for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent"}) {
            if (std::strcmp(text, yes) == 0) return 1;
        }
        return -1;
    }

    VstIntPtr vendorSpecific(VstInt32 code, VstIntPtr question, void* /*ptr*/, float opt) override {
        // Codes other than the probe's own get 0, the same answer as an unknown question.
        if (code != probe::kProbeCode) return 0;
        switch (question) {
        case probe::kLastSetSampleRate:
            return static_cast<VstIntPtr>(sampleRate);
        case probe::kSetSampleRateCalls:
            return setSampleRateCalls;
        case probe::kProcessMxcsr:
            return processMxcsr;
        case probe::kMidiEventsSeen:
            return midiEventsSeen;
        case probe::kAutomateParam0:
            beginEdit(0);
            setParameterAutomated(0, opt);
            endEdit(0);
            return 1;
        case probe::kHostVendorLength: {
            // Zero-filled, so the length is 0 if nothing is written.
            char vendor[128] = {};
            getHostVendorString(vendor);
            return static_cast<VstIntPtr>(std::strlen(vendor));
        }
        case probe::kHostTempo: {
            VstTimeInfo* time =
                getTimeInfo(kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying);
            // Both a null answer and one without a valid tempo give -1; otherwise the fraction is
            // dropped.
            return time != nullptr && (time->flags & kVstTempoValid) != 0
                       ? static_cast<VstIntPtr>(time->tempo)
                       : -1;
        }
        case probe::kLastBlockSize:
            return blockSize;
        default:
            return 0;
        }
    }

private:
    float params[probe::kParams] = {};
    int setSampleRateCalls = 0;
    // Stays 0 until the first processing call, then holds the value from the latest one.
    unsigned processMxcsr = 0;
    int midiEventsSeen = 0;
};

} // namespace

AudioEffect* createEffectInstance(audioMasterCallback master) {
    // Asked with a null effect because none exists yet, and before construction so that a refusal
    // leaves nothing to destroy.
    if (master(nullptr, audioMasterCanDo, 0, 0, const_cast<char*>(probe::kRefuseInstance), 0) ==
        1) {
        return nullptr;
    }
    return new ProbePlugin(master);
}

// Supplies the library's entry points, which check the host's version before the factory above is
// called.
TW_VST_PLUGIN_ENTRY_POINTS();
