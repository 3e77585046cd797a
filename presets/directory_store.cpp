#include "presets/directory_store.h"

#include "platform/fs/fs.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace presets {

DirectoryStore::DirectoryStore(const PresetLibrarySettings* settings)
    : settings_(settings), save_(settings->getSaveFolder()), sep_(settings->getSeparator()) {}

std::string DirectoryStore::bankFolder(int i) const {
    return save_ + sep_ + "P" + std::to_string(i);
}

std::string DirectoryStore::subBankFolder(const std::string& bankFolder, int j) const {
    return bankFolder + sep_ + "B" + std::to_string(j);
}

std::string DirectoryStore::presetFolder(const std::string& bankFolder, int j, int k) const {
    return subBankFolder(bankFolder, j) + sep_ + "I" + std::to_string(k);
}

std::string DirectoryStore::entry(const std::string& folder, const char* name) const {
    return folder + sep_ + name;
}

int DirectoryStore::openForRead(CWinFileIO& file, const std::string& path) const {
    if (!rootLooked_) {
        rootLooked_ = true;
        if (const auto dir = lookupInstallDirectory(*settings_)) root_ = *dir;
    }
    if (root_.empty() || !isSafeRelativePath(path))
        return file.openInInstallDir(path.c_str(), "rb");
    return file.open(platform::fs::joinPath(root_, path).c_str(), "rb");
}

bool DirectoryStore::hasNameFile(const std::string& folder, const char* nameFile) const {
    CWinFileIO file(settings_);
    if (openForRead(file, entry(folder, nameFile)) != kFileOk) return false;
    file.close();
    return true;
}

int DirectoryStore::countSubBanks(const std::string& bankFolder) const {
    int j = 0;
    while (hasNameFile(subBankFolder(bankFolder, j), kSubBankNameFile))
        ++j;
    return j;
}

int DirectoryStore::countPresets(const std::string& subBankFolder) const {
    int k = 0;
    while (hasNameFile(subBankFolder + sep_ + "I" + std::to_string(k), kPresetNameFile))
        ++k;
    return k;
}

int DirectoryStore::readName(const std::string& nameFile, const char* defaultName,
                             std::string& name, bool* user) const {
    CWinFileIO file(settings_);
    if (const int r = openForRead(file, nameFile); r != kFileOk) return r;
    // A name may hold blanks ("My Bank"), so every word of the file belongs to the name but a
    // bank's closing type word. Taking only the first word would cut such names whenever the
    // tree is rebuilt from the store.
    std::vector<std::string> words;
    char word[512];
    for (int n = 0; n < 256; ++n) {
        std::memset(word, 0, sizeof word);
        if (file.readWord(word) != kFileOk || word[0] == '\0') break;
        words.emplace_back(word);
    }
    file.close();
    bool factory = false;
    if (user != nullptr && words.size() > 1 &&
        (words.back() == kFactoryWord || words.back() == "USER")) {
        factory = words.back() == kFactoryWord;
        words.pop_back();
    }
    if (user != nullptr) *user = !factory;
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    if (text.size() > 255) text.resize(255);
    name = text.empty() ? defaultName : text;
    return kFileOk;
}

int DirectoryStore::writeNameFile(const std::string& path, const std::string& text,
                                  bool terminator) const {
    CWinFileIO file(settings_);
    if (const int r = file.openInInstallDir(path.c_str(), "wb"); r != kFileOk) return r;
    int r = file.write(text.data(), 1, text.size());
    if (r == kFileOk && terminator) r = file.write("", 1, 1);
    const int closed = file.close();
    return r != kFileOk ? r : closed;
}

int DirectoryStore::removeFolder(const std::string& folder) const {
    CWinFileIO file(settings_);
    return file.removeDir(folder.c_str());
}

int DirectoryStore::createBankDirectory(const std::string& name, int i) const {
    CWinFileIO file(settings_);
    // The save folder itself, when an install lacks it (an existing one is fine).
    file.makeDir(settings_->getRootFolder().c_str(), save_.c_str());
    const std::string folderName = "P" + std::to_string(i);
    if (const int r = file.makeDir(save_.c_str(), folderName.c_str()); r != kFileOk) return r;
    const std::string folder = entry(save_, folderName.c_str());
    if (const int r = writeNameFile(entry(folder, kBankNameFile), name, false); r != kFileOk) {
        removeFolder(folder);
        return r;
    }
    return kFileOk;
}

} // namespace presets
