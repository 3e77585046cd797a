/*
 * Finds fixed texts in compile-time tables, or formats a number, and copies the result into a
 * sized buffer. Short names are indexed directly by parameter; long names are sparse, so a GUI
 * index first goes through kLongNameAt to find its row. Each write to a caller's buffer goes
 * through copyBounded with that buffer's size. ParameterTextBuffer does the same with its own
 * storage and hands back the address.
 */
#include "plugin/parameter_catalogue.h"

#include "plugin/bounded_text.h"
#include "plugin/parameter_names_data.h"
#include "plugin/program_record.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace tw::plugin {
namespace {

constexpr std::string_view kLabel = " %";
constexpr std::string_view kParamPrefix = "param ";

// Position of each GUI index's long name in the sorted rows, or -1.
constexpr auto buildLongNameIndex() {
    std::array<std::int16_t, kGuiIndexCount> at{};
    at.fill(-1);
    for (std::size_t i = 0; i < data::kLongNames.size(); ++i) {
        at[static_cast<std::size_t>(data::kLongNames[i].guiIndex)] = static_cast<std::int16_t>(i);
    }
    return at;
}

constexpr auto kLongNameAt = buildLongNameIndex();

// Strictly ascending order rules out two rows for one GUI index, where the later would silently
// win in kLongNameAt, and it lets the check of the last row bound all the others from above.
constexpr bool longNamesAscending() {
    for (std::size_t i = 1; i < data::kLongNames.size(); ++i) {
        if (data::kLongNames[i - 1].guiIndex >= data::kLongNames[i].guiIndex) {
            return false;
        }
    }
    return data::kLongNames.back().guiIndex < kGuiIndexCount;
}
static_assert(longNamesAscending());

} // namespace

std::string_view shortName(ParameterIndex index) noexcept {
    if (index < 0 || index >= kHostParameterCount) {
        return {};
    }
    return data::kShortNames[static_cast<std::size_t>(index)];
}

std::string_view longName(std::int32_t guiIndex) noexcept {
    if (guiIndex < 0 || guiIndex >= kGuiIndexCount) {
        return {};
    }
    const auto at = kLongNameAt[static_cast<std::size_t>(guiIndex)];
    // The view points into the constant table, so it stays valid after the call.
    return at < 0 ? std::string_view{} : data::kLongNames[static_cast<std::size_t>(at)].text;
}

void getParameterLabel(ParameterIndex /*index*/, char* text, std::size_t size) noexcept {
    copyBounded(text, size, kLabel);
}

void getParameterDisplay(const ProgramRecord& record, ParameterIndex index, char* text,
                         std::size_t size) noexcept {
    // Room for the widest finite float in fixed notation with four decimals.
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits,
                      static_cast<double>(record.getParameter(index)), std::chars_format::fixed, 4);
    // A failed conversion gives an empty text rather than leftover bytes of digits. A stored 0.5
    // gives "0.5000".
    const std::size_t length =
        result.ec == std::errc{} ? static_cast<std::size_t>(result.ptr - digits) : 0;
    copyBounded(text, size, std::string_view(digits, length));
}

void getParameterName(ParameterIndex index, char* text, std::size_t size) noexcept {
    if (index >= 0 && index < kHostParameterCount) {
        copyBounded(text, size, shortName(index));
        return;
    }
    // The prefix takes six characters and leaves 26, enough for any 64-bit integer with its sign,
    // so the conversion's error code need not be checked. Index 344 gives "param 344".
    char name[32];
    char* end = std::copy(kParamPrefix.begin(), kParamPrefix.end(), name);
    end = std::to_chars(end, name + sizeof name, index).ptr;
    copyBounded(text, size, std::string_view(name, static_cast<std::size_t>(end - name)));
}

const char* ParameterTextBuffer::assign(std::string_view text) noexcept {
    copyBounded(text_, kSize, text);
    return text_;
}

const char* ParameterTextBuffer::getParameterLongName(std::int32_t guiIndex) noexcept {
    return assign(longName(guiIndex));
}

} // namespace tw::plugin
