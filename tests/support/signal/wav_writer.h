// Writes a signal as a 32-bit float WAV file, for listening to and drawing what a test
// rendered (header-only).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace test_signal {

// Writes channels (of equal length, interleaved in the file) at a sample rate; false when the
// file cannot be written whole.
inline bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels,
                     std::uint32_t rate) {
    std::string bytes;
    const auto put = [&](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const auto count = static_cast<std::uint32_t>(channels.size());
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    const auto data = static_cast<std::uint32_t>(frames * count * sizeof(float));
    bytes += "RIFF";
    put(38 + data, 4);
    bytes += "WAVEfmt ";
    put(18, 4);
    put(3, 2); // IEEE float
    put(count, 2);
    put(rate, 4);
    put(rate * 4 * count, 4);
    put(4 * count, 2);
    put(32, 2);
    put(0, 2); // no extension
    bytes += "data";
    put(data, 4);
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto& channel : channels) {
            std::uint32_t word;
            std::memcpy(&word, &channel[i], sizeof word);
            put(word, 4);
        }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

inline bool writeStereoWav(const std::string& path, const std::vector<float>& left,
                           const std::vector<float>& right, std::uint32_t rate) {
    return writeWav(path, {left, right}, rate);
}

} // namespace test_signal
