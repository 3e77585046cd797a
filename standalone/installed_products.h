// The maker's installed products, found in the registry store: one record per subkey of
// HKEY_LOCAL_MACHINE "SOFTWARE\Velmora" that holds an "installdir" value. A product's plug-in
// library is `<installdir>/<name>.so`; the path is built from the record only, so a name that
// comes from a document or the command line can choose among the installed products but never
// reach another file.
// Thread: user-interface (the list is filled once at start and read afterwards).
#pragma once

#include <string>
#include <string_view>

namespace standalone {

struct InstalledProduct {
    std::string installDir; // absolute
    std::string name;
};

// Refills the list from the registry store. Records whose name is unusable (see below) or whose
// install directory is not an absolute path of at most 260 bytes are left out.
void scanInstalledProducts();
int countInstalledProducts();
// The product at `index` of the list; null outside it.
const InstalledProduct* installedProduct(int index);
// The record whose name equals `name` without regard to case; null when `name` is unusable or
// no record has it (there is no fallback to another product).
const InstalledProduct* findInstalledProduct(std::string_view name);

// A product name may not be empty or longer than 255 bytes, and may not hold "/", "\", "..",
// NUL or control characters.
bool isUsableProductName(std::string_view name);
// `<installdir>/<name>.so`.
std::string productLibraryPath(const InstalledProduct& product);

} // namespace standalone
