/*
 * Fills a program record with the default patch from constant tables, after emptying the rack
 * slots through the setter. The setter may store into the same record, so the table rows come
 * later and have the last word. A compile-time check ties each row's index to its identifier.
 */
#include "plugin/default_program.h"

#include "plugin/default_program_data.h"
#include "plugin/parameter_dictionary_data.h"
#include "plugin/program_record.h"

#include <cstring>

namespace tw::plugin {
namespace {

// Each row's identifier is the dictionary's at its index, so the table can be reviewed by name.
constexpr bool rowsMatchDictionary() {
    for (const auto& row : data::kDefaultRows) {
        if (row.identifier !=
            data::kParameterEntries[static_cast<std::size_t>(row.index)].identifier) {
            return false;
        }
    }
    return true;
}
// A row whose index and name disagree stops the build.
static_assert(rowsMatchDictionary());

} // namespace

void initDefaultProgram(ProgramRecord& record, ParameterSetter& setter) {
    for (ParameterIndex slot = kFirstRackSlot; slot <= kLastRackSlot; ++slot) {
        setter.setParameter(slot, -1.0f);
    }
    // sizeof includes the terminator, so seven bytes are copied and the rest of the name field
    // stays.
    std::memcpy(record.programName(), kDefaultProgramName, sizeof kDefaultProgramName);
    record.words[ProgramRecord::kVersionWord] = ProgramRecord::kFormatVersion;
    for (const auto& row : data::kDefaultRows) {
        record.storeParameter(row.index, row.value);
    }
    for (const auto& free : data::kDefaultFreeWords) {
        record.words[static_cast<std::size_t>(free.word)] = free.value;
    }
}

} // namespace tw::plugin
