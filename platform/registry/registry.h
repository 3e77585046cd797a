// Registry store: a small typed key/value store with the shape of the Windows registry
// (hive, backslash key path, value name), kept as INI-style text files.
//
//   user hive:    $XDG_CONFIG_HOME/velmora/registry.ini (default ~/.config/velmora/registry.ini)
//   machine hive: /etc/velmora/registry.ini, falling back to the user file when absent
//   VELMORA_REGISTRY_DIR=<dir> redirects both hives to <dir>/registry.ini (tests)
//   VELMORA_MACHINE_REGISTRY_DIR=<dir> looks for the machine file in <dir> instead of /etc/velmora
//
// The machine hive lives in the machine file only when that file exists; otherwise reads and
// writes of the machine hive go to the user file (a per-user install). Each file holds both
// hives' keys, as sections "[HKEY_LOCAL_MACHINE\key\path]" and "[HKEY_CURRENT_USER\...]".
//
// Files are rewritten whole (temporary file, then rename); lines that are not understood are
// kept. Key paths compare case-insensitively, as the registry does; value names too; "" names
// the key's default value. A value of the other type reads as missing. Deleting a missing value
// succeeds. Thread: any (each call reads or rewrites the file; writers are serialised within the
// process and, by a lock on the hive's folder, between processes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::registry {

enum class Hive { LocalMachine, CurrentUser };

// Path of the file that holds the hive, after the overrides above.
std::string hiveFile(Hive hive);
// The user file when XDG_CONFIG_HOME is not set: ~/.config/velmora/registry.ini.
std::string defaultUserFile();
// A string value of the hive as the given file holds it (the file, not the hive's own file).
std::optional<std::string> readStringIn(const std::string& file, Hive hive,
                                        std::string_view keyPath, std::string_view name);

std::optional<std::string> readString(Hive hive, std::string_view keyPath, std::string_view name);
std::optional<std::uint32_t> readDword(Hive hive, std::string_view keyPath, std::string_view name);

// Write or replace one value; false when the file cannot be written (nothing is changed then).
bool writeString(Hive hive, std::string_view keyPath, std::string_view name,
                 std::string_view value);
bool writeDword(Hive hive, std::string_view keyPath, std::string_view name, std::uint32_t value);
bool deleteValue(Hive hive, std::string_view keyPath, std::string_view name);

} // namespace platform::registry
