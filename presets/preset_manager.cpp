#include "presets/preset_manager.h"

#include "presets/chunk_io.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PresetManager* gPresetManager = nullptr;
int gPresetManagerUsers = 0;

namespace {
std::mutex gLifecycleMutex;
} // namespace

PresetManager::PresetManager(const PresetLibrarySettings* settings)
    : allBank_(std::make_unique<BankNode>(settings)),
      entryNames_(std::make_unique<NameBuffer[]>(kMaxEntryNames)),
      chunk_(std::make_unique<ChunkIO>()), settings_(settings) {
    std::lock_guard guard(mutex_);
    instanceNumber_ = countRunningInstances() + 1;
    checkShutdownMarker();
    loadLibrary();
    fillAllBank();
}

PresetManager::~PresetManager() {
    std::lock_guard guard(mutex_);
    writeCacheFile(false);
    writeShutdownMarker();
    clearLists();
    if (storeLockFd_ >= 0) ::close(storeLockFd_);
}

PresetManager* PresetManager::acquire(const PresetLibrarySettings* settings,
                                      PresetTreeListener* listener) {
    std::lock_guard guard(gLifecycleMutex);
    if (gPresetManager == nullptr) gPresetManager = new PresetManager(settings);
    ++gPresetManagerUsers;
    if (listener != nullptr) gPresetManager->addListener(listener);
    if (gPresetManager->countRunningInstances() == 1) gPresetManager->checkSaveDirectory();
    return gPresetManager;
}

void PresetManager::release(PresetTreeListener* listener) {
    std::lock_guard guard(gLifecycleMutex);
    if (gPresetManager == nullptr) return;
    if (listener != nullptr) gPresetManager->removeListener(listener);
    if (--gPresetManagerUsers <= 0) {
        gPresetManagerUsers = 0;
        delete gPresetManager;
        gPresetManager = nullptr;
    }
}

std::unique_lock<std::recursive_mutex> PresetManager::tryLock() {
    return std::unique_lock(mutex_, std::try_to_lock);
}

std::unique_lock<std::recursive_mutex> PresetManager::lock() {
    return std::unique_lock(mutex_);
}

// ---- store lock between processes ----

