// The audio layer: the selected protocol and device (`Audio`), and the protocol-independent
// bases of a protocol (`AudioManager`) and of its output and input channels (`AudioOut`,
// `AudioIn`). Every time the device needs samples, the protocol runs the render pump, which
// hands the render callback zeroed regions of every output FIFO (and filled regions of every
// input FIFO) and then lets the channels take the samples to the device.
//
// Thread: open, close and protocol changes on the user-interface thread; they stop the device
// before releasing its buffers. The pump, `Audio::render` and the channels' device-side
// operations on the device thread, without allocation or lock. The render callback is set once
// at start; detachRender returns only after a render in progress has finished.
#pragma once

#include "standalone/quiescent_gate.h"
#include "standalone/sample_fifo.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace standalone {

class Audio;

// One output channel; the protocol derives from it.
class AudioOut {
public:
    AudioOut(int index, std::string name) : index_(index), name_(std::move(name)) {}
    virtual ~AudioOut() = default;
    virtual int setBufferSize(int frames) = 0;
    virtual int release() = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int writableFrames() noexcept = 0;
    // The FIFO's write region of n samples; answers its first part.
    virtual void writeRegion(int n, float*& pointer, int& length) noexcept;
    virtual void toDevice() noexcept = 0;

    int index() const { return index_; }
    const std::string& name() const { return name_; }
    SampleFifo& fifo() { return fifo_; }

private:
    int index_;
    std::string name_;
    SampleFifo fifo_;
};

// One input channel; the protocol derives from it.
class AudioIn {
public:
    AudioIn(int index, std::string name) : index_(index), name_(std::move(name)) {}
    virtual ~AudioIn() = default;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int setBufferSize(int frames) = 0;
    virtual int release() = 0;
    virtual bool isAvailable() = 0;
    // The smaller of max and the FIFO's contiguous filled count.
    virtual int availableFrames(int max) noexcept;
    // Up to n filled samples made contiguous; the read region of min(n, filled), first part.
    virtual void readRegion(int n, float*& pointer, int& length) noexcept;
    // Reads n samples into `buffer` (may be null) with the gain ramp and the peak level.
    virtual void readWithGain(int n, float* buffer) noexcept;
    virtual void fromDevice() noexcept = 0;
    virtual int bufferFrames() = 0;

    int index() const { return index_; }
    const std::string& name() const { return name_; }
    SampleFifo& fifo() { return fifo_; }
    float currentGain() const { return currentGain_; }
    float targetGain() const { return targetGain_; }
    float peakLevel() const { return peak_; }

protected:
    // Gains are part of the channel's record; nothing in the program changes them from 1.
    void setGains(float current, float target) {
        currentGain_ = current;
        targetGain_ = target;
    }

private:
    int index_;
    std::string name_;
    float currentGain_ = 1.0f;
    float targetGain_ = 1.0f;
    float peak_ = 0.0f;
    SampleFifo fifo_;
};

// A protocol: its device list, the channels of its open device and the render pump.
class AudioManager {
public:
    static constexpr int kMaxChannels = 256;

    virtual ~AudioManager() = default;
    virtual int prepare(int frames);
    virtual int releaseBuffers();
    virtual std::string protocolName() const = 0;
    virtual int deviceCount() = 0;
    virtual std::string deviceName(int i) = 0;
    virtual int openDevice(int i) = 0;
    virtual int outputCount() const { return static_cast<int>(outputs_.size()); }
    virtual std::string outputName(int i) const;
    virtual int inputCount() const { return static_cast<int>(inputs_.size()); }
    virtual std::string inputName(int i) const;
    virtual int start();
    virtual int stop();
    // Reads the device list again. A device open stays listed under its name, whether or not
    // the system still shows it, and is left open as it is.
    virtual int scanDevices() { return 0; }
    virtual void closeDevice();
    virtual int minBufferSize() const { return minimum_; }
    virtual int maxBufferSize() const { return maximum_; }
    virtual int preferredBufferSize() const { return preferred_; }
    virtual int bufferGranularity() const { return granularity_; }
    virtual int setLatency(int frames) = 0;
    virtual int latency() const { return latency_.load(std::memory_order_relaxed); }
    virtual bool hasControlPanel() = 0;
    virtual int showControlPanel() { return -1; }
    virtual int canSampleRate(double rate) = 0;
    virtual double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    virtual int setSampleRate(double rate) = 0;
    virtual int framesToRender() noexcept;
    virtual void renderPump() noexcept;
    virtual void inputsFromDevice() noexcept;
    virtual void outputsToDevice() noexcept;
    // User-interface thread, from the idle: carries out what the device asked for on its own
    // thread (a driver's reset request). 0 when there was nothing to do or it succeeded.
    virtual int serviceRequests() { return 0; }
    // User-interface thread: the error that the open device went away with (a JACK server that
    // ended), or 0 while it is there.
    virtual int deviceLost() { return 0; }

