/*
 * Translates between identifiers and parameter indices over one constant entry table, and moves
 * values between a record and that table's by-name words. Lookups by text run a binary search over
 * kByIdentifier, a list of entry positions sorted at compile time; lookups by index go straight to
 * the table. setParameterByName and describeParameter use the same byNameWord, so a value
 * described here returns to the word it came from when it is set by name.
 */
#include "plugin/parameter_dictionary.h"

#include "plugin/bounded_text.h"
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary_data.h"
#include "plugin/program_record.h"

#include <algorithm>
#include <array>

namespace tw::plugin {
namespace {

using data::kParameterEntries;

// The named entries sorted by identifier, for a binary search.
constexpr auto sortedByIdentifier() {
    // Counted first because the array's size must be a constant. Unnamed entries are left out, so
    // an empty identifier can never match one of them.
    constexpr std::size_t kNamed = static_cast<std::size_t>(
        std::count_if(kParameterEntries.begin(), kParameterEntries.end(),
                      [](const ParameterEntry& e) { return !e.identifier.empty(); }));
    std::array<std::int16_t, kNamed> order{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < kParameterEntries.size(); ++i) {
        if (!kParameterEntries[i].identifier.empty()) {
            order[n++] = static_cast<std::int16_t>(i);
        }
    }
    std::sort(order.begin(), order.end(), [](std::int16_t a, std::int16_t b) {
        return kParameterEntries[static_cast<std::size_t>(a)].identifier <
               kParameterEntries[static_cast<std::size_t>(b)].identifier;
    });
    return order;
}

constexpr auto kByIdentifier = sortedByIdentifier();

constexpr bool identifiersAreUnique() {
    // After sorting, equal identifiers would be neighbours, so comparing each with the one before
    // it finds every duplicate. With a duplicate, the search would reach only one of the two
    // entries.
    for (std::size_t i = 1; i < kByIdentifier.size(); ++i) {
        if (kParameterEntries[static_cast<std::size_t>(kByIdentifier[i - 1])].identifier ==
            kParameterEntries[static_cast<std::size_t>(kByIdentifier[i])].identifier) {
            return false;
        }
    }
    return true;
}
static_assert(identifiersAreUnique());

constexpr ParameterIndex kFirstSelector = 696; // FICHIER_MENU, BANQUE_MENU, INSTRUMENT_MENU
constexpr ParameterIndex kLastSelector = 698;

} // namespace

// The index is not checked here; callers test the range first.
const ParameterEntry& parameterEntry(ParameterIndex index) noexcept {
    return kParameterEntries[static_cast<std::size_t>(index)];
}

int findParameter(std::string_view identifier, ParameterIndex& index) noexcept {
    index = -1;
    const auto it = std::lower_bound(
        kByIdentifier.begin(), kByIdentifier.end(), identifier,
        [](std::int16_t entry, std::string_view text) {
            return kParameterEntries[static_cast<std::size_t>(entry)].identifier < text;
        });
    // The search gives the first identifier not below the text, which may be a different one or
    // the end, so the end is tested before the entry is read and the texts are then compared.
    if (identifier.empty() || it == kByIdentifier.end() ||
        kParameterEntries[static_cast<std::size_t>(*it)].identifier != identifier) {
        return -1;
    }
    // A result of -1 does not mean unknown: a known parameter that is no cable input returns it
    // too. Only index tells the two apart.
    index = *it;
    return kParameterEntries[static_cast<std::size_t>(*it)].inputPort;
}

void setParameterByName(ProgramRecord& record, std::string_view identifier, float value) noexcept {
    ParameterIndex index = -1;
    findParameter(identifier, index);
    // The index test comes first because parameterEntry must not be called with -1.
    if (index < 0 || !parameterEntry(index).storedByName()) {
        return;
    }
    record.words[static_cast<std::size_t>(parameterEntry(index).byNameWord)] = value;
}

int describeParameter(const ProgramRecord& record, const CableSwitchboard& switchboard,
                      char* identifier, float& value, ParameterIndex index,
                      char* connected) noexcept {
    copyBounded(connected, kConnectedNameSize, kUnconnectedName);
    copyBounded(identifier, kIdentifierSize, "");
    if (!isParameterIndex(index)) {
        return 0;
    }
    const ParameterEntry& entry = parameterEntry(index);
    // The selectors are handled before the written() test, so their value is returned whatever
    // their flags say, and the identifier stays empty.
    if (index >= kFirstSelector && index <= kLastSelector) {
        value = record.getParameter(index);
        return 0;
    }
    if (!entry.written()) {
        return 0;
    }
    copyBounded(identifier, kIdentifierSize, entry.identifier);
    // A cable input has a connection instead of a value, so value is left as the caller set it.
    if (entry.inputPort != kNoPort) {
        outputPortName(connected, kConnectedNameSize, getInputSource(switchboard, entry.inputPort));
        return 1;
    }
    value = record.words[static_cast<std::size_t>(entry.byNameWord)];
    return 0;
}

} // namespace tw::plugin
