// The preset library on disk, below the install directory's save folder:
//
//   save/P<i>/NomPreset                 bank i's name (" FACTORY" after it for a FACTORY bank)
//   save/P<i>/B<j>/NomBanque            sub-bank j's name
//   save/P<i>/B<j>/I<k>/NomInstrument   preset k's name
//   save/P<i>/B<j>/I<k>/Parametres      preset k's text patch
//
// Folders are numbered from 0 without gaps at each level; a level's count is the first number
// whose name file cannot be opened. Every step's failure is reported as its code; a step that
// fails half-way undoes what it did. Thread: the caller's (the preset manager's lock).
#pragma once

#include <ctime>
#include <string>
#include <vector>

class CWinFileIO;
class PresetLibrarySettings;

namespace presets {

inline constexpr const char* kBankNameFile = "NomPreset";
inline constexpr const char* kSubBankNameFile = "NomBanque";
inline constexpr const char* kPresetNameFile = "NomInstrument";
inline constexpr const char* kPatchFile = "Parametres";
inline constexpr const char* kControlMidiFile = "controlMidi";
inline constexpr const char* kDefaultBankName = "Default_Bank";
inline constexpr const char* kDefaultSubBankName = "Default_SubBank";
inline constexpr const char* kDefaultPresetName = "Default_Preset";
inline constexpr const char* kFactoryWord = "FACTORY";

class DirectoryStore {
public:
    explicit DirectoryStore(const PresetLibrarySettings* settings);

    std::string bankFolder(int i) const;
    std::string subBankFolder(const std::string& bankFolder, int j) const;
    std::string presetFolder(const std::string& bankFolder, int j, int k) const;
    std::string entry(const std::string& folder, const char* name) const;

    // How many sub-banks B0, B1 ... (presets I0, I1 ...) in a row have a name file.
    int countSubBanks(const std::string& bankFolder) const;
    int countPresets(const std::string& subBankFolder) const;

    // True when the save folder, a numbered folder or its name file, along the numbering as a
    // walk of the store reads it, changed (its status change time) after `time`; also when
    // the install directory is unknown. Reads no file.
    bool changedAfter(const timespec& time) const;
    // The name in a name file: its words joined by one blank, at most 255 characters; an
    // empty file gives defaultName. With user given, a closing word "FACTORY" (after the name)
    // makes it false and "USER", another word or nothing true; that word is not part of the
    // name. 0 or the open's code.
    int readName(const std::string& nameFile, const char* defaultName, std::string& name,
                 bool* user = nullptr) const;
    // The text, and a NUL byte when asked, written whole. 0 or the code of the failed step.
    int writeNameFile(const std::string& path, const std::string& text, bool terminator) const;

    // Creates save/P<i>, then its name file (no terminator). On a failure the folder is
    // removed again and the code returned. (Changes that renumber a level go through the
    // store's journal, store_journal.h.)
    int createBankDirectory(const std::string& name, int i) const;
    // Removes a folder with its content. 0 or the negative code.
    int removeFolder(const std::string& folder) const;

private:
    // Opens a file of the store for reading. The install directory is looked up once per
    // store object: a walk over the whole store opens thousands of name files.
    int openForRead(CWinFileIO& file, const std::string& path) const;
    bool hasNameFile(const std::string& folder, const char* nameFile) const;
    // The install directory, looked up once per store object; empty when unknown.
    const std::string& root() const;
    const PresetLibrarySettings* settings_;
    mutable bool rootLooked_ = false;
    mutable std::string root_;
    std::string save_;
    std::string sep_;
};

} // namespace presets
