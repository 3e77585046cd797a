// The FACTORY banks that an install adds to the preset store. They are kept in the source tree
// as text patches, one folder per bank, one per sub-bank, one file "<preset>.txt" per preset:
//
//   <factory folder>/<bank>/<sub-bank>/<preset>.txt
//
// Each bank whose name the store does not hold yet is added as the store's next bank folder, its
// sub-banks and presets numbered in name order (the order the library keeps them in), its
// "NomPreset" marked " FACTORY". Nothing of the banks already there is written, moved or
// renumbered; the library's cache file is removed when a bank was added, so that the next start
// builds the tree from the store. Thread: any (run by the install step, not by the plug-in).
#pragma once

#include <string>
#include <vector>

namespace presets {

// One preset of a factory bank as found in the factory folder.
struct FactoryPreset {
    std::string name;
    std::string patchFile; // absolute path of its text patch
};
struct FactorySubBank {
    std::string name;
    std::vector<FactoryPreset> presets; // in name order
};
struct FactoryBank {
    std::string name;
    std::vector<FactorySubBank> subBanks; // in name order
};

// The banks of a factory folder, each level in byte order of the names. Entries whose names
// the library cannot hold (empty, blanks, characters outside letters, digits and _()+-.&) are
// refused: the result is empty and error names the entry.
std::vector<FactoryBank> readFactoryFolder(const std::string& folder, std::string& error);

// Adds the banks the store lacks (by bank name) to the store below installDir (absolute, with
// its save folder). added receives the names of the banks added. 0, or a negative code with a
// message in error; a bank that fails half-way leaves no trace in the store.
int addFactoryBanks(const std::string& installDir, const std::vector<FactoryBank>& banks,
                    std::vector<std::string>& added, std::string& error);

} // namespace presets
