// One hosted instrument: the product's plug-in library loaded from its install directory, the
// plug-in created through the library's `main` with the standalone's host callback, the
// dispatcher calls the program needs, the MIDI filter and queue, and the render into the device
// buffers in slices of 44 frames, each preceded by at most one queued MIDI message.
//
// Thread: receiveMidi on the MIDI thread; process on the device thread (no allocation, no lock);
// everything else on the user-interface thread. The owner keeps the device and MIDI threads away
// from an instrument before closing or destroying it (Application's table and its gate).
#pragma once

#include "platform/vst/aeffect.h"
#include "standalone/clock.h"
#include "standalone/midi_event_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace standalone {

// The host callback the plug-in is created with.
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt);

// The host's vendor and product strings as the plug-in reads them.
inline constexpr const char* kHostVendor = "VelmoraStandalone";
inline constexpr const char* kHostProduct = "Tarn Weave 2";

// The loaded plug-in library and its entry. The library stays loaded until the process ends.
struct InstrumentLibrary {
    using Entry = AEffect* (*)(audioMasterCallback);
    void* module = nullptr;
    Entry entry = nullptr;
    // dlopen of the absolute path; "Could not load dll" is shown when no module loads.
    void load(const std::string& absolutePath);
};

class VstInstrument {
public:
    static constexpr int kSlice = 44;
    // Receives the instrument's size-window and automate requests.
    using Listener = VstIntPtr (*)(int slot, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                   void* user);

    explicit VstInstrument(int slot, Clock& clock = steadyClock());
    ~VstInstrument();
    VstInstrument(const VstInstrument&) = delete;
    VstInstrument& operator=(const VstInstrument&) = delete;

    // 0, or -100 (no installed product of that name), -101 (library or `main` missing),
    // -104 (no usable effect record).
    int load(std::string_view productName);
    void close();

    int openEditor(void* window);
    VstIntPtr editIdle();
    int getEditorRect(int& width, int& height);
    void setKnobMode(int mode);
    int setSampleRate(float rate);
    // The chunk's size in bytes (0 when the plug-in answers no block).
    VstIntPtr getChunk(void** block);
    VstIntPtr setChunk(void* block, VstIntPtr size);
    VstIntPtr getProgramName(char* buffer);
    VstIntPtr setProgramName(char* buffer);
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    int getNumParams();
    float getParameter(int index);
    void setParameter(int index, float value);
    bool programsAreChunks();

    int setMidiPort(int port);
    int setMidiChannel(int channel);
    int setKeyRangeEnabled(bool on);
    int setKeyRange(int low, int high);
    int setTranspose(int octaves);
    int setOutputPair(int a, int b);
    int setInputPair(int a, int b);
    // The device channel the plug-in's output (input) plays into (is fed from); -1 for none.
    int outputChannel(int output) const;
    int inputChannel(int input) const;
    void setListener(Listener listener, void* user);
    // Any thread: the plug-in may report automation from the audio thread.
    bool modified() const { return modified_.load(std::memory_order_relaxed); }
    void setModified(bool flag) { modified_.store(flag, std::memory_order_relaxed); }

    // MIDI thread: filters the message by port, channel and key range and queues it.
    void receiveMidi(int port, std::int32_t message) noexcept;
    // Any thread: asks the device thread for control change 123 on all 16 channels before the
    // next queued message.
    void allNotesOff() noexcept;
    // Device thread: renders `frames` into the mapped device buffers (adding to them).
    void process(float** inputs, int inputCount, float** outputs, int outputCount,
                 int frames) noexcept;

    // The host callback's requests that concern this instrument (0, 7, 15).
    VstIntPtr handleHostRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) noexcept;

    int slot() const { return slot_; }
    double clockTempo() const { return clockTempo_.load(std::memory_order_relaxed); }
    std::uint64_t droppedMidiMessages() const { return queue_.dropped(); }

private:
    void sendNextMidiEvent(AEffect* effect) noexcept;
    void countClock() noexcept;
    template <class T> int store(std::atomic<T>& field, T value);

    static constexpr int kChannels = 16;
    // An event list with room for one event per MIDI channel.
    struct EventList {
        VstInt32 numEvents = 0;
        VstIntPtr reserved = 0;
        VstEvent* events[kChannels + 1] = {};
    };

    const int slot_;
    Clock& clock_;
    VstTimeInfo timeInfo_{};
    std::int64_t lastClockGroup_ = -1; // MIDI thread
    int clockCount_ = 0;               // MIDI thread
    std::atomic<double> clockTempo_{-1.0};
    std::atomic<AEffect*> effect_{nullptr};
    int numInputs_ = 0;
    int numOutputs_ = 0;
    std::unique_ptr<float*[]> outputPointers_;
    std::unique_ptr<float*[]> inputPointers_;
    std::unique_ptr<bool[]> outputAdvances_;
    std::unique_ptr<bool[]> inputAdvances_;
    std::unique_ptr<std::atomic<int>[]> outputMap_;
    std::unique_ptr<std::atomic<int>[]> inputMap_;
    // What a plug-in channel without a device channel gets: silence in, a discarded slice out.
    float scratchIn_[kSlice] = {};
    float scratchOut_[kSlice] = {};
    MidiEventQueue queue_;
    std::atomic<bool> panic_{false};
    VstMidiEvent events_[kChannels] = {};
    EventList eventList_;
    std::atomic<int> port_{-1};
    std::atomic<int> channel_{0};
    std::atomic<bool> keyRangeEnabled_{false};
    std::atomic<int> lowKey_{0};
    std::atomic<int> highKey_{127};
    std::atomic<int> transpose_{0};
    Listener listener_ = nullptr;
    void* listenerUser_ = nullptr;
    InstrumentLibrary library_;
    std::atomic<bool> modified_{false};
};

} // namespace standalone
