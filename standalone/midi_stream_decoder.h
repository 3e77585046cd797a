// Turns a MIDI byte stream into packed short messages (status in bits 0-7, data 1 in bits 8-15,
// data 2 in bits 16-23), as the system's MIDI input delivers them: running status is expanded,
// real-time bytes (clock, start, continue, stop, ...) come out at once, even inside another
// message, and system-exclusive data is skipped. A note-on with velocity 0 stays a note-on.
// Thread: one stream per decoder, on the thread that feeds it.
#pragma once

#include <cstdint>

namespace standalone {

class MidiStreamDecoder {
public:
    // Feeds one byte; answers the completed message, or 0 when none is complete.
    std::int32_t feed(std::uint8_t byte) noexcept;
    void reset() noexcept { *this = MidiStreamDecoder(); }

private:
    int status_ = 0; // running status; 0 none
    int needed_ = 0; // data bytes of the running status
    int data_[2] = {0, 0};
    int have_ = 0;
    bool inSysEx_ = false;
};

} // namespace standalone
