// The text form of a registry file, one value a line under a bracketed key header:
//
//   [HKEY_LOCAL_MACHINE\Software\Velmora\Tarn Weave 2]
//   "installdir"="/home/ann/.local/share/velmora/Tarn Weave 2"
//   "count"=dword:0000002a
//
// Strings escape '\\', '"', line feed and carriage return with a backslash; "@" names the
// default (unnamed) value. Edits change only the lines they concern; every other line,
// including lines this code does not understand, is kept as it was. Thread: any (pure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform::registry::text {

using Value = std::variant<std::string, std::uint32_t>;

// The value named `name` in section `section`, compared case-insensitively (ASCII).
std::optional<Value> find(std::string_view file, std::string_view section, std::string_view name);

// The file text with the value set (value present) or removed (value absent).
std::string edit(std::string_view file, std::string_view section, std::string_view name,
                 const std::optional<Value>& value);

} // namespace platform::registry::text
