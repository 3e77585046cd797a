/*
 * Maps parameter indexes to the record's float words and back, and reads and writes the record's
 * parameters and its two text fields. The forward table is inverted at compile time and checked
 * there, so a bad map stops the build. Parameter access goes through storageWord, whose -1 marks
 * an invalid index; the text fields are read up to their first terminator.
 */
#include "plugin/program_record.h"

#include "plugin/bounded_text.h"
#include "plugin/storage_map_data.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tw::plugin {
namespace {

// Words that no parameter uses stay at -1.
constexpr std::array<std::int16_t, ProgramRecord::kLastParameterWord + 1> invertStorageMap() {
    std::array<std::int16_t, ProgramRecord::kLastParameterWord + 1> parameterOf{};
    parameterOf.fill(-1);
    for (std::size_t i = 0; i < data::kStorageWord.size(); ++i) {
        parameterOf[static_cast<std::size_t>(data::kStorageWord[i])] = static_cast<std::int16_t>(i);
    }
    return parameterOf;
}

constexpr auto kParameterOfWord = invertStorageMap();

// Two parameters sharing a word overwrite one another in the inverse table, so placed falls below
// kParameterCount.
constexpr bool storageMapIsBijective() {
    int placed = 0;
    for (auto p : kParameterOfWord) {
        placed += p >= 0 ? 1 : 0;
    }
    for (auto w : data::kStorageWord) {
        if (w < 1 || w > static_cast<int>(ProgramRecord::kLastParameterWord)) {
            return false;
        }
    }
    for (auto w : data::kFreeWords) {
        if (kParameterOfWord[static_cast<std::size_t>(w)] != -1) {
            return false;
        }
    }
    return placed == kParameterCount;
}
static_assert(storageMapIsBijective(), "every parameter has its own word in 1..817");

} // namespace

std::int32_t storageWord(ParameterIndex index) noexcept {
    return isParameterIndex(index) ? data::kStorageWord[static_cast<std::size_t>(index)] : -1;
}

ParameterIndex parameterOfWord(std::int32_t word) noexcept {
    if (word < 0 || word > static_cast<std::int32_t>(ProgramRecord::kLastParameterWord)) {
        return -1;
    }
    return kParameterOfWord[static_cast<std::size_t>(word)];
}

// The view points into the record, so it lasts only as long as the record and its text do. A field
// without a terminator yields its full size.
std::string_view ProgramRecord::presetPathText() const noexcept {
    const char* field = presetPath();
    return {field,
            static_cast<std::size_t>(std::find(field, field + kPresetPathSize, '\0') - field)};
}

std::string_view ProgramRecord::programNameText() const noexcept {
    const char* field = programName();
    return {field,
            static_cast<std::size_t>(std::find(field, field + kProgramNameSize, '\0') - field)};
}

// Zeroes text leftovers that read as NaN or infinity when taken as floats, leaving the text and
// its terminator intact. Only words wholly inside the first byteCount bytes are touched.
void ProgramRecord::clearNonFiniteTails(std::size_t byteCount) noexcept {
    char* const record = reinterpret_cast<char*>(bytes());
    for (const auto& [offset, size] : {std::pair{kPresetPathOffset, kPresetPathSize},
                                       std::pair{kProgramNameOffset, kProgramNameSize}}) {
        char* const terminator = std::find(record + offset, record + offset + size, '\0');
        const std::size_t end = std::min(offset + size, byteCount);
        // Starts at the word holding the terminator: with it at byte 5, at is 4 and only bytes 6
        // and 7 may be cleared.
        for (std::size_t at = (static_cast<std::size_t>(terminator - record) / 4) * 4;
             at + 4 <= end; at += 4) {
            if (std::isfinite(words[at / 4])) continue;
            std::fill(std::max(record + at, terminator + 1), record + at + 4, '\0');
        }
    }
}

void ProgramRecord::setProgramName(std::string_view name) noexcept {
    copyBounded(programName(), kProgramNameSize, name);
}

void ProgramRecord::getProgramName(char* text, std::size_t size) const noexcept {
    // The host's limit applies even when size is larger.
    copyBounded(text, std::min(size, kHostProgramNameLength + 1), programNameText());
}

// An invalid index reads as 0, and storeParameter ignores it.
float ProgramRecord::getParameter(ParameterIndex index) const noexcept {
    const auto word = storageWord(index);
    return word < 0 ? 0.0f : words[static_cast<std::size_t>(word)];
}

void ProgramRecord::storeParameter(ParameterIndex index, float value) noexcept {
    const auto word = storageWord(index);
    if (word >= 0) {
        words[static_cast<std::size_t>(word)] = value;
    }
}

} // namespace tw::plugin
