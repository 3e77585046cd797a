#include "standalone/midi_stream_decoder.h"

namespace standalone {
namespace {

// Data bytes that follow a status byte.
int dataBytes(int status) {
    switch (status >> 4) {
    case 0xC:
    case 0xD:
        return 1;
    case 0xF:
        switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        default:
            return 0;
        }
    default:
        return 2;
    }
}

} // namespace

std::int32_t MidiStreamDecoder::feed(std::uint8_t byte) noexcept {
    if (byte >= 0xF8) return byte; // real time: never disturbs the message around it
    if (byte & 0x80) {
        have_ = 0;
        inSysEx_ = byte == 0xF0;
        if (inSysEx_ || byte == 0xF7) {
            status_ = 0;
            return 0;
        }
        const int needed = dataBytes(byte);
        if (needed == 0) {
            status_ = 0; // system common messages cancel running status
            return byte;
        }
        status_ = byte;
        needed_ = needed;
        return 0;
    }
    if (inSysEx_ || status_ == 0) return 0;
    data_[have_++] = byte;
    if (have_ < needed_) return 0;
    have_ = 0;
    const std::int32_t message = status_ | (data_[0] << 8) | (needed_ == 2 ? data_[1] << 16 : 0);
    // Running status holds only for channel messages.
    if (status_ >= 0xF0) status_ = 0;
    return message;
}

} // namespace standalone
