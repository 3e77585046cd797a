// Protocol 1 of the audio layer, "Asio": input and output through a driver of the ASIO role (the
// JACK back end), at the driver's preferred buffer size, with the driver's buffer switch as the
// device thread. The driver's callbacks carry no user pointer, so they reach the one manager
// through a process-wide pointer that the manager clears when it is destroyed.
//
// A reset request from the driver (for example a new buffer size) arrives on the driver's
// thread; it is only noted there and carried out on the user-interface thread by
// serviceRequests, which reads the buffer size again before the buffers are created anew.
// Thread: user-interface, except the buffer switch (driver thread) and asioMessage (any).
#pragma once

#include "standalone/asio_driver.h"
#include "standalone/audio.h"

#include <atomic>
#include <memory>
#include <string>

namespace standalone {

class AsioManager;

class AsioAudioIn final : public AudioIn {
public:
    AsioAudioIn(AsioManager& manager, int index, asio::ChannelInfo& info, asio::BufferInfo& buffer);
    int start() override { return 0; }
    int stop() override { return 0; }
    int setBufferSize(int frames) override;
    int release() override;
    bool isAvailable() override { return true; }
    void fromDevice() noexcept override;
    int bufferFrames() override { return block_; }

private:
    AsioManager& manager_;
    asio::ChannelInfo& info_;
    asio::BufferInfo& buffer_;
    int frames_ = 0;
    int block_ = 0;
};

class AsioAudioOut final : public AudioOut {
public:
    AsioAudioOut(AsioManager& manager, int index, asio::ChannelInfo& info,
                 asio::BufferInfo& buffer);
    int setBufferSize(int frames) override;
    int release() override;
    int start() override { return 0; }
    int stop() override { return 0; }
    int writableFrames() noexcept override;
    void toDevice() noexcept override;

private:
    AsioManager& manager_;
    asio::ChannelInfo& info_;
    asio::BufferInfo& buffer_;
    int frames_ = 0;
};

class AsioManager final : public AudioManager {
public:
    static constexpr int kMaxDrivers = 100;
    static constexpr int kMaxChannelsPerSide = 32;

    // Builds the driver list. The window handle is the driver's system reference.
    AsioManager(std::unique_ptr<asio::Driver> driver, void* window);
    ~AsioManager() override;

    int prepare(int frames) override;
    int releaseBuffers() override;
    std::string protocolName() const override { return "Asio"; }
    int deviceCount() override { return driverCount_; }
    std::string deviceName(int i) override;
    int openDevice(int i) override;
    int start() override;
    int stop() override;
    int scanDevices() override;
    void closeDevice() override;
    int setLatency(int) override { return 0; }
    bool hasControlPanel() override { return true; }
    int showControlPanel() override;
    int canSampleRate(double rate) override;
    int setSampleRate(double rate) override;
    int serviceRequests() override;
    int deviceLost() override;

    static int mapAsioError(asio::Error error);
    // The driver's callbacks.
    static void asioBufferSwitch(long half, bool processNow);
    static asio::Time* asioBufferSwitchTimeInfo(asio::Time* time, long half, bool processNow);
    static long asioMessage(long selector, long value, void* message, double* opt);
    static void asioSampleRateDidChange(double rate);

    int currentHalf() const { return half_.load(std::memory_order_acquire); }
    int bufferFrames() const { return bufferSize_; }
    long inputLatency() const { return inputLatency_; }
    long outputLatency() const { return outputLatency_; }

private:
    bool loadDriver(const char* name);
    void createChannels();
    // Stop, release, prepare and start again with the open driver.
    int restart();

    std::unique_ptr<asio::Driver> driver_;
    void* window_;
    char names_[kMaxDrivers][asio::Driver::kNameBytes] = {};
    int driverCount_ = 0;
    int open_ = -1;
    bool loaded_ = false;
    bool buffersCreated_ = false;
    bool started_ = false;
    asio::Callbacks callbacks_;
    long inputs_ = 0;
    long outputs_ = 0;
    long bufferCount_ = 0;
    asio::ChannelInfo channels_[2 * kMaxChannelsPerSide];
    asio::BufferInfo buffers_[2 * kMaxChannelsPerSide];
    long minimum_ = 0, maximum_ = 0, preferred_ = 0, granularity_ = 0;
    int bufferSize_ = 0;
    int latencyFrames_ = -1;
    bool outputReady_ = false;
    long inputLatency_ = 0;
    long outputLatency_ = 0;
    std::atomic<int> half_{1};
    std::atomic<bool> resetRequested_{false};
};

} // namespace standalone
