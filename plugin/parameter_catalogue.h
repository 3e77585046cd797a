// The parameter catalogue's fixed texts: the host's short names, label and raw display for
// parameters 0..343, the editor's long names by GUI index 0..1028, and which parameters can be
// bound to a MIDI controller. Numbers are formatted locale-independently.
#pragma once

#include "plugin/parameter_index.h"

#include <cstddef>
#include <string_view>

namespace tw::plugin {

struct ProgramRecord;

// The short name of a host parameter 0..343 (some are longer than the host's nominal eight
// characters), empty for any other index. Thread: any.
std::string_view shortName(ParameterIndex index) noexcept;

// The long name of a GUI index, empty where the index has none (also outside 0..1028).
// Thread: any.
std::string_view longName(std::int32_t guiIndex) noexcept;

// True exactly for 0..390. Thread: any.
constexpr bool isLearnable(ParameterIndex index) noexcept {
    return index >= 0 && index < kLearnableParameterCount;
}

// Host texts. Each writes its text and a terminator into the host's buffer of size bytes,
// cutting the text only when the buffer is too small; nothing is written when size is 0.
// Thread: any (the host's choice); reads one float of the record, no lock.
//   getParameterLabel: " %" for every index.
//   getParameterDisplay: the stored value as "%.4f" (0 outside 0..798).
//   getParameterName: the short name for 0..343, "param <index>" for every other index.
void getParameterLabel(ParameterIndex index, char* text, std::size_t size) noexcept;
void getParameterDisplay(const ProgramRecord& record, ParameterIndex index, char* text,
                         std::size_t size) noexcept;
void getParameterName(ParameterIndex index, char* text, std::size_t size) noexcept;

// The plug-in object's one text buffer, shared by the editor's long-name and value-text calls:
// each call empties it, writes its text and returns its address, which stays valid until the
// next call. Not guarded: the editor's UI thread only.
class ParameterTextBuffer {
public:
    static constexpr std::size_t kSize = 1024;

    // Empties the buffer and writes text (cut to 1023 characters); returns the buffer.
    const char* assign(std::string_view text) noexcept;
    // The long name of the GUI index, or the empty string.
    const char* getParameterLongName(std::int32_t guiIndex) noexcept;

    char* data() noexcept { return text_; }
    const char* c_str() const noexcept { return text_; }

private:
    char text_[kSize] = {};
};

} // namespace tw::plugin
