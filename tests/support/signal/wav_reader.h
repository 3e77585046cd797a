// Reads one channel (the first unless told) of a WAV file that a test rendered or recorded
// (header-only).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_signal {

// Samples of one channel of a WAV file's bytes (32-bit float or 16/24-bit integer); empty when
// unreadable or the file has no such channel.
inline std::vector<float> channelOf(const std::string& d, unsigned channel) {
    std::vector<float> out;
    if (d.size() < 12 || d.compare(8, 4, "WAVE") != 0) return out;
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(d[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(d[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    unsigned format = 0, channels = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= d.size();) {
        const std::string id = d.substr(at, 4);
        const std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= d.size()) {
            format = u16(body);
            channels = u16(body + 2);
            bits = u16(body + 14);
        } else if (id == "data" && channels > channel) {
            const std::size_t end = std::min(d.size(), body + size);
            const std::size_t bytes = bits / 8;
            for (std::size_t p = body + bytes * channel; bytes > 0 && p + bytes <= end;
                 p += bytes * channels) {
                if (format == 3 && bits == 32) {
                    float v;
                    std::memcpy(&v, d.data() + p, 4);
                    out.push_back(v);
                } else if (format == 1 && bits == 16) {
                    out.push_back(static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f);
                } else if (format == 1 && bits == 24) {
                    const auto raw = static_cast<std::int32_t>(u32(p) << 8) >> 8;
                    out.push_back(static_cast<float>(raw) / 8388608.0f);
                }
            }
            return out;
        }
        at = body + size + (size & 1);
    }
    return out;
}

inline std::vector<float> firstChannelOf(const std::string& d) {
    return channelOf(d, 0);
}

// The same from a file; empty when it cannot be read.
inline std::vector<float> readWav(const std::string& path, unsigned channel = 0) {
    std::ifstream in(path, std::ios::binary);
    return channelOf(std::string(std::istreambuf_iterator<char>(in), {}), channel);
}

} // namespace test_signal
