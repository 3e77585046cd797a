// A small VST 2.4 host for tests: loads a plug-in library by absolute path, creates the
// effect through its entry point with a recording host callback, and drives the dispatcher,
// the processing calls, parameters and MIDI events. Every host callback is recorded with its
// arguments; the answers are configurable.
// Thread: one test thread drives it; the host callback may also come from inside the plug-in's
// calls or from the plug-in's own threads, so the record of calls is kept under a lock.
#pragma once

#include "platform/vst/aeffect.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw::test {

// One call of the host callback.
struct HostCall {
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    float opt = 0.0f;
    bool withEffect = false; // the plug-in passed an effect record
    std::string text;        // the plug-in's text for audioMasterCanDo
};

// What the host answers.
struct HostAnswers {
    VstIntPtr version = 2400;               // audioMasterVersion
    VstIntPtr currentId = 0;                // audioMasterCurrentId
    std::optional<VstTimeInfo> timeInfo;    // audioMasterGetTime; none: null
    VstIntPtr sampleRate = 44100;           // audioMasterGetSampleRate
    VstIntPtr blockSize = 512;              // audioMasterGetBlockSize
    std::string vendor = "Test Host Maker"; // audioMasterGetVendorString, written whole
    std::string product = "Test Host";      // audioMasterGetProductString, written whole
    VstIntPtr vendorVersion = 1000;         // audioMasterGetVendorVersion
    VstIntPtr textAnswer = 1;               // result of the two text calls
    std::map<std::string, VstIntPtr> canDo; // audioMasterCanDo; other texts 0
    std::map<VstInt32, VstIntPtr> fixed;    // any other opcode; absent: 0
};

// Audio buffers for one processing call, one vector per channel.
struct AudioBlock {
    AudioBlock(int inputs, int outputs, int frames, float inputValue = 0.0f,
               float outputValue = 0.0f);
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    float** inputs() { return inPtrs.data(); }
    float** outputs() { return outPtrs.data(); }
    int frames = 0;

private:
    std::vector<float*> inPtrs;
    std::vector<float*> outPtrs;
};

class VstTestHost {
public:
    explicit VstTestHost(HostAnswers answers = {});
    // Closes the effect (effClose) when open, then unloads the library.
    ~VstTestHost();
    VstTestHost(const VstTestHost&) = delete;
    VstTestHost& operator=(const VstTestHost&) = delete;

    // dlopen (RTLD_NOW | RTLD_LOCAL) by absolute path and resolve VSTPluginMain; false with
    // error() set when the path is relative, the library does not load or lacks the entry.
    bool load(const std::string& absolutePath);
    const std::string& error() const { return error_; }
    // The library's `main` export (the older entry name); null when absent.
    void* mainSymbol() const { return main_; }

    // Calls VSTPluginMain (or `main` when viaMain) with the recording callback. Answers the
    // effect record or null; a record becomes the host's effect (its user field points here).
    AEffect* instantiate(bool viaMain = false);
    AEffect* effect() const { return effect_; }
    // effClose; the record is forgotten.
    void close();

    HostAnswers& answers() { return answers_; }
    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsOf(VstInt32 opcode) const;
    void clearCalls();

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

    // A text opcode into a host buffer of bufferBytes, with guard bytes behind it.
    struct TextAnswer {
        VstIntPtr result = 0;
        std::string text;        // up to the first terminator within the buffer
        bool terminated = false; // a terminator lies within the buffer
        bool overran = false;    // a guard byte behind the buffer was changed
    };
    TextAnswer dispatchText(VstInt32 opcode, VstInt32 index, std::size_t bufferBytes,
                            VstIntPtr value = 0);

    void process(AudioBlock& block);
    void processReplacing(AudioBlock& block);
    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);
    // effProcessEvents with these MIDI events (a list of any length).
    VstIntPtr sendMidi(const std::vector<VstMidiEvent>& events);

    // A MIDI event record: status, data 1, data 2 at a frame of the block.
    static VstMidiEvent midi(unsigned char status, unsigned char data1, unsigned char data2,
                             VstInt32 deltaFrames = 0);

private:
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                  void* ptr, float opt);
    VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt);

    HostAnswers answers_;
    mutable std::mutex callsLock_;
    std::vector<HostCall> calls_;
    VstTimeInfo timeInfo_{};
    std::string error_;
    void* library_ = nullptr;
    void* pluginMain_ = nullptr;
    void* main_ = nullptr;
    AEffect* effect_ = nullptr;
};

} // namespace tw::test
