// One chunk of a bank file or of the library cache file: a four-character tag, the data length
// as a big-endian 16-bit number, and at most 512 bytes of data (a text without terminator).
// Counts are decimal texts of at least two digits ("%.2d"). Results are PresetFileError codes.
// Thread: the caller's (one chunk object per file in use).
#pragma once

#include <cstdint>

class CCPFileIO;

class ChunkIO {
public:
    static constexpr int kMaxData = 512;

    // The first four characters of text become the tag of the next chunk written. 0, -1.
    int setTag(const char* text);
    // 0, -1 (missing), -6 (count above 512: the previous data stay).
    int setData(const void* bytes, int count);
    // Binds an open file; -1 when missing, -8 when it is not open (nothing is bound then).
    int attach(CCPFileIO* file);
    // Forgets the file (before the file object is closed or deleted).
    void detach() { file_ = nullptr; }
    // Writes tag, length and data. 0, -1 (no file), -3 (a write failed).
    int writeChunk();
    // Reads one chunk; notes whether its tag equals expectedTag's first four characters and
    // carries on either way. 0, -1, -2 (the file ended inside the chunk), -6 (length > 512,
    // nothing more read).
    int readChunk(const char* expectedTag);
    bool tagMatched() const { return matched_; }
    int length() const { return length_; }
    const char* data() const { return data_; }
    // The data and a terminator into buffer (at least 513 bytes). 0, -1.
    int dataText(char* buffer) const;
    // Parses the data as "%d" would; out unchanged when it holds no number. 0.
    int dataInt(int* out) const;
    // The data as a count: decimal digits only, 0 to maximum. 0, -5 otherwise.
    int dataCount(int* out, int maximum) const;
    void flush();

    // Writes one chunk with that tag and data. 0 or the first failing step's code.
    int put(const char* tag, const void* bytes, int count);
    // Writes a count chunk ("%.2d").
    int putCount(const char* tag, int count);

private:
    char tag_[4] = {};
    std::uint16_t length_ = 0;
    CCPFileIO* file_ = nullptr;
    bool matched_ = false;
    char data_[kMaxData + 1] = {};
};
