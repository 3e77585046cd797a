/*
 * Turns float samples into the byte layout of a driver channel and back. formatOf describes a
 * sample type as a Format; writeOne and readOne follow that description for one sample, leaving
 * byte order to putBytes and getBytes, and the two public conversions walk a half-buffer slot by
 * slot. No state is kept between calls, so the type is looked up again on each one.
 */
#include "standalone/asio_convert.h"

#include "standalone/asio_driver.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace standalone::asio {
namespace {

enum class Kind { None, Int, Float32, Float64 };

// How one type lays out a sample: the slot's width, the byte order, and for integers the
// value's width and place inside the slot, its scale and the shift that reads it as 32 bits.
struct Format {
    Kind kind = Kind::None;
    int bytes = 0;
    bool bigEndian = false;
    int valueBytes = 0;
    // Counted from the slot's first byte. A 16-bit value in a 32-bit slot sits at 2 when
    // big-endian and at 0 when little-endian, the low-order end in both cases.
    int valueOffset = 0;
    // The largest positive value of the type, for example 131071 for 18 bits, so a sample of 1.0
    // still fits.
    double scale = 0.0;
    // Moves the value's sign bit up to bit 31: 14 for 18 bits, 8 for 24. The 16-bit types leave it
    // 0 because readOne divides them instead.
    int shift = 0;
};

Format formatOf(long type) noexcept {
    switch (type) {
    case kInt16MSB:
        return {Kind::Int, 2, true, 2, 0, 32767.0, 0};
    case kInt24MSB:
        return {Kind::Int, 3, true, 3, 0, 8388607.0, 8};
    case kInt32MSB:
        return {Kind::Int, 4, true, 4, 0, 2147483647.0, 0};
    case kFloat32MSB:
        return {Kind::Float32, 4, true};
    case kFloat64MSB:
        return {Kind::Float64, 8, true};
    case kInt32MSB16:
        return {Kind::Int, 4, true, 2, 2, 32767.0, 0};
    // Three bytes carry the 18 bits, with the sign repeated up to bit 23.
    case kInt32MSB18:
        return {Kind::Int, 4, true, 3, 1, 131071.0, 14};
    case kInt32MSB20:
        return {Kind::Int, 4, true, 3, 1, 524287.0, 12};
    case kInt32MSB24:
        return {Kind::Int, 4, true, 3, 1, 8388607.0, 8};
    case kInt16LSB:
        return {Kind::Int, 2, false, 2, 0, 32767.0, 0};
    case kInt24LSB:
        return {Kind::Int, 3, false, 3, 0, 8388607.0, 8};
    case kInt32LSB:
        return {Kind::Int, 4, false, 4, 0, 2147483647.0, 0};
    case kFloat32LSB:
        return {Kind::Float32, 4, false};
    case kFloat64LSB:
        return {Kind::Float64, 8, false};
    case kInt32LSB16:
        return {Kind::Int, 4, false, 2, 0, 32767.0, 0};
    case kInt32LSB18:
        return {Kind::Int, 4, false, 3, 0, 131071.0, 14};
    case kInt32LSB20:
        return {Kind::Int, 4, false, 3, 0, 524287.0, 12};
    case kInt32LSB24:
        return {Kind::Int, 4, false, 3, 0, 8388607.0, 8};
    // Kind::None and zero bytes: both conversions test the kind and return before touching a
    // buffer.
    default:
        return {};
    }
}

// `n` bytes of `value`, lowest first (little-endian) or highest first.
void putBytes(unsigned char* at, std::uint64_t value, int n, bool bigEndian) noexcept {
    for (int i = 0; i < n; ++i) {
        // With n = 3 and value 0x123456, i = 0 yields 0x56, which lands in at[0] for little-endian
        // and in at[2] for big-endian. Higher bytes of a negative value are simply dropped.
        const auto byte = static_cast<unsigned char>(value >> (8 * i));
        at[bigEndian ? n - 1 - i : i] = byte;
    }
}

std::uint64_t getBytes(const unsigned char* at, int n, bool bigEndian) noexcept {
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i)
        value |= static_cast<std::uint64_t>(at[bigEndian ? n - 1 - i : i]) << (8 * i);
    return value;
}

