// Identity of the probe plug-in that the plug-in interface tests load, shared by the plug-in
// and the tests that read it back.
#pragma once

#include "platform/vst/aeffect.h"

namespace probe {

inline constexpr const char* kEffectName = "Weave Probe";
inline constexpr const char* kVendor = "Probe Works";
inline constexpr const char* kProduct = "Probe Product";
inline constexpr VstInt32 kVendorVersion = 1234;
inline constexpr VstInt32 kUniqueId = vstFourCC('\0', 'T', 'W', 'P');
inline constexpr VstInt32 kInputs = 2;
inline constexpr VstInt32 kOutputs = 2;
inline constexpr VstInt32 kPrograms = 2;
inline constexpr VstInt32 kParams = 4;
inline constexpr VstInt32 kFlags = effFlagsHasEditor | effFlagsCanReplacing |
                                   effFlagsProgramChunks | effFlagsCanMono | effFlagsIsSynth;

// Parameter names: the third is longer than any host text buffer the interface names.
inline constexpr const char* kParamNames[kParams] = {"Gain", "Pan", "Resonance Amount", "Rate"};
// Program 1's name is longer than a program name may be.
inline constexpr const char* kProgramNames[kPrograms] = {"Init", "Program name of 30 characters"};

// What processReplacing writes to every output sample, and what process adds to it.
inline constexpr float kRenderValue = 0.25f;

// effVendorSpecific with index kProbeCode asks the probe about itself (value: the question).
inline constexpr VstInt32 kProbeCode = vstFourCC('P', 'r', 'o', 'b');
enum Question : VstIntPtr {
    kLastSetSampleRate = 0,  // the rate setSampleRate last received, as an integer
    kSetSampleRateCalls = 1, // how many times setSampleRate ran
    kProcessMxcsr = 2,       // the SSE control register inside the last processing call
    kMidiEventsSeen = 3,     // MIDI events received through processEvents
    kAutomateParam0 = 4,     // setParameterAutomated(0, opt) inside beginEdit/endEdit
    kHostVendorLength = 5,   // length of the host vendor text as the base class returns it
    kHostTempo = 6,          // getTimeInfo(tempo | position | playing): tempo, or -1
    kLastBlockSize = 7,      // the block size setBlockSize last received
};

// Host texts (audioMasterCanDo) that make the probe's factory refuse or throw.
inline constexpr const char* kRefuseInstance = "probeRefuseInstance";
inline constexpr const char* kThrowInConstructor = "probeThrowInConstructor";

} // namespace probe
