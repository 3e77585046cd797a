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

bool DirectoryStore::canOpen(const std::string& path) const {
    CWinFileIO file(settings_);
    return openForRead(file, path) == kFileOk;
}

int DirectoryStore::countBanks() const {
    int i = 0;
    while (canOpen(entry(bankFolder(i), kBankNameFile)))
        ++i;
    return i;
}

int DirectoryStore::countSubBanks(const std::string& bankFolder) const {
    int j = 0;
    while (canOpen(entry(subBankFolder(bankFolder, j), kSubBankNameFile)))
        ++j;
    return j;
}

int DirectoryStore::countPresets(const std::string& subBankFolder) const {
    int k = 0;
    while (canOpen(entry(subBankFolder + sep_ + "I" + std::to_string(k), kPresetNameFile)))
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

int DirectoryStore::deleteEntryFolder(const std::string& parent, const std::string& name,
                                      bool& retired) const {
    retired = false;
    CWinFileIO file(settings_);
    std::string trash;
    for (int n = 0;; ++n) {
        trash = ".deleted-" + name + "-" + std::to_string(n);
        const int r = file.renameEntry(parent.c_str(), name.c_str(), trash.c_str());
        if (r == kFileOk) break;
        if (r != osFailureCode(EEXIST) || n == 99) return r;
    }
    retired = true;
    return removeFolder(entry(parent, trash.c_str()));
}

namespace {

// Makes parent/<letter><number>, then runs fill; when fill fails the new folder goes again.
template <typename Fill>
int makeFilledFolder(const DirectoryStore& store, const PresetLibrarySettings* settings,
                     const std::string& parent, const char* letter, int number, Fill fill) {
    CWinFileIO file(settings);
    const std::string name = letter + std::to_string(number);
    if (const int r = file.makeDir(parent.c_str(), name.c_str()); r != kFileOk) return r;
    const std::string folder = store.entry(parent, name.c_str());
    if (const int r = fill(folder); r != kFileOk) {
        store.removeFolder(folder);
        return r;
    }
    return kFileOk;
}

} // namespace

int DirectoryStore::createBankDirectory(const std::string& name, int i) const {
    {
        // The save folder itself, when an install lacks it (an existing one is fine).
        CWinFileIO file(settings_);
        file.makeDir(settings_->getRootFolder().c_str(), save_.c_str());
    }
    return makeFilledFolder(*this, settings_, save_, "P", i, [&](const std::string& folder) {
        return writeNameFile(entry(folder, kBankNameFile), name, false);
    });
}

int DirectoryStore::createSubBankDirectory(const std::string& name, const std::string& bankFolder,
                                           int j) const {
    return makeFilledFolder(*this, settings_, bankFolder, "B", j, [&](const std::string& folder) {
        return writeNameFile(entry(folder, kSubBankNameFile), name, false);
    });
}

int DirectoryStore::createPresetDirectory(const std::string& name, const std::string& bankFolder,
                                          int j, int k) const {
    return makeFilledFolder(*this, settings_, subBankFolder(bankFolder, j), "I", k,
                            [&](const std::string& folder) {
                                int r = writeNameFile(entry(folder, kPresetNameFile), name, false);
                                if (r == kFileOk)
                                    r = writeNameFile(entry(folder, kPatchFile), "", false);
                                return r;
                            });
}

int DirectoryStore::renumber(const std::string& parent, const char* letter,
                             const std::vector<int>& oldNumbers) const {
    std::vector<std::string> names;
    names.reserve(oldNumbers.size());
    for (const int n : oldNumbers)
        names.push_back(letter + std::to_string(n));
    return renameInOrder(parent, letter, names);
}

int DirectoryStore::renameInOrder(const std::string& parent, const char* letter,
                                  const std::vector<std::string>& names) const {
    CWinFileIO file(settings_);
    std::vector<std::pair<std::string, std::string>> done; // (from, to), in order
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            file.renameEntry(parent.c_str(), it->second.c_str(), it->first.c_str());
    };
    auto step = [&](const std::string& from, const std::string& to) {
        const int r = file.renameEntry(parent.c_str(), from.c_str(), to.c_str());
        if (r == kFileOk) done.emplace_back(from, to);
        return r;
    };
    std::vector<std::size_t> moved;
    for (std::size_t p = 0; p < names.size(); ++p) {
        if (names[p] == letter + std::to_string(p)) continue;
        if (const int r = step(names[p], std::to_string(p)); r != kFileOk) {
            undo();
            return r;
        }
        moved.push_back(p);
    }
    for (const std::size_t p : moved) {
        if (const int r = step(std::to_string(p), letter + std::to_string(p)); r != kFileOk) {
            undo();
            return r;
        }
    }
    return kFileOk;
}

} // namespace presets
