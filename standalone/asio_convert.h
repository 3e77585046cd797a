// Conversion between float samples and the sample types of a driver channel. Integer values are
// computed in double and truncated toward zero, so +1.0 reaches the largest value without
// overflow; in the 16-, 18-, 20- and 24-bit types inside 32-bit slots the other bytes of a slot
// are left as they are. Unknown types write and read nothing.
// Thread: any (pure; no allocation).
#pragma once

namespace standalone::asio {

// Bytes per sample of a type; 0 for an unknown type.
int sampleBytes(long type) noexcept;
// Writes `count` samples starting at frame `offset` of the half-buffer.
void convertToDevice(const float* source, int offset, long type, void* halfBuffer,
                     int count) noexcept;
// Reads the half-buffer from its start: `firstCount` samples into `first`, then `secondCount`
// into `second`.
void convertFromDevice(const void* halfBuffer, long type, float* first, int firstCount,
                       float* second, int secondCount) noexcept;

} // namespace standalone::asio
