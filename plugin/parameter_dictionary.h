// ParameterDictionary: the fixed relation between each parameter's identifier (such as
// TEMPS_ATTAQUE_VCA1), its ParameterIndex, the ProgramRecord word that name-based access uses,
// and for a cable input its InputPortId. Text patch files and the controller map address
// parameters through it. Nothing in it changes at run time. Thread: any unless stated.
#pragma once

#include "plugin/parameter_index.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw::plugin {

class CableSwitchboard;
struct ProgramRecord;

inline constexpr std::uint8_t kWritten = 1;      // written to patch files
inline constexpr std::uint8_t kStoredByName = 2; // setParameterByName accepts it
inline constexpr InputPortId kNoPort = -1;

struct ParameterEntry {
    std::string_view identifier; // empty for the six parameters without one
    std::int16_t byNameWord;     // the storage word, but crossed for CHORUS_DRY / CHORUS_WET
    std::int16_t inputPort;      // 0..204 for a cable input, else kNoPort
    std::uint8_t flags;

    constexpr bool written() const noexcept { return (flags & kWritten) != 0; }
    constexpr bool storedByName() const noexcept { return (flags & kStoredByName) != 0; }
};

// The entry of a parameter 0..798 (precondition: isParameterIndex(index)).
const ParameterEntry& parameterEntry(ParameterIndex index) noexcept;

// The input port when the identifier names a cable input, else -1. index is set to -1, then to
// the parameter's index when the identifier is known. The comparison is exact over the whole
// text, case-sensitive.
int findParameter(std::string_view identifier, ParameterIndex& index) noexcept;

// Writes the value into the identifier's by-name word when the identifier is stored by name;
// otherwise nothing happens. No taper, no engine, no editor: the caller re-applies the program.
// Thread: the patch loader's.
void setParameterByName(ProgramRecord& record, std::string_view identifier, float value) noexcept;

inline constexpr std::size_t kIdentifierSize = 30;    // 29 characters and the terminator
inline constexpr std::size_t kConnectedNameSize = 24; // 23 characters and the terminator

// Describes a parameter for the patch and controller-map writers. connected receives "None"
// first; then, for a cable input, identifier receives its identifier and connected the name of
// the output the engine has connected (value untouched), result 1; for another written entry,
// identifier and the value of its by-name word, result 0; for the three preset selectors an
// empty identifier and the value of their storage word, result 0; otherwise an empty identifier
// and the value untouched, result 0. identifier must hold kIdentifierSize bytes and connected
// kConnectedNameSize. Thread: any (reads the record and the engine's table without a lock).
int describeParameter(const ProgramRecord& record, const CableSwitchboard& switchboard,
                      char* identifier, float& value, ParameterIndex index,
                      char* connected) noexcept;

} // namespace tw::plugin
