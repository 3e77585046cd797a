// ProgramRecord: one program as 847 little-endian 32-bit words (3388 bytes), which is also the
// host chunk. Word 0 holds the format version 2.0; words 1..817 the parameter values placed by
// the storage map; bytes 3272..3335 the preset path; bytes 3336..3383 the program name; word 846
// the MIDI receive channel (0 all, 1..16).
// A plain record: no locking; see each function for its thread.
#pragma once

#include "plugin/parameter_index.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw::plugin {

struct ProgramRecord {
    static constexpr std::size_t kWordCount = 847;
    static constexpr std::size_t kByteCount = 3388;
    static constexpr float kFormatVersion = 2.0f;
    static constexpr std::size_t kVersionWord = 0;
    static constexpr std::size_t kFirstParameterWord = 1;
    static constexpr std::size_t kLastParameterWord = 817;
    static constexpr std::size_t kPresetPathOffset = 3272; // 64 bytes, at most 63 characters
    static constexpr std::size_t kPresetPathSize = 64;
    static constexpr std::size_t kProgramNameOffset = 3336; // 48 bytes, at most 47 characters
    static constexpr std::size_t kProgramNameSize = 48;
    static constexpr std::size_t kMidiChannelWord = 846;

    std::array<float, kWordCount> words{};

    // The record's bytes, as the chunk carries them (the platform is little-endian), and the
    // two text fields. Thread: any.
    std::byte* bytes() noexcept { return reinterpret_cast<std::byte*>(words.data()); }
    const std::byte* bytes() const noexcept {
        return reinterpret_cast<const std::byte*>(words.data());
    }
    char* presetPath() noexcept { return textAt(kPresetPathOffset); }
    const char* presetPath() const noexcept { return textAt(kPresetPathOffset); }
    char* programName() noexcept { return textAt(kProgramNameOffset); }
    const char* programName() const noexcept { return textAt(kProgramNameOffset); }

    // The texts of the two fields, up to their terminator or the field's end (a chunk may have
    // left a field without terminator). Thread: any.
    std::string_view presetPathText() const noexcept;
    std::string_view programNameText() const noexcept;
    // In each text field, from the word that holds the terminator on, a word whose bytes read
    // as a float that is no finite number has its bytes after the terminator zeroed (they carry
    // no meaning), so that the record holds no such word there. Only bytes below byteCount
    // change; a field without terminator is all text and stays as it is. Thread: any.
    void clearNonFiniteTails(std::size_t byteCount) noexcept;
    // Writes at most 47 characters of name and a terminator into the name field; the bytes
    // after the terminator keep their values. Thread: UI.
    void setProgramName(std::string_view name) noexcept;
    // Copies the program name into the host's buffer of size bytes: at most 24 characters (the
    // host's program-name length) and a terminator, fewer when the buffer is smaller.
    // Thread: UI.
    void getProgramName(char* text, std::size_t size) const noexcept;
    static constexpr std::size_t kHostProgramNameLength = 24;

    // The value of a parameter through the storage map; 0 for an index outside 0..798.
    // Thread: any.
    float getParameter(ParameterIndex index) const noexcept;
    // Stores a raw value in the parameter's word; an index outside 0..798 changes nothing.
    // Thread: any (the caller's setParameter thread).
    void storeParameter(ParameterIndex index, float value) noexcept;

private:
    char* textAt(std::size_t offset) noexcept { return reinterpret_cast<char*>(bytes()) + offset; }
    const char* textAt(std::size_t offset) const noexcept {
        return reinterpret_cast<const char*>(bytes()) + offset;
    }
};

static_assert(sizeof(ProgramRecord) == ProgramRecord::kByteCount);
static_assert(ProgramRecord::kProgramNameOffset == ProgramRecord::kByteCount - 52);

// The record word that holds a parameter (1..817), or -1 for an index outside 0..798.
// Thread: any.
std::int32_t storageWord(ParameterIndex index) noexcept;
// The parameter held in a record word, or -1 for a free word or a word outside 1..817.
// Thread: any.
ParameterIndex parameterOfWord(std::int32_t word) noexcept;

} // namespace tw::plugin