void writeOne(const Format& f, unsigned char* slot, float x) noexcept {
    switch (f.kind) {
    case Kind::Int: {
        // The render clamps; a stray value must still not wrap or overflow.
        const double clamped = x >= 1.0f ? 1.0 : x <= -1.0f ? -1.0 : x == x ? x : 0.0;
        // For 16 bits, 0.5 gives 16383.5 and is stored as 16383; -1.0 gives -32767, so -32768 is
        // never written.
        const auto v = static_cast<std::int64_t>(std::trunc(clamped * f.scale));
        putBytes(slot + f.valueOffset, static_cast<std::uint64_t>(v), f.valueBytes, f.bigEndian);
        break;
    }
    case Kind::Float32: {
        // The bit pattern goes through an integer so that putBytes can order its bytes. Float
        // types are not clamped.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &x, 4);
        putBytes(slot, bits, 4, f.bigEndian);
        break;
    }
    case Kind::Float64: {
        const double d = x;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        putBytes(slot, bits, 8, f.bigEndian);
        break;
    }
    case Kind::None:
        break;
    }
}

float readOne(const Format& f, const unsigned char* slot) noexcept {
    switch (f.kind) {
    case Kind::Int: {
        const std::uint64_t raw = getBytes(slot + f.valueOffset, f.valueBytes, f.bigEndian);
        // Shifting the value to the top of 64 bits and back copies its sign down: three bytes
        // 0xFFFFFF move by 40 bits each way and become -1.
        const int bits = 8 * f.valueBytes;
        // Sign-extended from the value's width.
        const std::int64_t v = static_cast<std::int64_t>(raw << (64 - bits)) >> (64 - bits);
        // Divides by the scale used for writing, so 32767 reads as exactly 1.0 and -32768 as
        // slightly less than -1.0.
        if (f.valueBytes == 2) return static_cast<float>(static_cast<double>(v) / 32767.0);
        // Shifted as unsigned because the value may be negative. Full scale in 18 bits, 131071,
        // becomes 2147467264 and reads as about 0.99999.
        const auto wide = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << f.shift);
        return static_cast<float>(static_cast<double>(wide) * (1.0 / 2147483648.0));
    }
    case Kind::Float32: {
        const auto bits = static_cast<std::uint32_t>(getBytes(slot, 4, f.bigEndian));
        float x = 0.0f;
        std::memcpy(&x, &bits, 4);
        return x;
    }
    case Kind::Float64: {
        const std::uint64_t bits = getBytes(slot, 8, f.bigEndian);
        double d = 0.0;
        std::memcpy(&d, &bits, 8);
        return static_cast<float>(d);
    }
    case Kind::None:
        break;
    }
    return 0.0f;
}

} // namespace

int sampleBytes(long type) noexcept {
    return formatOf(type).bytes;
}

void convertToDevice(const float* source, int offset, long type, void* halfBuffer,
                     int count) noexcept {
    const Format f = formatOf(type);
    if (f.kind == Kind::None || source == nullptr || halfBuffer == nullptr) return;
    auto* out = static_cast<unsigned char*>(halfBuffer) + offset * f.bytes;
    // These samples already have the float layout of a little-endian host, so they are copied
    // whole.
    if (type == kFloat32LSB) {
        std::memcpy(out, source, static_cast<std::size_t>(count) * sizeof(float));
        return;
    }
    for (int k = 0; k < count; ++k)
        writeOne(f, out + k * f.bytes, source[k]);
}

void convertFromDevice(const void* halfBuffer, long type, float* first, int firstCount,
                       float* second, int secondCount) noexcept {
    const Format f = formatOf(type);
    if (f.kind == Kind::None || halfBuffer == nullptr) return;
    const auto* in = static_cast<const unsigned char*>(halfBuffer);
    // A null `first` loses its samples, but the input still moves on by firstCount, so `second`
    // receives the frames meant for it.
    for (int k = 0; k < firstCount && first != nullptr; ++k)
        first[k] = readOne(f, in + k * f.bytes);
    in += firstCount * f.bytes;
    for (int k = 0; k < secondCount && second != nullptr; ++k)
        second[k] = readOne(f, in + k * f.bytes);
}

} // namespace standalone::asio
