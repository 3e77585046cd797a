// Housekeeping of the save folder: removes stray files and folders, supplies missing name
// files and first folders with default names, and renumbers each level from 0 without gaps.
// Runs top-down over the whole store; sets storeRepaired whenever it changes something the
// reading of the store depends on. Every failure is reported (the first one is returned) and
// the walk carries on with the next folder.
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>

namespace {

// "<letter><digits>" or "<letter>-<digits>"; a lone minus counts as 0. The number, or nothing.
bool numberedName(const char* name, char letter, long long& number) {
    if (name[0] != letter || name[1] == '\0') return false;
    const char* p = name + 1;
    const bool negative = *p == '-';
    if (negative) ++p;
    for (const char* q = p; *q != '\0'; ++q)
        if (*q < '0' || *q > '9') return false;
    long long value = 0;
    if (*p != '\0') {
        const auto [ptr, ec] = std::from_chars(p, p + std::strlen(p), value);
        (void)ptr;
        if (ec != std::errc()) value = INT_MAX; // far beyond any real count: sorts last
    }
    number = negative ? -value : value;
    return true;
}

bool keptInPreset(const char* name) {
    if (std::strcmp(name, presets::kPresetNameFile) == 0 ||
        std::strcmp(name, presets::kPatchFile) == 0)
        return true;
    static const char kPatch[] = "PATCH";
    for (int i = 0; i < 5; ++i)
        if (name[i] == '\0' || std::toupper(static_cast<unsigned char>(name[i])) != kPatch[i])
            return false;
    return true;
}

void keepFirst(int& result, int r) {
    if (result == kFileOk && r != kFileOk) result = r;
}

} // namespace

int PresetManager::checkSaveDirectory() {
    std::lock_guard guard(mutex_);
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    return checkFolder(settings_->getSaveFolder(), "P", nullptr, nullptr, 0);
}

int PresetManager::checkFolder(const std::string& folder, const char* letter, const char* nameFile,
                               const char* defaultName, int level) {
    const presets::DirectoryStore store(settings_);
    CWinFileIO file(settings_);
    int result = kFileOk;
    const char* belongs = nameFile != nullptr ? nameFile : presets::kControlMidiFile;

    const int files = file.countFiles(folder.c_str());
    const int dirs = file.countDirs(folder.c_str());
    if (files < 0) keepFirst(result, files);
    if (files > 0) {
        const int listed = std::min(files, kMaxEntryNames);
        if (const int r = file.listFiles(folder.c_str(), listed, entryNames_.get()); r != kFileOk)
            keepFirst(result, r);
        else
            for (int i = 0; i < listed; ++i)
                if (std::strcmp(entryNames_[i], belongs) != 0)
                    keepFirst(result, file.removeFile(store.entry(folder, entryNames_[i]).c_str()));
    }
    if (file.countFiles(folder.c_str()) == 0) {
        if (nameFile == nullptr) {
            keepFirst(result, store.writeNameFile(store.entry(folder, belongs), "", false));
        } else {
            keepFirst(result,
                      store.writeNameFile(store.entry(folder, nameFile), defaultName, false));
            storeRepaired_ = true;
        }
    }
    if (dirs == 0) {
        keepFirst(result, file.makeDir(folder.c_str(), (std::string(letter) + "0").c_str()));
        storeRepaired_ = true;
    }

    // Numbered child folders, in number order; anything else goes.
    std::vector<std::pair<long long, std::string>> children;
    const int childCount = std::min(std::max(file.countDirs(folder.c_str()), 0), kMaxEntryNames);
    if (childCount > 0) {
        if (const int r = file.listDirs(folder.c_str(), childCount, entryNames_.get());
            r != kFileOk) {
            keepFirst(result, r);
            return result;
        }
        for (int i = 0; i < childCount; ++i) {
            long long number = 0;
            if (numberedName(entryNames_[i], letter[0], number)) {
                children.emplace_back(number, entryNames_[i]);
            } else {
                keepFirst(result, store.removeFolder(store.entry(folder, entryNames_[i])));
                storeRepaired_ = true;
            }
        }
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& c : children)
        names.push_back(c.second);
    bool inPlace = true;
    for (std::size_t p = 0; p < names.size(); ++p)
        inPlace = inPlace && names[p] == letter + std::to_string(p);
    if (!inPlace) {
        keepFirst(result, store.renameInOrder(folder, letter, names));
        storeRepaired_ = true;
    }

    for (std::size_t p = 0; p < names.size(); ++p) {
        const std::string child = store.entry(folder, (letter + std::to_string(p)).c_str());
        switch (level) {
        case 0:
            keepFirst(result, checkFolder(child, "B", presets::kBankNameFile,
                                          presets::kDefaultBankName, 1));
            break;
        case 1:
            keepFirst(result, checkFolder(child, "I", presets::kSubBankNameFile,
                                          presets::kDefaultSubBankName, 2));
            break;
        default:
            keepFirst(result, checkPresetDirectory(child));
            break;
        }
    }
    return result;
}

int PresetManager::checkPresetDirectory(const std::string& folder) {
    const presets::DirectoryStore store(settings_);
    CWinFileIO file(settings_);
    int result = kFileOk;
    const int dirs = std::min(std::max(file.countDirs(folder.c_str()), 0), kMaxEntryNames);
    if (dirs > 0 && file.listDirs(folder.c_str(), dirs, entryNames_.get()) == kFileOk) {
        std::vector<std::string> names(entryNames_.get(), entryNames_.get() + dirs);
        for (const auto& n : names)
            keepFirst(result, store.removeFolder(store.entry(folder, n.c_str())));
    }
    const int files = std::min(std::max(file.countFiles(folder.c_str()), 0), kMaxEntryNames);
    if (files > 0 && file.listFiles(folder.c_str(), files, entryNames_.get()) == kFileOk) {
        std::vector<std::string> names(entryNames_.get(), entryNames_.get() + files);
        for (const auto& n : names)
            if (!keptInPreset(n.c_str()))
                keepFirst(result, file.removeFile(store.entry(folder, n.c_str()).c_str()));
    }
    // A preset needs its name file and its patch file; an existing one is never emptied.
    const std::string nameFile = store.entry(folder, presets::kPresetNameFile);
    const std::string patchFile = store.entry(folder, presets::kPatchFile);
    CWinFileIO probe(settings_);
    if (probe.openInInstallDir(nameFile.c_str(), "rb") == kFileOk) {
        probe.close();
    } else {
        keepFirst(result, store.writeNameFile(nameFile, presets::kDefaultPresetName, false));
        storeRepaired_ = true;
    }
    if (probe.openInInstallDir(patchFile.c_str(), "rb") == kFileOk) {
        probe.close();
    } else {
        keepFirst(result, store.writeNameFile(patchFile, "", false));
        storeRepaired_ = true;
    }
    return result;
}
