/*
 * Builds the product list in two steps: the hive file is read as text to collect subkey names,
 * then each name's "installdir" is asked for through the registry functions. Records that pass the
 * path and name checks land in one process-wide vector, which the count, index and name lookups
 * read without a lock. The lookups find nothing before the first scan, and a new scan empties the
 * vector, so a product pointer must not be kept across it.
 */
#include "standalone/installed_products.h"

#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace standalone {
namespace {

constexpr std::string_view kVendorKey = "SOFTWARE\\Velmora";
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxInstallDirBytes = 260;

std::vector<InstalledProduct>& products() {
    static std::vector<InstalledProduct> list;
    return list;
}

// The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7f can be.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The names of the immediate subkeys of HKEY_LOCAL_MACHINE\<kVendorKey>, in the order of the
// store's file, each once. The store keeps every key as a "[hive\key\path]" section header.
std::vector<std::string> vendorSubkeys() {
    // A hive file that can't be opened makes the first getline fail, so the answer is an empty
    // list.
    std::ifstream in(platform::registry::hiveFile(platform::registry::Hive::LocalMachine),
                     std::ios::binary);
    const std::string prefix = "HKEY_LOCAL_MACHINE\\" + std::string(kVendorKey) + "\\";
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        // The npos test comes first because it also catches the empty line, on which back() would
        // be undefined.
        if (first == std::string::npos || line[first] != '[' || line.back() != ']') continue;
        const std::string_view section =
            std::string_view(line).substr(first + 1, line.size() - first - 2);
        // A section no longer than the prefix is the vendor key itself, a shorter key or an empty
        // name.
        if (section.size() <= prefix.size() ||
            !equalNoCase(section.substr(0, prefix.size()), prefix))
            continue;
        const std::string_view name = section.substr(prefix.size());
        // Another backslash means a deeper key, not an immediate subkey.
        if (name.find('\\') != std::string_view::npos) continue;
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& known) { return equalNoCase(known, name); }))
            names.emplace_back(name);
    }
    return names;
}

} // namespace

bool isUsableProductName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    if (name.find("..") != std::string_view::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

void scanInstalledProducts() {
    auto& list = products();
    list.clear();
    for (std::string name : vendorSubkeys()) {
        const auto dir =
            platform::registry::readString(platform::registry::Hive::LocalMachine,
                                           std::string(kVendorKey) + "\\" + name, "installdir");
        if (!dir || dir->empty() || dir->size() >= kMaxInstallDirBytes || dir->front() != '/')
            continue;
        // Renamed only after the registry read, which needs the key's own spelling; the library
        // path and later lookups use the new one.
        if (equalNoCase(name, "RL33P")) name = "RL-33P";
        if (!isUsableProductName(name)) continue;
        list.push_back({*dir, name});
    }
}

int countInstalledProducts() {
    return static_cast<int>(products().size());
}

const InstalledProduct* installedProduct(int index) {
    const auto& list = products();
    return index >= 0 && index < static_cast<int>(list.size())
               ? &list[static_cast<std::size_t>(index)]
               : nullptr;
}

const InstalledProduct* findInstalledProduct(std::string_view name) {
    if (!isUsableProductName(name)) return nullptr;
    for (const auto& product : products())
        if (equalNoCase(product.name, name)) return &product;
    return nullptr;
}

std::string productLibraryPath(const InstalledProduct& product) {
    std::string path = product.installDir;
    // Both "/opt/x" and "/opt/x/" give "/opt/x/<name>.so".
    if (path.empty() || path.back() != '/') path += '/';
    return path + product.name + ".so";
}

} // namespace standalone