int PresetManager::lockStore() {
    if (storeLockDepth_ > 0) {
        ++storeLockDepth_;
        return kFileOk;
    }
    if (storeLockFd_ < 0) {
        const auto dir = presets::lookupInstallDirectory(*settings_);
        if (!dir) return kNoInstallDir;
        const std::string path = *dir + "/" + settings_->getCacheFileName() + ".lock";
        storeLockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (storeLockFd_ < 0) return osFailureCode(errno);
    }
    int r;
    do {
        r = ::flock(storeLockFd_, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return osFailureCode(errno);
    storeLockDepth_ = 1;
    return kFileOk;
}

void PresetManager::unlockStore() {
    if (storeLockDepth_ > 0 && --storeLockDepth_ == 0) ::flock(storeLockFd_, LOCK_UN);
}

// ---- listeners ----

void PresetManager::addListener(PresetTreeListener* listener) {
    std::lock_guard guard(mutex_);
    if (listener != nullptr) listenerList_.push_back(listener);
}

void PresetManager::removeListener(PresetTreeListener* listener) {
    std::lock_guard guard(mutex_);
    const auto it = std::find(listenerList_.begin(), listenerList_.end(), listener);
    if (it != listenerList_.end()) listenerList_.erase(it);
}

void PresetManager::notifyBanksChanged() {
    std::lock_guard guard(mutex_);
    for (PresetTreeListener* l : std::vector(listenerList_))
        l->banksChanged();
}

void PresetManager::notifySubBanksChanged() {
    std::lock_guard guard(mutex_);
    for (PresetTreeListener* l : std::vector(listenerList_))
        l->subBanksChanged();
}

void PresetManager::notifyPresetsChanged() {
    std::lock_guard guard(mutex_);
    for (PresetTreeListener* l : std::vector(listenerList_))
        l->presetsChanged();
}

// ---- queries ----

int PresetManager::bankCount() {
    std::lock_guard guard(mutex_);
    return static_cast<int>(bankList_.size());
}

int PresetManager::bankCountWithAll() {
    return bankCount() + 1;
}

int PresetManager::bankListSize() {
    return bankCount();
}

BankNode* PresetManager::bank(int i) {
    std::lock_guard guard(mutex_);
    const auto n = bankList_.size();
    const auto u = static_cast<unsigned>(i);
    if (u < n) return bankList_[u].get();
    return u == n ? allBank_.get() : nullptr;
}

int PresetManager::findBank(const char* name) {
    std::lock_guard guard(mutex_);
    if (name == nullptr) return -1;
    for (std::size_t i = 0; i < bankList_.size(); ++i)
        if (std::strcmp(bankList_[i]->name(), name) == 0) return static_cast<int>(i);
    return -1;
}

std::string PresetManager::getBankName(int i) {
    std::lock_guard guard(mutex_);
    if (i == bankCount()) return "All";
    const BankNode* b = bank(i);
    return b != nullptr ? b->name() : "Error";
}

std::string PresetManager::getSubBankName(int i, int j) {
    std::lock_guard guard(mutex_);
    const BankNode* b = bank(i);
    const SubBankNode* s = b != nullptr ? b->subBank(j) : nullptr;
    return s != nullptr ? s->name() : "Error";
}

std::string PresetManager::getPresetName(int i, int j, int k) {
    std::lock_guard guard(mutex_);
    const BankNode* b = bank(i);
    const SubBankNode* s = b != nullptr ? b->subBank(j) : nullptr;
    const PresetNode* p = s != nullptr ? s->preset(k) : nullptr;
    return p != nullptr ? p->name() : "Error";
}

int PresetManager::getSubBankCount(int i) {
    std::lock_guard guard(mutex_);
    const BankNode* b = bank(i);
    return b != nullptr ? b->subBankCount() : 0;
}

int PresetManager::getPresetCount(int i, int j) {
    std::lock_guard guard(mutex_);
    const BankNode* b = bank(i);
    if (b == nullptr) return -1;
    const SubBankNode* s = b->subBank(j);
    if (s == nullptr) return b == allBank_.get() ? 0 : -1;
    return s->presetCount();
}

bool PresetManager::isUserBank(int i) {
    std::lock_guard guard(mutex_);
    const BankNode* b = bank(i);
    return b != nullptr && b != allBank_.get() && b->isUser();
}

// ---- All pseudo-bank ----

int PresetManager::fillAllBank() {
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < bankList_.size(); ++i) {
        const BankNode& b = *bankList_[i];
        for (int j = 0; j < b.subBankCount(); ++j) {
            SubBankNode* s = b.subBank(j);
            int a = allBank_->findSubBank(s->name());
            if (a < 0) {
                auto gathered = std::make_unique<SubBankNode>(settings_, true);
                gathered->setName(s->name());
                a = allBank_->subBankCount();
                allBank_->appendSubBank(std::move(gathered), std::string(), false);
            }
            SubBankNode* target = allBank_->subBank(a);
            for (int k = 0; k < s->presetCount(); ++k) {
                PresetNode* p = s->preset(k);
                p->origin = {static_cast<int>(i), j, k};
                target->addPresetReference(p);
            }
        }
    }
    return kFileOk;
}

int PresetManager::rebuildAll() {
    std::lock_guard guard(mutex_);
    allBank_->clear();
    return fillAllBank();
}

void PresetManager::clearLists() {
    std::lock_guard guard(mutex_);
    allBank_->clear();
    bankList_.clear();
    listenerList_.clear();
}

// ---- directory store ----

std::string PresetManager::rootPath(const std::string& name) const {
    return settings_->getRootFolder() + settings_->getSeparator() + name;
}

std::string PresetManager::bankDirectoryPath(int i) {
    return presets::DirectoryStore(settings_).bankFolder(i);
}

int PresetManager::writeBankNameFile(const char* name, int i) {
    std::lock_guard guard(mutex_);
    if (name == nullptr) return kMissingArgument;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    const presets::DirectoryStore store(settings_);
    std::string text = name;
    const BankNode* b =
        i >= 0 && i < bankCount() ? bankList_[static_cast<std::size_t>(i)].get() : nullptr;
    if (b != nullptr && !b->isUser()) text += std::string(" ") + presets::kFactoryWord;
    return store.writeNameFile(store.entry(store.bankFolder(i), presets::kBankNameFile), text,
                               true);
}

int PresetManager::writeSubBankNameFile(const char* name, int i, int j) {
    std::lock_guard guard(mutex_);
    if (name == nullptr) return kMissingArgument;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    const presets::DirectoryStore store(settings_);
    const std::string folder = store.subBankFolder(store.bankFolder(i), j);
    return store.writeNameFile(store.entry(folder, presets::kSubBankNameFile), name, true);
}

int PresetManager::writePresetNameFile(const char* name, int i, int j, int k) {
    std::lock_guard guard(mutex_);
    if (name == nullptr) return kMissingArgument;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    const presets::DirectoryStore store(settings_);
    const std::string folder = store.presetFolder(store.bankFolder(i), j, k);
    return store.writeNameFile(store.entry(folder, presets::kPresetNameFile), name, true);
}

namespace {

std::unique_ptr<CCPFileIO> openPatch(const PresetLibrarySettings* settings, int i, int j, int k,
                                     const char* mode) {
    if (i < 0 || j < 0 || k < 0) return nullptr;
    const presets::DirectoryStore store(settings);
    const std::string path =
        store.entry(store.presetFolder(store.bankFolder(i), j, k), presets::kPatchFile);
    auto file = CWinFileIO::create(settings);
    if (!file || file->openInInstallDir(path.c_str(), mode) != kFileOk) return nullptr;
    return file;
}

} // namespace

std::unique_ptr<CCPFileIO> PresetManager::openParametersForWrite(int i, int j, int k) {
    return openPatch(settings_, i, j, k, "wb");
}

std::unique_ptr<CCPFileIO> PresetManager::openParametersForRead(int i, int j, int k) {
    return openPatch(settings_, i, j, k, "rt");
}

int PresetManager::addBank(std::unique_ptr<BankNode> node, bool createFolder) {
    std::lock_guard guard(mutex_);
    if (!node) return kMissingArgument;
    const int i = bankCount();
    if (createFolder) {
        StoreLock storeLock(*this);
        if (storeLock.code() != kFileOk) return storeLock.code();
        if (const int r = presets::DirectoryStore(settings_).createBankDirectory(node->name(), i);
            r != kFileOk)
            return r;
    }
    node->index = i;
    bankList_.push_back(std::move(node));
    return kFileOk;
}

int PresetManager::renumberBankDirectories() {
    std::vector<int> oldNumbers;
    for (const auto& b : bankList_)
        oldNumbers.push_back(b->index);
    const int r =
        presets::DirectoryStore(settings_).renumber(settings_->getSaveFolder(), "P", oldNumbers);
    if (r == kFileOk)
        for (std::size_t p = 0; p < bankList_.size(); ++p)
            bankList_[p]->index = static_cast<int>(p);
    return r;
}

int PresetManager::sortBanks() {
    std::lock_guard guard(mutex_);
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    std::vector<BankNode*> previous;
    for (const auto& b : bankList_)
        previous.push_back(b.get());
    sortBankList(bankList_);
    const int r = renumberBankDirectories();
    if (r != kFileOk) {
        // The folders did not move: neither does the list.
        BankList restored;
        for (BankNode* b : previous) {
            auto it = std::find_if(bankList_.begin(), bankList_.end(),
                                   [&](const auto& p) { return p.get() == b; });
            restored.push_back(std::move(*it));
        }
        bankList_ = std::move(restored);
    }
    rebuildAll();
    return r;
}
