#include "presets/factory/factory_banks.h"

#include "platform/fs/fs.h"
#include "presets/directory_store.h"
#include "presets/preset_file_error.h"
#include "presets/preset_library_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdio.h>
#include <sys/stat.h>

namespace presets {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPatchExtension = ".txt";

// The characters the editor accepts in a name; a blank would split the name when it is read.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::strchr("_()+-.&", c) != nullptr;
    });
}

// The entries of a folder that are folders (or, with files set, regular files), sorted by
// name bytes.
std::vector<fs::path> entries(const fs::path& folder, bool files, std::error_code& ec) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (files ? entry.is_regular_file() : entry.is_directory()) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return found;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The first word of a name file, as the library reads it; false when it cannot be opened.
bool readFirstWord(const std::string& path, std::string& word) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char text[512] = {};
    if (std::fscanf(f, "%511s", text) != 1) text[0] = '\0';
    std::fclose(f);
    word = text;
    return true;
}

std::string numbered(const std::string& folder, const char* letter, std::size_t n) {
    return folder + "/" + letter + std::to_string(n);
}

int makeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? kFileOk : osFailureCode(errno);
}

int writeText(const std::string& path, const std::string& text) {
    return platform::fs::writeFileAtomic(path, text) ? kFileOk : kShortWrite;
}

// Builds the whole bank in a staging folder: the name files as the library writes them for a
// new entry (no terminator), the bank's type word after its name.
int buildBank(const std::string& staging, const FactoryBank& bank, std::string& error) {
    if (const int r = makeFolder(staging); r != kFileOk)
        return error = "cannot create " + staging, r;
    for (std::size_t j = 0; j < bank.subBanks.size(); ++j) {
        const FactorySubBank& sub = bank.subBanks[j];
        const std::string subFolder = numbered(staging, "B", j);
        if (const int r = makeFolder(subFolder); r != kFileOk)
            return error = "cannot create " + subFolder, r;
        for (std::size_t k = 0; k < sub.presets.size(); ++k) {
            const FactoryPreset& preset = sub.presets[k];
            const std::string presetFolder = numbered(subFolder, "I", k);
            if (const int r = makeFolder(presetFolder); r != kFileOk)
                return error = "cannot create " + presetFolder, r;
            std::ifstream in(preset.patchFile, std::ios::binary);
            const std::string patch{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
            if (!in.good() && !in.eof())
                return error = "cannot read " + preset.patchFile, kEndOfFile;
            if (const int r = writeText(presetFolder + "/" + kPatchFile, patch); r != kFileOk)
                return error = "cannot write the patch of " + preset.name, r;
            if (const int r = writeText(presetFolder + "/" + kPresetNameFile, preset.name);
                r != kFileOk)
                return error = "cannot write the name of " + preset.name, r;
        }
        if (const int r = writeText(subFolder + "/" + kSubBankNameFile, sub.name); r != kFileOk)
            return error = "cannot write the name of " + sub.name, r;
    }
    const std::string bankName = bank.name + " " + kFactoryWord;
    if (const int r = writeText(staging + "/" + kBankNameFile, bankName); r != kFileOk)
        return error = "cannot write the name of " + bank.name, r;
    return kFileOk;
}

} // namespace

std::vector<FactoryBank> readFactoryFolder(const std::string& folder, std::string& error) {
    std::vector<FactoryBank> banks;
    std::error_code ec;
    auto refuse = [&](const std::string& why) {
        error = why;
        return std::vector<FactoryBank>{};
    };
    for (const fs::path& bankPath : entries(folder, false, ec)) {
        FactoryBank bank{bankPath.filename().string(), {}};
        if (!validName(bank.name)) return refuse("not a bank name: " + bankPath.string());
        for (const fs::path& subPath : entries(bankPath, false, ec)) {
            FactorySubBank sub{subPath.filename().string(), {}};
            if (!validName(sub.name)) return refuse("not a sub-bank name: " + subPath.string());
            for (const fs::path& file : entries(subPath, true, ec)) {
                if (file.extension() != kPatchExtension) continue;
                FactoryPreset preset{file.stem().string(), file.string()};
                if (!validName(preset.name)) return refuse("not a preset name: " + file.string());
                sub.presets.push_back(std::move(preset));
            }
            // The library cannot read back a level that holds nothing.
            if (sub.presets.empty()) return refuse("no presets in " + subPath.string());
            bank.subBanks.push_back(std::move(sub));
        }
        if (bank.subBanks.empty()) return refuse("no sub-banks in " + bankPath.string());
        banks.push_back(std::move(bank));
    }
    if (ec) return refuse("cannot list " + folder + ": " + ec.message());
    if (banks.empty()) return refuse("no banks in " + folder);
    return banks;
}

int addFactoryBanks(const std::string& installDir, const std::vector<FactoryBank>& banks,
                    std::vector<std::string>& added, std::string& error) {
    added.clear();
    if (installDir.empty() || installDir.front() != '/')
        return error = "not an absolute folder", kNoInstallDir;
    const std::string save = platform::fs::joinPath(installDir, "save");
    if (!exists(save)) return error = "no preset store in " + installDir, kNoInstallDir;

    // The store's banks: counted as the library counts them, named by their first word.
    std::vector<std::string> names;
    for (std::string word;
         readFirstWord(numbered(save, "P", names.size()) + "/" + kBankNameFile, word);)
        names.push_back(word);

    for (const FactoryBank& bank : banks) {
        if (std::find(names.begin(), names.end(), bank.name) != names.end()) continue;
        const std::string target = numbered(save, "P", names.size());
        // A folder without its name file at the next number belongs to a store that needs its
        // repair first; it is never written over.
        if (exists(target))
            return error = target + " exists without a bank name file", osFailureCode(EEXIST);
        const std::string staging = save + "/.factory-" + bank.name;
        std::error_code ec;
        fs::remove_all(staging, ec); // what an interrupted install of this bank left
        if (const int r = buildBank(staging, bank, error); r != kFileOk) {
            fs::remove_all(staging, ec);
            return r;
        }
        if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            const int r = osFailureCode(errno);
            fs::remove_all(staging, ec);
            return error = "cannot move the bank " + bank.name + " to " + target, r;
        }
        names.push_back(bank.name);
        added.push_back(bank.name);
    }
    if (!added.empty()) {
        // The cache file lacks the new banks: without it the next start builds the tree from
        // the store and writes a new one.
        const PresetLibrarySettings settings("TarnWeave2", "TARN");
        const std::string cache = platform::fs::joinPath(installDir, settings.getCacheFileName());
        if (std::remove(cache.c_str()) != 0 && errno != ENOENT)
            return error = "cannot remove " + cache, osFailureCode(errno);
    }
    return kFileOk;
}

} // namespace presets
