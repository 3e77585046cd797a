// tw-registry: reads and writes the registry store from the command line.
//
//   tw-registry get    HIVE KEY NAME         prints the value (a number in decimal); 1 if missing
//   tw-registry set    HIVE KEY NAME TEXT    writes a text value
//   tw-registry set-dword HIVE KEY NAME N    writes a 32-bit number (decimal or 0x hex)
//   tw-registry delete HIVE KEY NAME
//   tw-registry file   HIVE                  prints the file that holds the hive
//
// HIVE is HKLM / HKEY_LOCAL_MACHINE or HKCU / HKEY_CURRENT_USER. KEY is a backslash path such as
// "Software\Velmora\Tarn Weave 2". Which file a hive lives in is the store's own rule:
// VELMORA_REGISTRY_DIR redirects both hives; otherwise HKLM goes to /etc/velmora/registry.ini
// when that file exists (a system install creates it) and to the user's file
// ($XDG_CONFIG_HOME/velmora/registry.ini, default ~/.config/...) when it does not, which is
// where a per-user install's machine values belong. `set` reports the file it wrote.
// Exit status: 0 done, 1 value missing, 2 usage error, 3 the file could not be written.
#include "platform/registry/registry.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace reg = platform::registry;

namespace {

int usage() {
    std::fputs("usage: tw-registry get|delete HIVE KEY NAME\n"
               "       tw-registry set HIVE KEY NAME TEXT\n"
               "       tw-registry set-dword HIVE KEY NAME NUMBER\n"
               "       tw-registry file HIVE\n"
               "HIVE: HKLM, HKEY_LOCAL_MACHINE, HKCU or HKEY_CURRENT_USER\n",
               stderr);
    return 2;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<reg::Hive> parseHive(std::string_view s) {
    if (sameNoCase(s, "HKLM") || sameNoCase(s, "HKEY_LOCAL_MACHINE"))
        return reg::Hive::LocalMachine;
    if (sameNoCase(s, "HKCU") || sameNoCase(s, "HKEY_CURRENT_USER")) return reg::Hive::CurrentUser;
    return std::nullopt;
}

std::optional<std::uint32_t> parseNumber(std::string_view s) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int written(bool ok, reg::Hive hive) {
    const std::string file = reg::hiveFile(hive);
    if (!ok) {
        std::fprintf(stderr, "tw-registry: cannot write %s\n", file.c_str());
        return 3;
    }
    std::printf("%s\n", file.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    const auto hive = parseHive(argv[2]);
    if (!hive) return usage();

    if (command == "file" && argc == 3) {
        std::printf("%s\n", reg::hiveFile(*hive).c_str());
        return 0;
    }
    if (argc < 5) return usage();
    const char* key = argv[3];
    const char* name = argv[4];

    if (command == "get" && argc == 5) {
        if (const auto s = reg::readString(*hive, key, name)) {
            std::printf("%s\n", s->c_str());
            return 0;
        }
        if (const auto d = reg::readDword(*hive, key, name)) {
            std::printf("%u\n", static_cast<unsigned>(*d));
            return 0;
        }
        return 1;
    }
    if (command == "set" && argc == 6)
        return written(reg::writeString(*hive, key, name, argv[5]), *hive);
    if (command == "set-dword" && argc == 6) {
        const auto v = parseNumber(argv[5]);
        if (!v) return usage();
        return written(reg::writeDword(*hive, key, name, *v), *hive);
    }
    if (command == "delete" && argc == 5) return written(reg::deleteValue(*hive, key, name), *hive);
    return usage();
}