    // Set by `Audio::init`: the owner whose render callback the pump calls.
    void setOwner(Audio* owner) { owner_ = owner; }
    // The channels of the open device (0 <= i < count).
    AudioOut* output(int i) const { return outputs_[static_cast<std::size_t>(i)].get(); }
    AudioIn* input(int i) const { return inputs_[static_cast<std::size_t>(i)].get(); }

protected:
    // Channels are created by the protocol's openDevice (at most kMaxChannels each).
    void addOutput(std::unique_ptr<AudioOut> out);
    void addInput(std::unique_ptr<AudioIn> in);
    void setBufferLimits(int minimum, int maximum, int preferred, int granularity) {
        minimum_ = minimum;
        maximum_ = maximum;
        preferred_ = preferred;
        granularity_ = granularity;
    }
    void storeLatency(int frames) { latency_.store(frames, std::memory_order_relaxed); }
    void storeSampleRate(double rate) { sampleRate_.store(rate, std::memory_order_relaxed); }

private:
    Audio* owner_ = nullptr;
    std::array<float*, kMaxChannels> outputTable_{};
    std::array<float*, kMaxChannels> inputTable_{};
    int minimum_ = 0;
    int maximum_ = 0;
    int preferred_ = 0;
    int granularity_ = 0;
    std::atomic<int> latency_{0};
    std::atomic<double> sampleRate_{44100.0};
    std::vector<std::unique_ptr<AudioOut>> outputs_;
    std::vector<std::unique_ptr<AudioIn>> inputs_;
};

// The render callback: (inputs, input count, outputs, output count, frames, user).
using RenderCallback = void (*)(float** inputs, int inputCount, float** outputs, int outputCount,
                                int frames, void* user);

// The two protocols of the program: index 0 "Direct X", index 1 "Asio".
struct AudioProtocols {
    std::unique_ptr<AudioManager> directX;
    std::unique_ptr<AudioManager> asio;
};

class Audio {
public:
    static constexpr int kProtocolCount = 2;

    Audio() = default;
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Takes the two protocols (a missing one is never selectable) and selects protocol 0.
    int init(AudioProtocols protocols);
    int selectProtocol(int i);
    void closeProtocol();
    int openDevice(int i);
    void closeDevice();
    int protocol() const { return selected_.load(std::memory_order_acquire); }
    int device() const { return open_; }
    // The selected protocol's manager; null when none is selected.
    AudioManager* manager() const;

    void setRenderCallback(RenderCallback callback, void* user);
    // Clears the callback and waits until a render in progress has returned.
    void detachRender();
    // Device thread: calls the render callback when one is set.
    void render(float** inputs, int inputCount, float** outputs, int outputCount,
                int frames) noexcept;

    // Forwarders to the selected manager; neutral answers when none is selected.
    int deviceCount();
    std::string deviceName(int i);
    int outputCount() const;
    std::string outputName(int i) const;
    int inputCount() const;
    std::string inputName(int i) const;
    void bufferSizeLimits(int& minimum, int& maximum, int& granularity) const;
    int latency() const;
    int setLatency(int frames);
    int canSampleRate(double rate);
    int setSampleRate(double rate);
    double sampleRate() const;
    bool hasControlPanel();
    int showControlPanel();
    // Reads the selected protocol's device list again (a server started or ended since). An open
    // device goes on playing untouched; device() follows it to its index in the new list.
    int scanDevices();
    // Carries out the selected manager's requests. When the open device went away, it is
    // closed instead, the protocol's device list is read again, its name is stored in
    // lostDevice (when given) and the answer is the error it went with.
    int serviceRequests(std::string* lostDevice = nullptr);

private:
    std::array<std::unique_ptr<AudioManager>, kProtocolCount> managers_;
    std::atomic<int> selected_{-1};
    int open_ = -1;
    std::atomic<RenderCallback> callback_{nullptr};
    std::atomic<void*> user_{nullptr};
    QuiescentGate renderGate_;
};

} // namespace standalone
