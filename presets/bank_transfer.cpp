#include "presets/bank_transfer.h"

#include "platform/fs/fs.h"
#include "presets/bank_file.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_file_error.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace presets {
namespace {

constexpr const char* kImportFailed = "Import failed";

void showFailure(const PresetLibrarySettings& settings, const char* title, const char* message) {
    showMessageDialog(settings, 0, title, message, "OK", nullptr);
}

// A bank's name file: the name, and " USER" after it when its last word would otherwise be
// read back as the bank's type (a bank file's bank is always a USER bank).
std::string bankNameFileText(const std::string& name) {
    const auto blank = name.rfind(' ');
    if (blank == std::string::npos) return name;
    const std::string last = name.substr(blank + 1);
    return last == kFactoryWord || last == "USER" ? name + " USER" : name;
}

// Renames an entry below the install directory to another place below it, never over an
// existing entry. 0 or the code.
int moveEntry(const PresetLibrarySettings& settings, const std::string& from,
              const std::string& to) {
    if (!isSafeRelativePath(from) || !isSafeRelativePath(to)) return kMissingArgument;
    const auto dir = lookupInstallDirectory(settings);
    if (!dir) return kNoInstallDir;
    const std::string source = platform::fs::joinPath(*dir, from);
    const std::string target = platform::fs::joinPath(*dir, to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return kFileOk;
    if (errno != EINVAL && errno != ENOSYS) return osFailureCode(errno);
    // A file system without the no-replace flag: the store's lock keeps the check valid.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return osFailureCode(EEXIST);
    return ::rename(source.c_str(), target.c_str()) == 0 ? kFileOk : osFailureCode(errno);
}

// A bank laid out as the store lays one out, in its own folder of the install directory
// outside the save folder; removed again unless released. Nothing reads the folder before it
// enters the store whole, so its files are written straight, without a temporary copy and a
// disk sync each (which made a large bank take minutes): the disk is synced once, before the
// folder enters the store.
class StagingFolder {
public:
    explicit StagingFolder(const PresetLibrarySettings* settings)
        : settings_(settings), store_(settings) {}
    ~StagingFolder() {
        if (!path_.empty()) store_.removeFolder(path_);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The sub-banks and presets with their name and patch files, sorted as the tree sorts them
    // (the node's order and indexes follow), then synced to the disk. The bank's own name file
    // is left to the move.
    int build(BankNode& bank);
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    int create();
    // A new folder or file below the staging folder, by its path relative to it.
    int makeDir(const std::string& relative) const;
    int writeFile(const std::string& relative, std::string_view text) const;
    int sync() const;

    const PresetLibrarySettings* settings_;
    DirectoryStore store_;
    std::string path_;     // relative to the install directory
    std::string absolute_; // the same folder's absolute path
};

int StagingFolder::create() {
    static std::atomic<unsigned> counter{0};
    const auto dir = lookupInstallDirectory(*settings_);
    if (!dir) return kNoInstallDir;
    const std::string root = settings_->getRootFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(kStagingPrefix) + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        const std::string relative = store_.entry(root, name.c_str());
        const std::string absolute = platform::fs::joinPath(*dir, relative);
        if (::mkdir(absolute.c_str(), 0777) == 0) {
            path_ = relative;
            absolute_ = absolute;
            return kFileOk;
        }
        if (errno != EEXIST) return osFailureCode(errno);
    }
    return osFailureCode(EEXIST);
}

int StagingFolder::makeDir(const std::string& relative) const {
    const std::string path = platform::fs::joinPath(absolute_, relative);
    return ::mkdir(path.c_str(), 0777) == 0 ? kFileOk : osFailureCode(errno);
}

int StagingFolder::writeFile(const std::string& relative, std::string_view text) const {
    const std::string path = platform::fs::joinPath(absolute_, relative);
    std::FILE* f = std::fopen(path.c_str(), "wbx");
    if (f == nullptr) return osFailureCode(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written ? kFileOk : kShortWrite;
}

int StagingFolder::sync() const {
    const int fd = ::open(absolute_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return osFailureCode(errno);
    const int r = ::syncfs(fd) == 0 ? kFileOk : osFailureCode(errno);
    ::close(fd);
    return r;
}

int StagingFolder::build(BankNode& bank) {
    if (const int r = create(); r != kFileOk) return r;
    // In the order the tree sorts them (by name, stable), so the folders need no renumbering.
    auto byName = [](const auto* x, const auto* y) {
        return std::strcmp(x->name(), y->name()) < 0;
    };
    std::vector<SubBankNode*> subs;
    for (int j = 0; j < bank.subBankCount(); ++j)
        subs.push_back(bank.subBank(j));
    std::stable_sort(subs.begin(), subs.end(), byName);
    bank.reorder(subs, nullptr);
    std::string patch;
    for (int j = 0; j < bank.subBankCount(); ++j) {
        SubBankNode& sub = *bank.subBank(j);
        std::vector<PresetNode*> presets = sub.presetList();
        std::stable_sort(presets.begin(), presets.end(), byName);
        sub.reorder(presets);
        const std::string subFolder = "B" + std::to_string(j);
        if (const int r = makeDir(subFolder); r != kFileOk) return r;
        if (const int r = writeFile(store_.entry(subFolder, kSubBankNameFile), sub.name());
            r != kFileOk)
            return r;
        for (int k = 0; k < sub.presetCount(); ++k) {
            const PresetNode& preset = *sub.preset(k);
            const std::string folder = store_.entry(subFolder, ("I" + std::to_string(k)).c_str());
            if (const int r = makeDir(folder); r != kFileOk) return r;
            if (const int r = writeFile(store_.entry(folder, kPresetNameFile), preset.name());
                r != kFileOk)
                return r;
            patch.clear();
            for (int n = 0; n < preset.parameterCount(); ++n) {
                patch += preset.parameter(n)->name();
                patch += ' ';
                patch += preset.parameter(n)->value();
                patch += '\n';
            }
            if (const int r = writeFile(store_.entry(folder, kPatchFile), patch); r != kFileOk)
                return r;
        }
    }
    return sync();
}

} // namespace

int exportBankFile(PresetManager& manager, const PresetLibrarySettings& settings, CCPFileIO* file,
                   int kind, int i, int j, int k) {
    if (file == nullptr) return kFileNotOpened;
    BankNode node(&settings);
    int r;
    {
        auto guard = manager.lock();
        // The entry is read from the store as it is now: when another process changed the
        // store, the tree is read anew and the entry found again by its names.
        const std::string bank = manager.getBankName(i), sub = manager.getSubBankName(i, j),
                          preset = manager.getPresetName(i, j, k);
        PresetManager::StoreSession session(manager);
        r = session.code();
        if (r == kFileOk && session.rebuilt()) {
            i = manager.findBank(bank.c_str());
            const BankNode* b = manager.bank(i);
            j = b != nullptr && kind != kBankFileBank ? b->findSubBank(sub.c_str()) : j;
            const SubBankNode* s =
                b != nullptr && j >= 0 && kind == kBankFilePreset ? b->subBank(j) : nullptr;
            k = s != nullptr ? s->findPreset(preset.c_str()) : k;
            if (i < 0 || (kind != kBankFileBank && j < 0) || (kind == kBankFilePreset && k < 0))
                r = kEntryGone;
        }
        if (r == kFileOk) r = node.exportToFile(file, kind, settings.getSaveFolder(), i, j, k);
    }
    if (r == kFileOk)
        r = file->close(); // the temporary file replaces the target here
    else
        file->discard();
    if (r != kFileOk)
        showFailure(settings, "Export failed", "The bank file could not be written !");
    return r;
}

int importBankFile(PresetManager& manager, const PresetLibrarySettings& settings, CCPFileIO* file) {
    auto node = std::make_unique<BankNode>(&settings);
    if (const int r = node->importFromFile(file); r != kFileOk) {
        showFailure(settings, kImportFailed, "Your file seems to be corrupted !");
        return r;
    }
    StagingFolder staging(&settings);
    int r = staging.build(*node);
    if (r == kFileOk) r = manager.addImportedBank(std::move(node), staging.path());
    if (r != kFileOk) {
        showFailure(settings, kImportFailed, "The bank could not be stored !");
        return r;
    }
    staging.release(); // it is the new bank's folder now
    return kFileOk;
}

} // namespace presets

int PresetManager::addImportedBank(std::unique_ptr<BankNode> node,
                                   const std::string& stagingFolder) {
    std::lock_guard guard(mutex_);
    if (!node) return kMissingArgument;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    std::vector<const char*> siblings;
    for (const auto& b : bankList_)
        siblings.push_back(b->name());
    // The All pseudo-bank's name is taken too: the bank menu lists it beside the real banks.
    siblings.push_back(kAllBankName);
    const bool taken = findBank(node->name()) >= 0 || std::strcmp(node->name(), kAllBankName) == 0;
    const std::string name = taken ? uniqueName(node->name(), siblings) : std::string(node->name());
    node->setName(name.c_str());
    node->setUser(true);
    const presets::DirectoryStore store(settings_);
    bool applied = false;
    const int r = insertBank(
        std::move(node),
        [&](const std::string& folder) {
            if (const int w =
                    store.writeNameFile(store.entry(stagingFolder, presets::kBankNameFile),
                                        presets::bankNameFileText(name), true);
                w != kFileOk)
                return w;
            // The journal made the new bank's folder empty: the staged bank takes its place.
            store.removeFolder(folder);
            return presets::moveEntry(*settings_, stagingFolder, folder);
        },
        applied);
    if (!applied) return r != kFileOk ? r : kMissingArgument;
    finishEdit(&PresetManager::notifyBanksChanged);
    return r;
}
