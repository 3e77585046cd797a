// Banks between the preset library and bank files (bank_file.h): the export of a bank, sub-bank
// or preset of the store into a file that the user chose, and the import of a bank file as a
// new bank. An import is built whole in a staging folder of the install directory, outside the
// save folder ("bank-import-<process>-<n>"), and enters the store in one rename under the
// store's lock (PresetManager::addImportedBank); a failed import removes the staging folder and
// leaves the store exactly as it was (the staging folder of an import that was killed is
// cleared at the library's next start). Failures are shown to the user. Thread: UI.
#pragma once

class CCPFileIO;
class PresetLibrarySettings;
class PresetManager;

namespace presets {

// The start of a staging folder's name; the process id and a number follow.
inline constexpr const char* kStagingPrefix = "bank-import-";

// Writes kind (BankFileKind) of the store's bank i, its sub-bank j or that sub-bank's preset k
// into the open file, then closes it: the file replaces its target only when every write, the
// flush and the close succeeded. On a failure the file is dropped (its target stays as it was)
// and "Export failed" is shown. 0, or the code of the failed step.
int exportBankFile(PresetManager& manager, const PresetLibrarySettings& settings, CCPFileIO* file,
                   int kind, int i, int j, int k);

// Reads the open bank file and adds its bank to the library as a new USER bank under a name
// that no bank has (the name, else the name followed by 0, 1, 2 ...); no sound is loaded. A file
// that cannot be read whole shows "Import failed" / "Your file seems to be corrupted !", a bank
// that cannot be stored "Import failed" / "The bank could not be stored !". 0, or the code of
// the failed step.
int importBankFile(PresetManager& manager, const PresetLibrarySettings& settings, CCPFileIO* file);

} // namespace presets
