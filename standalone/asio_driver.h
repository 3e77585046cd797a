// The ASIO role's driver layer: the calls the "Asio" protocol makes of a driver (driver list,
// load, init, channels, buffer sizes, sample types, buffers with callbacks, start and stop,
// sample rate, latencies, output-ready, control panel), with the protocol's own records. The
// JACK back end implements it; tests use a fake.
// Thread: every call on the user-interface thread, except the callbacks, which the driver makes
// on its own thread (asioMessage on any thread).
#pragma once

#include <cstdint>

namespace standalone::asio {

using Error = long;
inline constexpr Error kOk = 0;
inline constexpr Error kSuccess = 0x3f4847a0;
inline constexpr Error kNotPresent = -1000;
inline constexpr Error kHWMalfunction = -999;
inline constexpr Error kInvalidParameter = -998;
inline constexpr Error kInvalidMode = -997;
inline constexpr Error kSPNotAdvancing = -996;
inline constexpr Error kNoClock = -995;
inline constexpr Error kNoMemory = -994;

// Sample types of a driver channel.
enum SampleType : long {
    kInt16MSB = 0,
    kInt24MSB = 1,
    kInt32MSB = 2,
    kFloat32MSB = 3,
    kFloat64MSB = 4,
    kInt32MSB16 = 8,
    kInt32MSB18 = 9,
    kInt32MSB20 = 10,
    kInt32MSB24 = 11,
    kInt16LSB = 16,
    kInt24LSB = 17,
    kInt32LSB = 18,
    kFloat32LSB = 19,
    kFloat64LSB = 20,
    kInt32LSB16 = 24,
    kInt32LSB18 = 25,
    kInt32LSB20 = 26,
    kInt32LSB24 = 27,
};

struct ChannelInfo {
    long channel = 0;
    bool isInput = false;
    bool isActive = false;
    long group = 0;
    long type = kFloat32LSB;
    char name[32] = {};
};

struct BufferInfo {
    bool isInput = false;
    long channel = 0;
    void* buffers[2] = {nullptr, nullptr}; // the two halves, filled by createBuffers
};

// Bits of Time::flags.
inline constexpr unsigned long kSystemTimeValid = 1;
inline constexpr unsigned long kSamplePositionValid = 2;

struct Time {
    double sampleRate = 0.0;
    std::int64_t samplePosition = 0;
    std::int64_t systemTime = 0;
    unsigned long flags = 0;
};

// Selectors of asioMessage.
enum MessageSelector : long {
    kSelectorSupported = 1,
    kEngineVersion = 2,
    kResetRequest = 3,
    kBufferSizeChange = 4,
    kResyncRequest = 5,
    kLatenciesChanged = 6,
    kSupportsTimeInfo = 7,
    kSupportsTimeCode = 8,
    kMmcCommand = 9,
};

struct Callbacks {
    void (*bufferSwitch)(long half, bool processNow) = nullptr;
    void (*sampleRateDidChange)(double rate) = nullptr;
    long (*asioMessage)(long selector, long value, void* message, double* opt) = nullptr;
    Time* (*bufferSwitchTimeInfo)(Time* time, long half, bool processNow) = nullptr;
};

class Driver {
public:
    static constexpr int kNameBytes = 32;

    virtual ~Driver() = default;
    // Up to `max` driver names; answers how many were written.
    virtual int driverNames(char (*names)[kNameBytes], int max) = 0;
    virtual bool loadDriver(const char* name) = 0;
    virtual Error init(void* systemReference) = 0;
    virtual Error exit() = 0;
    virtual Error getChannels(long& inputs, long& outputs) = 0;
    virtual Error getBufferSize(long& minimum, long& maximum, long& preferred,
                                long& granularity) = 0;
    virtual Error getChannelInfo(ChannelInfo& info) = 0;
    virtual Error createBuffers(BufferInfo* infos, long count, long frames,
                                const Callbacks* callbacks) = 0;
    virtual Error disposeBuffers() = 0;
    virtual Error start() = 0;
    virtual Error stop() = 0;
    virtual Error canSampleRate(double rate) = 0;
    virtual Error getSampleRate(double& rate) = 0;
    virtual Error setSampleRate(double rate) = 0;
    virtual Error getSamplePosition(std::int64_t& position, std::int64_t& systemTime) = 0;
    virtual Error getLatencies(long& input, long& output) = 0;
    virtual Error outputReady() = 0;
    virtual Error controlPanel() = 0;
    // True once the loaded driver's device has gone away (a JACK server that ended): nothing
    // plays until the driver is exited and another is loaded. Thread: any.
    virtual bool serverLost() { return false; }
};

} // namespace standalone::asio
