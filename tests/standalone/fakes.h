// Fakes of the standalone's outside world: a clock, a MIDI back end fed with raw bytes, and an
// audio protocol whose device is ticked by the test (or by a render thread).
#pragma once

#include "standalone/audio.h"
#include "standalone/clock.h"
#include "standalone/midi_stream_decoder.h"
#include "standalone/midi_system.h"
#include "standalone/quiescent_gate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace standalone_test {

using namespace standalone;

// Answers `now`, then moves on by `step` at every reading.
class FakeClock final : public Clock {
public:
    // fetch_add returns the value before the addition: from 1000 with a step of 5 the readings are
    // 1000, 1005, 1010. With a step of 0 time stands still until the test changes it. The step is
    // not atomic, so set it before other threads read the clock.
    std::int64_t nowMs() noexcept override { return now.fetch_add(step); }
    std::atomic<std::int64_t> now{1000};
    std::int64_t step = 0;
};

// MIDI devices that deliver the bytes a test sends them, decoded as the system decodes them.
class FakeMidiSystem final : public MidiSystem {
public:
    struct Device {
        std::string name;
        bool failOpen = false;
        bool failStart = false;
        std::atomic<Receiver> receiver{nullptr};
        std::atomic<void*> instance{nullptr};
        std::atomic<bool> started{false};
        MidiStreamDecoder decoder;
    };
    explicit FakeMidiSystem(std::initializer_list<std::string> names) {
        for (const auto& n : names) {
            // The atomics make a Device neither copyable nor movable, so the vector holds
            // pointers.
            devices.push_back(std::make_unique<Device>());
            devices.back()->name = n;
        }
    }
    int deviceCount() override { return static_cast<int>(devices.size()); }
    std::string deviceName(int d) override { return devices[static_cast<std::size_t>(d)]->name; }
    bool open(int d, Receiver receiver, void* instance) override {
        Device& dev = *devices[static_cast<std::size_t>(d)];
        if (dev.failOpen) return false;
        // The instance goes in before the receiver, and send() loads them in the opposite order,
        // so a send that sees the new receiver also sees the instance that belongs to it.
        dev.instance.store(instance);
        dev.receiver.store(receiver);
        return true;
    }
    bool start(int d) override {
        Device& dev = *devices[static_cast<std::size_t>(d)];
        if (dev.failStart) return false;
        dev.started.store(true);
        return true;
    }
    void stop(int d) override { devices[static_cast<std::size_t>(d)]->started.store(false); }
    void close(int d) override {
        // The receiver is cleared before the wait: a later send finds null, and one that already
        // loaded the old pointer holds a pass that the wait lets finish. Waiting first would let a
        // new send slip in between and call into a closed client.
        devices[static_cast<std::size_t>(d)]->receiver.store(nullptr);
        gate.waitForReaders();
    }
    // The MIDI thread: the bytes arrive at device d.
    void send(int d, std::initializer_list<int> bytes) { send(d, std::vector<int>(bytes)); }
    void send(int d, const std::vector<int>& bytes) {
        // Held for the whole message, callbacks included, because close() relies on it to know
        // when the receiver is no longer in use.
        QuiescentGate::Pass pass(gate);
        Device& dev = *devices[static_cast<std::size_t>(d)];
        for (int b : bytes) {
            // The decoder is fed even while the device is closed or stopped, so a message split
            // over several sends keeps its place. A result of 0 means there is nothing to deliver.
            // The decoder has no lock: send to one device from one thread at a time.
            const std::int32_t m = dev.decoder.feed(static_cast<std::uint8_t>(b));
            const Receiver r = dev.receiver.load();
            if (m != 0 && r != nullptr && dev.started.load()) r(dev.instance.load(), m);
        }
    }
    std::vector<std::unique_ptr<Device>> devices;
    QuiescentGate gate;
};

// A device channel: its FIFO holds up to `latency` samples; each device period takes `period`
// of them (what the device plays is kept) or, for an input, brings `period` new ones.
class FakeOut final : public AudioOut {
public:
    // The latency is a reference to the manager's atomic, so a change there reaches the outputs at
    // their next writableFrames().
    FakeOut(int index, int fifoSize, std::atomic<int>& latency, int period)
        : AudioOut(index, "Out " + std::to_string(index + 1)), size_(fifoSize), latency_(latency),
          period_(period) {}
    int setBufferSize(int) override { return fifo().allocate(size_, 0) ? 0 : -1; }
    int release() override {
        fifo().release();
        return 0;
    }
    int start() override { return failStart ? -7 : 0; }
    int stop() override { return 0; }
    int writableFrames() noexcept override {
        if (passive) return 0;
        // Tops the FIFO up to the latency and no further: at a latency of 1024 with 700 samples
        // waiting it asks for 324, or less if the free run is shorter. After the latency drops to
        // 512 the difference is -188, which becomes 0 until the device has drained the excess.
        const int wanted = latency_.load() - fifo().fillCount();
        return std::max(0, std::min(wanted, fifo().contiguousFree()));
    }
    void toDevice() noexcept override {
        // On an underrun only the samples present are taken and no silence is added, so `played`
        // counts rendered samples, not elapsed periods.
        const int n = std::min(period_, fifo().fillCount());
        const std::size_t at = played.size();
        // Growing within the capacity allocates nothing. A period that doesn't fit is left out
        // whole: with room for 1000 and 900 kept, 256 more are not recorded.
        if (played.capacity() >= at + static_cast<std::size_t>(n)) {
            played.resize(at + static_cast<std::size_t>(n));
            fifo().readInto(played.data() + at, n);
        } else {
            // The samples are still taken out, so the FIFO drains at the device's pace when
            // nothing is recorded.
            fifo().readInto(nullptr, n);
        }
    }
    std::vector<float> played; // reserve room before rendering: the device thread never grows it
    bool passive = false;
    bool failStart = false;

private:
    int size_;
    std::atomic<int>& latency_;
    int period_;
};

