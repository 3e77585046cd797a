// Housekeeping of the save folder: moves stray files and folders into the quarantine folder
// (nothing below the save folder is ever deleted or emptied), supplies missing name files and
// first folders with default names, and renumbers each level from 0 without gaps through the
// store's journal. Runs top-down over the whole store; sets storeRepaired whenever it changes
// something the reading of the store depends on, and then rebuilds the tree from the store.
// Every failure is reported (the first one is returned) and the walk carries on. Also clears, at
// every start, what killed writers left beside the store (clearLeftovers).
#include "presets/bank_transfer.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <vector>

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

// The process that made a temporary copy of a file ("<name>.tmp-<pid>-<n>", written whole and
// then renamed over the file) or a bank import's staging folder ("bank-import-<pid>-<n>"), or 0
// when the name is neither.
pid_t ownerOf(std::string_view name) {
    std::size_t start = 0;
    if (name.rfind(presets::kStagingPrefix, 0) == 0) {
        start = std::strlen(presets::kStagingPrefix);
    } else {
        const std::size_t tmp = name.rfind(".tmp-");
        if (tmp == std::string_view::npos || tmp == 0) return 0;
        start = tmp + 5;
    }
    const std::string_view rest = name.substr(start);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
    pid_t pid = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
    (void)ptr;
    return ec == std::errc() ? pid : 0;
}

// A process of that id exists (perhaps one that only took over a dead writer's id: its files
// then wait for a later start).
bool isAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool ownedByLiveProcess(const char* name) {
    const pid_t owner = ownerOf(name);
    return owner > 0 && isAlive(owner);
}

} // namespace

int PresetManager::checkSaveDirectory() {
    std::lock_guard guard(mutex_);
    // Run as the first instance opens: another process's lock does not hold it up.
    StoreSession session(*this, kBriefWait);
    if (session.code() != kFileOk) return session.code();
    // Other processes read the store anew after the repair, whatever it changes.
    noteStoreChange();
    quarantineStamp_.clear();
    const bool before = storeRepaired_;
    storeRepaired_ = false;
    const int r = checkFolder(settings_->getSaveFolder(), "P", nullptr, nullptr, 0);
    const bool repaired = storeRepaired_;
    storeRepaired_ = before || repaired;
    if (repaired) rebuildFromStore();
    return r;
}

int PresetManager::clearLeftovers() {
    namespace fs = std::filesystem;
    const auto dir = presets::lookupInstallDirectory(*settings_);
    if (!dir) return kNoInstallDir;
    quarantineStamp_.clear();
    int result = kFileOk;
    std::error_code ec, walk; // a failed query of one entry does not end the walk
    const fs::path install = *dir;
    auto dead = [](const std::string& name) {
        const pid_t owner = ownerOf(name);
        return owner > 0 && !isAlive(owner);
    };
    // The journal's and the generation's temporary copies are written only under the store
    // lock, which this process holds: whatever is there was left by a killed process.
    for (const char* suffix : {".journal", ".generation"})
        fs::remove(installFile(suffix) + ".tmp", ec);

    // Beside the store: temporary copies of the cache file and the markers (nothing of the
    // user's), and staging folders of bank imports, kept when they hold any file.
    std::vector<fs::directory_entry> root;
    for (fs::directory_iterator it(install / settings_->getRootFolder(), walk), end;
         !walk && it != end; it.increment(walk))
        root.push_back(*it);
    for (const auto& e : root) {
        const std::string name = e.path().filename().string();
        if (!dead(name) || e.is_symlink(ec)) continue;
        if (e.is_directory(ec) && name.rfind(presets::kStagingPrefix, 0) == 0) {
            bool holdsFiles = false;
            for (fs::recursive_directory_iterator it(e.path(), walk), end;
                 !walk && it != end && !holdsFiles; it.increment(walk))
                holdsFiles = it->is_regular_file(ec);
            if (holdsFiles)
                keepFirst(result, quarantine(e.path().lexically_relative(install).string()));
            else if (fs::remove_all(e.path(), ec) == static_cast<std::uintmax_t>(-1))
                keepFirst(result, osFailureCode(ec.value()));
        } else if (e.is_regular_file(ec) && !fs::remove(e.path(), ec)) {
            keepFirst(result, osFailureCode(ec.value()));
        }
    }

    // In the store: temporary copies of name and patch files, kept unless empty, and folders a
    // recovery took out of the numbering but did not delete (.deleted-...), once no change is
    // left to complete.
    const bool settled = !journal().pending();
    std::vector<fs::path> aside, gone;
    for (fs::recursive_directory_iterator it(install / settings_->getSaveFolder(), walk), end;
         !walk && it != end; it.increment(walk)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            if (settled && name.rfind(".deleted-", 0) == 0) {
                aside.push_back(it->path());
                it.disable_recursion_pending();
            }
        } else if (it->is_regular_file(ec) && dead(name)) {
            (it->file_size(ec) > 0 ? aside : gone).push_back(it->path());
        }
    }
    for (const auto& p : aside)
        keepFirst(result, quarantine(p.lexically_relative(install).string()));
    for (const auto& p : gone)
        if (!fs::remove(p, ec)) keepFirst(result, osFailureCode(ec.value()));
    return result;
}

int PresetManager::quarantine(const std::string& relative) {
    const auto dir = presets::lookupInstallDirectory(*settings_);
    if (!dir) return kNoInstallDir;
    if (quarantineStamp_.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        ::gmtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        quarantineStamp_ = stamp;
    }
    namespace fs = std::filesystem;
    const fs::path from = fs::path(*dir) / relative;
    fs::path to = fs::path(*dir) / "recovered" / quarantineStamp_ / relative;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec) return osFailureCode(ec.value());
    const std::string base = to.string();
    for (int n = 1; fs::exists(fs::symlink_status(to, ec)); ++n)
        to = base + "-" + std::to_string(n);
    fs::rename(from, to, ec);
    return ec ? osFailureCode(ec.value()) : kFileOk;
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
                if (std::strcmp(entryNames_[i], belongs) != 0 &&
                    !ownedByLiveProcess(entryNames_[i]))
                    keepFirst(result, quarantine(store.entry(folder, entryNames_[i])));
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
                keepFirst(result, quarantine(store.entry(folder, entryNames_[i])));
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
        presets::LevelChange change;
        change.parent = folder;
        change.letter = letter;
        change.order = names;
        bool applied = false;
        keepFirst(result, applyLevel(change, {}, applied));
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
            keepFirst(result, quarantine(store.entry(folder, n.c_str())));
    }
    const int files = std::min(std::max(file.countFiles(folder.c_str()), 0), kMaxEntryNames);
    if (files > 0 && file.listFiles(folder.c_str(), files, entryNames_.get()) == kFileOk) {
        std::vector<std::string> names(entryNames_.get(), entryNames_.get() + files);
        for (const auto& n : names)
            if (!keptInPreset(n.c_str()) && !ownedByLiveProcess(n.c_str()))
                keepFirst(result, quarantine(store.entry(folder, n.c_str())));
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
