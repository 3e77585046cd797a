// The recording test plug-in: a VST 2.4 library whose instances record every call the host
// makes (dispatcher, process, the events they carry) and what the host answered to the
// questions they asked, into one fixed log shared by every instance of the loaded library.
// The test reaches the log through the library's export `recordingPluginLog` after the host
// loaded it. Fixed storage only: the process call records without allocating or locking.
#pragma once

#include "platform/vst/aeffect.h"

#include <atomic>
#include <cstdint>

namespace recording {

inline constexpr int kMaxCalls = 8192;
inline constexpr int kMaxInstances = 64;
// effVendorSpecific with this index: the plug-in asks its host the HostQuestion at ptr and
// answers the host's result.
inline constexpr VstInt32 kAskHost = vstFourCC('a', 's', 'k', 'h');

enum class Kind : int { HostAnswer, Dispatch, Process };

struct HostQuestion {
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    void* ptr = nullptr;
    float opt = 0.0f;
};

struct Call {
    int instance = 0;
    Kind kind = Kind::Dispatch;
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    float opt = 0.0f;
    VstIntPtr answer = 0;       // HostAnswer: the host's result
    char text[40] = {};         // HostAnswer of a text question: what the host wrote
    bool withUser = false;      // HostAnswer: the record's user field was set when asked
    int frames = 0;             // Process
    int events = 0;             // Dispatch of effProcessEvents: the list's count
    std::int32_t midi[17] = {}; // ... and each event's packed bytes
    int deltaFrames = 0;        // ... of the first event
};

struct Log {
    // Set by the test before an instance is created.
    std::atomic<bool> mainAnswersNull{false};
    std::atomic<int> inputs{2};
    std::atomic<int> outputs{2};
    // What each instance adds to every output sample (indexed by instance number).
    std::atomic<float> addValue[kMaxInstances] = {};
    std::atomic<bool> recordProcess{true};
    // effEditIdle asks the host to size the window (a host may run its loop meanwhile).
    std::atomic<bool> sizeWindowOnIdle{false};

    std::atomic<int> instancesCreated{0};
    std::atomic<int> instancesAlive{0};
    std::atomic<int> count{0};
    Call calls[kMaxCalls];

    void clear() {
        count.store(0);
        for (auto& c : calls)
            c = Call{};
    }
};

} // namespace recording

using RecordingPluginLogProc = recording::Log* (*)();