class FakeIn final : public AudioIn {
public:
    FakeIn(int index, int fifoSize, int period)
        : AudioIn(index, "In " + std::to_string(index + 1)), size_(fifoSize), period_(period) {}
    int start() override { return 0; }
    int stop() override { return 0; }
    int setBufferSize(int) override { return fifo().allocate(size_, 0) ? 0 : -1; }
    int release() override {
        fifo().release();
        return 0;
    }
    bool isAvailable() override { return true; }
    void fromDevice() noexcept override {
        // The region may come in two parts where the FIFO wraps. next_ runs on from one to the
        // other, so the signal has no break there.
        const FifoRegion r = fifo().writeRegion(period_);
        for (int k = 0; k < r.firstLength; ++k)
            r.first[k] = signal(next_++);
        for (int k = 0; k < r.secondLength; ++k)
            r.second[k] = signal(next_++);
    }
    int bufferFrames() override { return period_; }
    // Called with a sample index that counts up from 0 for each input by itself. It runs inside a
    // noexcept function, so it must not throw.
    std::function<float(int)> signal = [](int) { return 0.0f; };

private:
    int size_;
    int period_;
    int next_ = 0;
};

// A protocol with one device of `outputs` outputs and `inputs` inputs.
class FakeManager final : public AudioManager {
public:
    FakeManager(std::string name, int outputs, int inputs, int period = 256, int fifoSize = 2048)
        : name_(std::move(name)), outputs_(outputs), inputs_(inputs), period_(period),
          fifoSize_(fifoSize) {
        setBufferLimits(64, 4096, period, 32);
        // Two periods to begin with, 512 for a period of 256. The outputs read `latency` while the
        // base class is told through storeLatency, so both must change together, as in setLatency.
        latency.store(2 * period);
        storeLatency(2 * period);
    }
    std::string protocolName() const override { return name_; }
    int deviceCount() override { return 1; }
    std::string deviceName(int i) override { return i == 0 ? name_ + " device" : ""; }
    int openDevice(int i) override {
        ++opens;
        // Checked before closeDevice(), so a scripted failure leaves the device that was open
        // untouched, though the attempt is counted.
        if (failOpen != 0) return failOpen;
        closeDevice();
        // An index other than 0 just closes the device and still reports success.
        if (i != 0) return 0;
        for (int c = 0; c < outputs_; ++c)
            addOutput(std::make_unique<FakeOut>(c, fifoSize_, latency, period_));
        for (int c = 0; c < inputs_; ++c)
            addInput(std::make_unique<FakeIn>(c, fifoSize_, period_));
        return 0;
    }
    int prepare(int frames) override {
        // A nonzero failPrepare is returned as the error, and the base class then prepares
        // nothing.
        return failPrepare != 0 ? failPrepare : AudioManager::prepare(frames);
    }
    int scanDevices() override {
        ++scans;
        return 0;
    }
    int setLatency(int frames) override {
        latency.store(frames);
        storeLatency(frames);
        return 0;
    }
    bool hasControlPanel() override { return false; }
    int canSampleRate(double rate) override {
        return rate == 44100.0 || rate == 48000.0 ? 0 : -350;
    }
    int setSampleRate(double rate) override {
        // A refused rate leaves the stored one as it was.
        if (canSampleRate(rate) != 0) return -350;
        storeSampleRate(rate);
        return 0;
    }
    // One device period: the device asks for data.
    void tick() noexcept { renderPump(); }
    // The cast holds because openDevice adds no other kind of output. Reopening builds new
    // channels, so fetch the pointer again afterwards.
    FakeOut* out(int i) const { return static_cast<FakeOut*>(output(i)); }
    FakeIn* in(int i) const { return static_cast<FakeIn*>(input(i)); }

    std::atomic<int> latency{0};
    int failOpen = 0;
    int failPrepare = 0;
    int opens = 0;
    int scans = 0;

private:
    std::string name_;
    int outputs_;
    int inputs_;
    int period_;
    int fifoSize_;
};

} // namespace standalone_test
