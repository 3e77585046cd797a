// The DirectSound role's device layer: the device list, a device with its primary buffer, a
// looping secondary buffer of 16-bit stereo frames with lock/unlock and a play cursor, and the
// 1 ms periodic timer. The ALSA back end implements it; tests use a fake with a scripted play
// cursor and a timer they fire by hand.
// Thread: user-interface, except lock/unlock/playCursor/play, which the timer thread also calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace standalone::ds {

// 16-bit PCM, 2 channels, 44100 frames a second.
inline constexpr int kFrameBytes = 4;
inline constexpr int kRate = 44100;

struct DeviceEntry {
    bool hasIdentifier = true; // the system's default entry has none and is never listed
    std::string identifier;
    std::string description;
    std::string module;
};

class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    // The region of `bytes` from `offset`, as two parts when it wraps at the end.
    virtual bool lock(int offset, int bytes, void** first, int* firstBytes, void** second,
                      int* secondBytes) = 0;
    virtual void unlock() = 0;
    // Starts looping playback; false when the device refuses (for now).
    virtual bool play() = 0;
    virtual void stop() = 0;
    // The play cursor in bytes; false when it cannot be read.
    virtual bool playCursor(int& bytes) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual bool setCooperativeLevel(void* window) = 0;
    // The primary buffer in the 16-bit stereo format; false when it or its format fails.
    virtual bool createPrimaryBuffer() = 0;
    virtual void releasePrimaryBuffer() = 0;
    // A looping buffer of `bytes`; null when it cannot be made.
    virtual std::unique_ptr<SoundBuffer> createSecondaryBuffer(int bytes) = 0;
};

class System {
public:
    using TimerCallback = void (*)(void* user);
    virtual ~System() = default;
    virtual std::vector<DeviceEntry> enumerate() = 0;
    virtual std::unique_ptr<Device> createDevice(const std::string& identifier) = 0;
    virtual bool beginPeriod() = 0; // the 1 ms timer resolution
    virtual void endPeriod() = 0;
    // A periodic timer; 0 when it cannot be started.
    virtual int startTimer(int periodMs, TimerCallback callback, void* user) = 0;
    // Returns once the timer's callback no longer runs.
    virtual void killTimer(int id) = 0;
};

} // namespace standalone::ds
