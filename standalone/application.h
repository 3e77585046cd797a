// The process-wide core of the standalone program, between the windows and the three lower
// layers: the audio layer, the MIDI input layer and the hosted instruments. It owns the table of
// instrument slots (windows hold a slot index, never an instrument), renders and mixes every
// instrument on the device thread, routes incoming MIDI to every instrument, drives the
// editors' idle, measures the CPU load, and offers one flat set of operations on protocols,
// devices, channels and instruments.
//
// Thread: everything on the user-interface thread except processAudio (device thread) and
// routeMidi (MIDI thread), which take no lock and allocate nothing. The table is shared through
// atomics; a slot is emptied, a table replaced and the render callback detached before the
// user-interface thread waits for both threads to pass a quiescent point, and only then is
// anything closed or freed.
#pragma once

#include "platform/vst/aeffect.h"
#include "standalone/audio.h"
#include "standalone/clock.h"
#include "standalone/midi_input.h"
#include "standalone/quiescent_gate.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace standalone {

class VstInstrument;

class Application {
public:
    using HostListener = VstIntPtr (*)(int slot, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                       void* user);
    // Called every 50 ms by the idle thread: posts the idle message (32006) to the main window.
    using IdlePoster = void (*)(void* mainWindow);
    // Told on the user-interface thread, from the idle, that the open device went away and was
    // closed: its name and the error.
    using DeviceLostListener = void (*)(const std::string& device, int error, void* user);
    struct Backends {
        AudioProtocols audio;
        std::unique_ptr<MidiSystem> midi;
    };
    static constexpr int kIdleMessage = 32006;
    static constexpr int kInitialCapacity = 4;
    static constexpr int kLoadWindows = 10;

    // The one Application of the program, created on first use.
    static Application& instance();
    // Runs the shutdown steps on the one Application and deletes it.
    static int shutdown();

    explicit Application(Clock& clock = steadyClock());
    // Runs the shutdown steps when they have not run.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    int start(void* mainWindow, Backends backends, IdlePoster poster = nullptr);
    // MIDI closed, render callback detached, every instrument removed, the layers deleted.
    int stop();
    void setHostListener(HostListener listener, void* user);
    void setDeviceLostListener(DeviceLostListener listener, void* user);

    // Slot index, or the load's StandaloneError.
    int createInstrument(std::string_view productName);
    void removeInstrument(int slot);
    int openEditor(int slot, void* window);
    VstIntPtr dispatchToInstrument(int slot, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                   void* ptr, float opt);
    int setMidiPort(int slot, int port);
    int setMidiChannel(int slot, int channel);
    int setKeyRangeEnabled(int slot, bool on);
    int setKeyRange(int slot, int low, int high);
    int setTranspose(int slot, int octaves);
    int setOutputPair(int slot, int a, int b);
    int setInputPair(int slot, int a, int b);
    int getNumParams(int slot);
    float getParameter(int slot, int index);
    void setParameter(int slot, int index, float value);
    bool programsAreChunks(int slot);
    VstIntPtr getChunk(int slot, void** block);
    VstIntPtr setChunk(int slot, void* block, VstIntPtr size);
    VstIntPtr getProgramName(int slot, char* buffer);
    VstIntPtr setProgramName(int slot, char* buffer);
    bool isModified(int slot);
    void setModified(int slot, bool flag);
    void setKnobMode(int mode);
    int knobMode() const { return knobMode_; }
    void setInstrumentsSampleRate(float rate);
    void allNotesOff();
    void idleAll();

    int getProtocolCount() const { return Audio::kProtocolCount; }
    std::string getProtocolName(int i) const;
    int getProtocolIndex() const;
    int selectProtocol(int i);
    int getDeviceCount();
    std::string getDeviceName(int i);
    int getDeviceIndex() const;
    // The device list read again, the open device kept playing (see Audio::scanDevices).
    int scanDevices();
    int openDevice(int i);
    int getOutputCount() const;
    std::string getOutputName(int i) const;
    int getInputCount() const;
    std::string getInputName(int i) const;
    void getBufferSizeLimits(int& minimum, int& maximum, int& granularity) const;
    int getLatency() const;
    int setLatency(int frames);
    int canSampleRate(double rate);
    int setSampleRate(double rate);
    double getSampleRate() const;
    bool hasControlPanel();
    int showControlPanel();
    int getMidiInputCount() const;
    std::string getMidiInputName(int i) const;
    // The mean of the last ten load windows (1.0: rendering took as long as the audio lasts).
    float getCpuLoad() const;

    // Device thread: renders every instrument into the zeroed device buffers and clamps them.
    void processAudio(float** inputs, int inputCount, float** outputs, int outputCount,
                      int frames) noexcept;
    // MIDI thread: the message to every instrument.
    void routeMidi(int port, std::int32_t message) noexcept;

    // What the table holds (tests and the windows' checks).
    int capacity() const;
    int highestSlot() const { return highest_.load(std::memory_order_acquire); }
    VstInstrument* instrumentAt(int slot) const;
    Audio* audio() const { return audio_.get(); }
    MidiDirectX* midi() const { return midi_.get(); }

private:
    struct Table;
    static void audioCallback(float** inputs, int inputCount, float** outputs, int outputCount,
                              int frames, void* user);
    static int midiCallback(int port, std::int32_t message, void* user);
    static VstIntPtr instrumentCallback(int slot, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                        void* user);
    void measureLoad(std::int64_t renderUs, int frames) noexcept;
    // Tells every instrument the device's rate when it changed (a driver keeps its own).
    void followSampleRate();

    std::unique_ptr<Audio> audio_;
    std::unique_ptr<MidiDirectX> midi_;
    std::atomic<Table*> table_;
    std::atomic<int> highest_{0};
    int knobMode_ = 0;
    double toldRate_ = 0.0;
    Clock& clock_;
    // CPU load: sums of the open window (device thread) and the ring of finished windows.
    std::int64_t renderUs_ = 0;
    double blockMs_ = 0.0;
    std::atomic<float> loads_[kLoadWindows] = {};
    int loadIndex_ = 0;
    HostListener hostListener_ = nullptr;
    void* hostUser_ = nullptr;
    DeviceLostListener deviceLostListener_ = nullptr;
    void* deviceLostUser_ = nullptr;
    bool inIdle_ = false;
    QuiescentGate gate_;
    std::atomic<bool> idleRunning_{false};
    std::thread idleThread_;
    bool stopped_ = false;
};

} // namespace standalone
