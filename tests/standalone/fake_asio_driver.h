// A driver of the ASIO role for tests: a scripted list of drivers, channels, buffer sizes and
// answers; its buffers are real, and the test plays the driver's thread with switchBuffers.
#pragma once

#include "standalone/asio_convert.h"
#include "standalone/asio_driver.h"

#include <cstring>
#include <string>
#include <vector>

namespace standalone_test {

namespace asio = standalone::asio;

// Answers driver calls from public fields that a test sets beforehand, and counts the calls so the
// test can check them afterwards. createBuffers allocates real sample memory, hands out pointers
// into it and keeps the callback table. switchBuffers then calls that table on the test's own
// thread, and half reads back what was written. So createBuffers must come before either of them,
// and the callback table must outlive every switch, since only its address is kept.
class FakeAsioDriver final : public asio::Driver {
public:
    std::vector<std::string> names{"Dummy ASIO", "Card"};
    long inputs = 2;
    long outputs = 2;
    long bufferSize = 100;
    long type = asio::kFloat32LSB;
    double rate = 44100.0;
    std::vector<double> acceptedRates{44100.0, 48000.0};
    asio::Error rateError = asio::kOk;
    asio::Error startAnswer = asio::kOk;
    bool failLoad = false;
    std::string loaded; // the name of the last driver loaded
    int loads = 0, exits = 0, starts = 0, stops = 0, creates = 0, disposes = 0;
    const asio::Callbacks* callbacks = nullptr;
    std::vector<asio::BufferInfo> infos;
    std::vector<std::vector<unsigned char>> memory;

    int driverNames(char (*out)[kNameBytes], int max) override {
        int n = 0;
        for (const auto& name : names) {
            if (n == max) break;
            // Copies at most kNameBytes - 1 bytes; strncpy pads shorter names with zeros, but the
            // slot's last byte stays as the caller left it.
            std::strncpy(out[n], name.c_str(), kNameBytes - 1);
            ++n;
        }
        return n;
    }
    bool loadDriver(const char* name) override {
        // The attempt and the name are recorded even when failLoad makes the load fail.
        ++loads;
        loaded = name;
        return !failLoad;
    }
    asio::Error init(void*) override { return asio::kOk; }
    asio::Error exit() override {
        ++exits;
        return asio::kOk;
    }
    asio::Error getChannels(long& in, long& out) override {
        in = inputs;
        out = outputs;
        return asio::kOk;
    }
    asio::Error getBufferSize(long& minimum, long& maximum, long& preferred,
                              long& granularity) override {
        // Three equal limits leave one size to choose; createBuffers itself takes any frame count.
        minimum = maximum = preferred = bufferSize;
        granularity = 0;
        return asio::kOk;
    }
    asio::Error getChannelInfo(asio::ChannelInfo& info) override {
        const std::string name =
            (info.isInput ? "capture_" : "playback_") + std::to_string(info.channel + 1);
        // Channel numbers start at 0 and names at 1: output channel 0 becomes "playback_1".
        std::strncpy(info.name, name.c_str(), sizeof info.name - 1);
        info.type = type;
        return asio::kOk;
    }
    asio::Error createBuffers(asio::BufferInfo* list, long count, long frames,
                              const asio::Callbacks* cb) override {
        ++creates;
        callbacks = cb;
        // One zeroed block per channel half, sized by the current type, so type must be set first.
        // Four channels of 100 four-byte samples give 8 blocks of 400 bytes. A second call
        // replaces the blocks, and pointers from the first become invalid.
        memory.assign(
            static_cast<std::size_t>(2 * count),
            std::vector<unsigned char>(static_cast<std::size_t>(frames * asio::sampleBytes(type))));
        for (long k = 0; k < count; ++k)
            for (int h = 0; h < 2; ++h)
                list[k].buffers[h] = memory[static_cast<std::size_t>(2 * k + h)].data();
        infos.assign(list, list + count);
        return asio::kOk;
    }
    asio::Error disposeBuffers() override {
        // The memory stays allocated, so a test can still read the samples after disposal.
        ++disposes;
        return asio::kOk;
    }
    asio::Error start() override {
        ++starts;
        return startAnswer;
    }
    asio::Error stop() override {
        ++stops;
        return asio::kOk;
    }
    asio::Error canSampleRate(double r) override {
        for (double a : acceptedRates)
            if (a == r) return asio::kOk;
        return asio::kNoClock;
    }
    asio::Error getSampleRate(double& r) override {
        // The rate is written even when rateError reports a failure.
        r = rate;
        return rateError;
    }
    asio::Error setSampleRate(double r) override {
        // A refused rate leaves the current one unchanged.
        if (canSampleRate(r) != asio::kOk) return asio::kNoClock;
        rate = r;
        return asio::kOk;
    }
    asio::Error getSamplePosition(std::int64_t& position, std::int64_t& time) override {
        position = time = 0;
        return asio::kOk;
    }
    asio::Error getLatencies(long& in, long& out) override {
        in = out = bufferSize;
        return asio::kOk;
    }
    asio::Error outputReady() override { return asio::kNotPresent; }
    asio::Error controlPanel() override { return asio::kNotPresent; }

    // The driver's thread: half `half` is due.
    void switchBuffers(long half) { callbacks->bufferSwitch(half, true); }
    // Buffer k's half as floats (for Float32LSB channels).
    const float* half(long k, long h) const {
        // k is the position in the list given to createBuffers, not the channel number: k = 2, h =
        // 1 reads block 5.
        return reinterpret_cast<const float*>(memory[static_cast<std::size_t>(2 * k + h)].data());
    }
};

} // namespace standalone_test
