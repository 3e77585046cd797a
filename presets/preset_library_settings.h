// Configuration record of the preset library and of the file classes: where the install
// directory is found in the registry store, what to tell the user when it is not, the bank-file
// extension and dialog filter, and the names of the folders, files and markers kept below the
// install directory. Each plug-in instance creates one and fills it once; it is never deleted
// (the process-wide preset manager keeps using the record of the instance that created it).
// Thread: any for the getters once filled; the setters run before the record is shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class PresetLibrarySettings {
public:
    // productId is not kept: the root folder is "." whatever it is.
    PresetLibrarySettings(std::string_view productId, std::string_view libraryTag);

    void setInstallLookup(std::string_view registryKey, std::string_view notInstalledText);
    void setFileFilter(std::string_view extension, std::string_view dialogFilter);

    // Each getter returns a copy.
    std::string getRegistryKey() const { return registryKey_; }
    std::string getNotInstalledText() const { return notInstalledText_; }
    std::string getRootFolder() const { return rootFolder_; }
    std::string getExtension() const { return extension_; }
    std::string getDialogFilter() const { return dialogFilter_; }
    std::string getSaveFolder() const { return saveFolder_; }
    std::string getDefaultName() const { return defaultName_; }
    std::string getControlMidiPath() const { return controlMidiPath_; }
    std::string getSeparator() const { return separator_; }
    std::string getCacheFileName() const { return cacheFileName_; }
    std::string getSessionFileName() const { return sessionFileName_; }
    std::string getRunningMarkerName() const { return runningMarkerName_; }
    std::string getModifiedMarkerName() const { return modifiedMarkerName_; }
    std::string getLibraryTag() const { return libraryTag_; }

    // Four-character codes ('abcd' has 'a' in the high byte); written directly by the plug-in.
    std::uint32_t creatorCode = 0;
    std::uint32_t fileTypeCode = 0;
    std::uint32_t thirdCode = 0;
    std::uint32_t preferencesCode = 0;

private:
    std::string registryKey_;
    std::string notInstalledText_;
    std::string rootFolder_ = ".";
    std::string extension_;
    std::string dialogFilter_;
    std::string saveFolder_ = "save";
    std::string defaultName_ = "defaut";
    std::string controlMidiPath_ = "save/controlMidi";
    std::string separator_ = "/";
    std::string cacheFileName_ = "twbt.dat";
    std::string sessionFileName_ = "session.dat";
    std::string runningMarkerName_ = "running";
    std::string modifiedMarkerName_ = "modified";
    std::string libraryTag_;
};
