// Protocol 0 of the audio layer, "Direct X": stereo 16-bit output at 44100 Hz through a device
// of the DirectSound role (the ALSA back end), without input. A 1 ms periodic timer moves
// samples from the two channel FIFOs into the looping secondary buffer, keeping the latency
// queued ahead of the play cursor, and then runs the render pump to refill the FIFOs. Channel 0
// (left) owns the device, its buffers and the timer; channel 1 (right) only has its FIFO.
// Thread: user-interface, except onTimer (the timer's thread, the device thread here).
#pragma once

#include "standalone/audio.h"
#include "standalone/direct_sound.h"

#include <atomic>
#include <memory>
#include <vector>

namespace standalone {

class DXManager;

class DXAudioOut final : public AudioOut {
public:
    static constexpr int kBufferFrames = 8800; // twice the largest buffer size

    DXAudioOut(DXManager& manager, int index, bool passive, std::string identifier,
               std::string name);
    ~DXAudioOut() override;
    int setBufferSize(int frames) override;
    int release() override;
    int start() override;
    int stop() override;
    int writableFrames() noexcept override;
    void toDevice() noexcept override {}
    // One timer step (active channel).
    void onTimer() noexcept;
    int writePosition() const { return writePosition_; }

private:
    static void timerCallback(void* user) { static_cast<DXAudioOut*>(user)->onTimer(); }

    DXManager& manager_;
    const bool passive_;
    const std::string identifier_;
    std::unique_ptr<ds::Device> device_;
    std::unique_ptr<ds::SoundBuffer> secondary_;
    bool primary_ = false;
    std::atomic<bool> busy_{false};
    std::atomic<bool> playPending_{false};
    int writePosition_ = 0;
    int timer_ = 0;
    bool timerRunning_ = false;
};

class DXManager final : public AudioManager {
public:
    static constexpr int kMinLatency = 220;
    static constexpr int kMaxLatency = 4400;

    DXManager(std::unique_ptr<ds::System> system, void* window);
    ~DXManager() override;

    std::string protocolName() const override { return "Direct X"; }
    int deviceCount() override { return static_cast<int>(devices_.size()); }
    std::string deviceName(int i) override;
    int openDevice(int i) override;
    // Clamped to 220..4400 frames; takes effect at the timer's next step.
    int setLatency(int frames) override;
    bool hasControlPanel() override { return false; }
    int canSampleRate(double rate) override;
    int setSampleRate(double) override { return 0; }

    ds::System& system() { return *system_; }
    void* window() const { return window_; }
    int openIndex() const { return open_; }

private:
    std::unique_ptr<ds::System> system_;
    void* window_;
    std::vector<ds::DeviceEntry> devices_;
    int open_ = -1;
};

} // namespace standalone
