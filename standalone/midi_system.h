// The system's MIDI inputs, in the role of the multimedia MIDI-in functions: a list of input
// devices fixed when the back end is created; a device opened with a receiver delivers every
// short message (packed as in midi_stream_decoder.h) to it while started. System-exclusive data
// never reaches a receiver.
// Thread: open, start, stop and close on the user-interface thread; receivers are called on the
// back end's MIDI thread. After close returns, the device's receiver is no longer running and
// is not called again.
#pragma once

#include <cstdint>
#include <string>

namespace standalone {

class MidiSystem {
public:
    using Receiver = void (*)(void* instance, std::int32_t message);

    virtual ~MidiSystem() = default;
    virtual int deviceCount() = 0;
    virtual std::string deviceName(int device) = 0;
    virtual bool open(int device, Receiver receiver, void* instance) = 0;
    virtual bool start(int device) = 0;
    virtual void stop(int device) = 0;
    virtual void close(int device) = 0;
};

} // namespace standalone
