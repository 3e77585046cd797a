/*
 * Moves one chunk at a time between the object's own buffers and the attached file. A writer calls
 * put, or putCount for a number, which fills tag and data and then writes both; a reader calls
 * readChunk and then asks tagMatched and a data method about what arrived. Writing and reading
 * share the data buffer and the length, so each chunk replaces the data of the one before.
 */
#include "presets/chunk_io.h"

#include "presets/file_io.h"

#include <charconv>
#include <cstdio>
#include <cstring>

int ChunkIO::setTag(const char* text) {
    if (text == nullptr) return kFileNotOpened;
    // Fewer than four characters: the terminator and zero bytes fill the rest.
    std::memset(tag_, 0, sizeof tag_);
    for (std::size_t i = 0; i < sizeof tag_ && text[i] != '\0'; ++i)
        tag_[i] = text[i];
    return kFileOk;
}

int ChunkIO::setData(const void* bytes, int count) {
    if (bytes == nullptr && count != 0) return kFileNotOpened;
    // The limit keeps the 16-bit cast below exact and leaves the last of the 513 bytes for the
    // terminator.
    if (count < 0 || count > kMaxData) return kChunkTooLong;
    if (count > 0) std::memcpy(data_, bytes, static_cast<std::size_t>(count));
    length_ = static_cast<std::uint16_t>(count);
    data_[length_] = '\0';
    return kFileOk;
}

int ChunkIO::attach(CCPFileIO* file) {
    if (file == nullptr) return kFileNotOpened;
    if (file->state() != 0) {
        file_ = nullptr;
        return kChunkFileNotOpen;
    }
    file_ = file;
    return kFileOk;
}

int ChunkIO::writeChunk() {
    if (file_ == nullptr) return kFileNotOpened;
    // High byte first: a length of 300 is written as 1 and 44, which readChunk turns back with 1 *
    // 256 + 44.
    const unsigned char lengthBytes[2] = {static_cast<unsigned char>(length_ >> 8),
                                          static_cast<unsigned char>(length_ & 0xFF)};
    if (file_->write(tag_, 1, 4) != kFileOk || file_->write(lengthBytes, 1, 2) != kFileOk)
        return kChunkWriteFailed;
    if (length_ > 0 && file_->write(data_, 1, length_) != kFileOk) return kChunkWriteFailed;
    return kFileOk;
}

int ChunkIO::readChunk(const char* expectedTag) {
    if (file_ == nullptr) return kFileNotOpened;
    char tag[4];
    if (file_->read(tag, 1, 4) != 4) return kChunkShortRead;
    matched_ = expectedTag != nullptr && std::strncmp(tag, expectedTag, 4) == 0;
    unsigned char lengthBytes[2];
    if (file_->read(lengthBytes, 1, 2) != 2) return kChunkShortRead;
    const int length = lengthBytes[0] * 256 + lengthBytes[1];
    if (length > kMaxData) return kChunkTooLong;
    if (length > 0 && file_->read(data_, 1, static_cast<std::size_t>(length)) != length)
        return kChunkShortRead;
    length_ = static_cast<std::uint16_t>(length);
    data_[length_] = '\0';
    return kFileOk;
}

int ChunkIO::dataText(char* buffer) const {
    if (buffer == nullptr) return kFileNotOpened;
    std::memcpy(buffer, data_, length_);
    buffer[length_] = '\0';
    return kFileOk;
}

int ChunkIO::dataInt(int* out) const {
    if (out == nullptr) return kFileNotOpened;
    const char* p = data_;
    const char* end = data_ + length_;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    // from_chars takes neither leading blanks nor a plus sign, so both are skipped by hand to read
    // " +7" as 7.
    if (p < end && *p == '+') ++p;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(p, end, value);
    if (ec == std::errc() && ptr != p) *out = value;
    return kFileOk;
}

int ChunkIO::dataCount(int* out, int maximum) const {
    if (out == nullptr || length_ == 0) return kChunkBadCount;
    int value = 0;
    const char* end = data_ + length_;
    // from_chars would accept a minus sign, hence the digits test first; a number too large for
    // int passes this test and is refused by the result code below.
    for (const char* p = data_; p < end; ++p)
        if (*p < '0' || *p > '9') return kChunkBadCount;
    const auto [ptr, ec] = std::from_chars(data_, end, value);
    if (ec != std::errc() || ptr != end || value > maximum) return kChunkBadCount;
    *out = value;
    return kFileOk;
}

void ChunkIO::flush() {
    if (file_ != nullptr) file_->flush();
}

int ChunkIO::put(const char* tag, const void* bytes, int count) {
    if (const int r = setTag(tag); r != kFileOk) return r;
    if (const int r = setData(bytes, count); r != kFileOk) return r;
    return writeChunk();
}

int ChunkIO::putCount(const char* tag, int count) {
    char text[16];
    // 5 becomes "05" and 120 stays "120"; dataCount reads the leading zero as part of the number.
    const int n = std::snprintf(text, sizeof text, "%.2d", count);
    return put(tag, text, n);
}
