/*
 * Builds the paths of the numbered folders below the save folder, and reads, checks, counts and
 * writes the name files in them. The paths are relative to the install directory: reading and the
 * change check join them to the root that the object looked up once, while writing, creating and
 * removing hand them to CWinFileIO as they are. Walks go up from number 0 and take the first entry
 * without a name file as the end of its level, so a gap hides what lies after it.
 */
#include "presets/directory_store.h"

#include "platform/fs/fs.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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

// With "/" as separator, the bank folder save/P2, j = 1 and k = 0 give save/P2/B1/I0.
std::string DirectoryStore::presetFolder(const std::string& bankFolder, int j, int k) const {
    return subBankFolder(bankFolder, j) + sep_ + "I" + std::to_string(k);
}

std::string DirectoryStore::entry(const std::string& folder, const char* name) const {
    return folder + sep_ + name;
}

const std::string& DirectoryStore::root() const {
    if (!rootLooked_) {
        // Set before the lookup, so a failed one is remembered too and root_ stays empty for the
        // object's life; looking again takes a new store object.
        rootLooked_ = true;
        if (const auto dir = lookupInstallDirectory(*settings_)) root_ = *dir;
    }
    return root_;
}

int DirectoryStore::openForRead(CWinFileIO& file, const std::string& path) const {
    // Without a root, or with a path that isSafeRelativePath refuses, the general open decides and
    // its code goes to the caller.
    if (root().empty() || !isSafeRelativePath(path))
        return file.openInInstallDir(path.c_str(), "rb");
    return file.open(platform::fs::joinPath(root_, path).c_str(), "rb");
}

bool DirectoryStore::changedAfter(const timespec& time) const {
    if (root().empty()) return true;
    const auto after = [&](const timespec& t) {
        // Seconds decide, and nanoseconds count only between equal seconds; a change at exactly
        // the given time is not after it.
        return t.tv_sec != time.tv_sec ? t.tv_sec > time.tv_sec : t.tv_nsec > time.tv_nsec;
    };
    // 1: changed; 0: there and unchanged; -1: missing (the level ends here).
    const auto check = [&](const std::string& relative) {
        struct stat st {};
        if (::stat(platform::fs::joinPath(root_, relative).c_str(), &st) != 0) return -1;
        return after(st.st_ctim) ? 1 : 0;
    };
    // A numbered folder counts when its name file is there; the folder is checked as well,
    // since entries added, removed or renamed in it change it (a removed name file too).
    const auto entryChanged = [&](const std::string& folder, const char* nameFile) {
        const int file = check(entry(folder, nameFile));
        // The folder is asked even when the name file is missing, so an entry that has just lost
        // its name file reports a change instead of quietly ending the level.
        if (file > 0 || check(folder) > 0) return 1;
        return file;
    };
    if (check(save_) != 0) return true;
    for (int i = 0;; ++i) {
        const std::string bank = bankFolder(i);
        // The first missing bank ends the whole walk with false, while a missing sub-bank or
        // preset ends only its own level and the walk goes on one level up.
        if (const int b = entryChanged(bank, kBankNameFile); b != 0) return b > 0;
        for (int j = 0;; ++j) {
            const std::string sub = subBankFolder(bank, j);
            if (const int s = entryChanged(sub, kSubBankNameFile); s != 0) {
                if (s > 0) return true;
                break;
            }
            for (int k = 0;; ++k) {
                if (const int p = entryChanged(presetFolder(bank, j, k), kPresetNameFile); p != 0) {
                    if (p > 0) return true;
                    break;
                }
            }
        }
    }
}

bool DirectoryStore::hasNameFile(const std::string& folder, const char* nameFile) const {
    CWinFileIO file(settings_);
    if (openForRead(file, entry(folder, nameFile)) != kFileOk) return false;
    file.close();
    return true;
}

int DirectoryStore::countSubBanks(const std::string& bankFolder) const {
    int j = 0;
    // With name files in B0, B1 and B3 the result is 2.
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
        // The buffer was zeroed just before, so an empty first byte means that no word arrived.
        if (file.readWord(word) != kFileOk || word[0] == '\0') break;
        words.emplace_back(word);
    }
    file.close();
    bool factory = false;
    // A type word needs a word before it: "My Bank FACTORY" gives the name "My Bank" and a FACTORY
    // bank, while a file with just "FACTORY" gives a USER bank of that name.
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
    // Closed on either path; its code counts only when the writes went well, so the first failure
    // is the one reported.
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
