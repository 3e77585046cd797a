// The library cache file: the whole tree (names and bank types, no parameters) as chunks,
// written whole from the directory store and read only to build a tree.
#include "presets/chunk_io.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int kMaxCount = 65535;
constexpr const char* kUserWord = "USER";

// A name chunk's text as a node name (at most 255 characters).
int takeName(const ChunkIO& chunk, const char* tag, auto& node) {
    if (!chunk.tagMatched()) return kChunkBadCount;
    (void)tag;
    return node.setName(chunk.data()) == 0 ? kFileOk : kChunkBadCount;
}

} // namespace

int PresetManager::walkStore(BankList& banks) {
    // A level ends at the first entry whose name file cannot be opened: reading the names
    // counts the level on the way.
    const presets::DirectoryStore store(settings_);
    std::string name;
    for (int i = 0;; ++i) {
        auto bank = std::make_unique<BankNode>(settings_);
        const std::string bankFolder = store.bankFolder(i);
        bool user = true;
        if (store.readName(store.entry(bankFolder, presets::kBankNameFile),
                           presets::kDefaultBankName, name, &user) != kFileOk)
            break;
        bank->setName(name.c_str());
        bank->setUser(user);
        for (int j = 0;; ++j) {
            auto sub = std::make_unique<SubBankNode>(settings_);
            const std::string subFolder = store.subBankFolder(bankFolder, j);
            if (store.readName(store.entry(subFolder, presets::kSubBankNameFile),
                               presets::kDefaultSubBankName, name) != kFileOk)
                break;
            sub->setName(name.c_str());
            for (int k = 0;; ++k) {
                auto preset = std::make_unique<PresetNode>(false);
                if (store.readName(
                        store.entry(store.presetFolder(bankFolder, j, k), presets::kPresetNameFile),
                        presets::kDefaultPresetName, name) != kFileOk)
                    break;
                preset->setName(name.c_str());
                sub->appendPreset(std::move(preset));
            }
            bank->appendSubBank(std::move(sub));
        }
        bank->index = i;
        banks.push_back(std::move(bank));
    }
    return kFileOk;
}

int PresetManager::writeCache(CCPFileIO* file, const BankList& banks) {
    ChunkIO& c = *chunk_;
    int r = c.attach(file);
    const std::string tag = settings_->getLibraryTag();
    if (r == kFileOk) r = c.put(tag.c_str(), libraryVersion_, 4);
    if (r == kFileOk) r = c.putCount("NBBK", static_cast<int>(banks.size()));
    for (const auto& b : banks) {
        if (r == kFileOk) r = c.put("BANK", b->name(), static_cast<int>(std::strlen(b->name())));
        const char* type = b->isUser() ? kUserWord : presets::kFactoryWord;
        if (r == kFileOk) r = c.put("TYPE", type, static_cast<int>(std::strlen(type)));
        if (r == kFileOk) r = c.putCount("NBSB", b->subBankCount());
        for (int j = 0; j < b->subBankCount() && r == kFileOk; ++j) {
            const SubBankNode* s = b->subBank(j);
            r = c.put("SBNK", s->name(), static_cast<int>(std::strlen(s->name())));
            if (r == kFileOk) r = c.putCount("NBPR", s->presetCount());
            for (int k = 0; k < s->presetCount() && r == kFileOk; ++k) {
                const PresetNode* p = s->preset(k);
                r = c.put("PRST", p->name(), static_cast<int>(std::strlen(p->name())));
            }
        }
    }
    c.detach();
    return r;
}

int PresetManager::removeCacheFile() {
    CWinFileIO file(settings_);
    return file.removeFile(rootPath(settings_->getCacheFileName()).c_str());
}

bool PresetManager::cacheStandsForStore() {
    std::lock_guard guard(mutex_);
    StoreLock storeLock(*this, kBriefWait);
    // Another process holds the store: the cache is kept (nothing may be rewritten now), and
    // the tree read from it is rebuilt once a session gets the store.
    if (storeLock.code() == kStoreBusy) return true;
    if (storeLock.code() != kFileOk) return false;
    const Generation g = readGeneration();
    if (!g.known || g.cache != g.store || journal().pending()) return false;
    struct stat st {};
    const std::string cache = installFile("");
    if (cache.empty() || ::stat(cache.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !presets::DirectoryStore(settings_).changedAfter(st.st_mtim);
}

int PresetManager::writeCacheFile(bool build) {
    std::lock_guard guard(mutex_);
    StoreLock storeLock(*this, kBriefWait);
    if (storeLock.code() != kFileOk) return storeLock.code();
    BankList banks;
    int r = walkStore(banks);
    if (r == kFileOk) {
        CWinFileIO file(settings_);
        r = file.openInInstallDir(rootPath(settings_->getCacheFileName()).c_str(), "wb");
        if (r == kFileOk) {
            r = writeCache(&file, banks);
            const int closed = file.close();
            if (r == kFileOk) r = closed;
        }
    }
    if (r != kFileOk) {
        removeCacheFile(); // a stale cache would hide the store from the next start
    } else if (Generation g = readGeneration(); !g.known || g.cache != g.store) {
        g.cache = g.store;
        writeGeneration(g);
    }
    if (build)
        for (auto& b : banks)
            addBank(std::move(b), false);
    return r;
}

int PresetManager::readCache(BankList& banks) {
    ChunkIO& c = *chunk_;
    const std::string tag = settings_->getLibraryTag();
    int n = 0;
    if (int r = c.readChunk(tag.c_str()); r != kFileOk) return r;
    if (!c.tagMatched() || c.length() != 4) return kChunkBadCount;
    char version[4];
    std::memcpy(version, c.data(), 4);
    if (int r = c.readChunk("NBBK"); r != kFileOk) return r;
    if (!c.tagMatched() || c.dataCount(&n, kMaxCount) != kFileOk) return kChunkBadCount;
    for (int i = 0; i < n; ++i) {
        auto bank = std::make_unique<BankNode>(settings_);
        if (int r = c.readChunk("BANK"); r != kFileOk) return r;
        if (takeName(c, "BANK", *bank) != kFileOk) return kChunkBadCount;
        if (int r = c.readChunk("TYPE"); r != kFileOk) return r;
        if (!c.tagMatched()) return kChunkBadCount;
        if (std::strcmp(c.data(), presets::kFactoryWord) == 0 && c.length() == 7)
            bank->setUser(false);
        else if (!(std::strcmp(c.data(), kUserWord) == 0 && c.length() == 4))
            return kChunkBadCount;
        int subs = 0;
        if (int r = c.readChunk("NBSB"); r != kFileOk) return r;
        if (!c.tagMatched() || c.dataCount(&subs, kMaxCount) != kFileOk) return kChunkBadCount;
        for (int j = 0; j < subs; ++j) {
            auto sub = std::make_unique<SubBankNode>(settings_);
            if (int r = c.readChunk("SBNK"); r != kFileOk) return r;
            if (takeName(c, "SBNK", *sub) != kFileOk) return kChunkBadCount;
            int count = 0;
            if (int r = c.readChunk("NBPR"); r != kFileOk) return r;
            if (!c.tagMatched() || c.dataCount(&count, kMaxCount) != kFileOk) return kChunkBadCount;
            for (int k = 0; k < count; ++k) {
                auto preset = std::make_unique<PresetNode>(false);
                if (int r = c.readChunk("PRST"); r != kFileOk) return r;
                if (takeName(c, "PRST", *preset) != kFileOk) return kChunkBadCount;
                sub->appendPreset(std::move(preset));
            }
            bank->appendSubBank(std::move(sub));
        }
        bank->index = i;
        banks.push_back(std::move(bank));
    }
    std::memcpy(libraryVersion_, version, 4);
    return kFileOk;
}

int PresetManager::readCacheFile(CCPFileIO* file) {
    std::lock_guard guard(mutex_);
    if (const int r = chunk_->attach(file); r != kFileOk) return r;
    BankList banks;
    int r = readCache(banks);
    if (r == kFileOk) {
        // Nothing may follow the last chunk.
        char extra;
        if (file->read(&extra, 1, 1) != kEndOfFile) r = kChunkBadCount;
    }
    chunk_->detach();
    if (r != kFileOk) return r;
    for (auto& b : banks)
        addBank(std::move(b), false);
    return kFileOk;
}

int PresetManager::loadLibrary() {
    std::lock_guard guard(mutex_);
    StoreLock storeLock(*this, kBriefWait);
    if (storeLock.code() == kNoInstallDir) return kNoInstallDir;
    if (storeLock.code() == kStoreBusy) {
        // Another process is inside a change: nothing of the store is repaired or rewritten now.
        // The library starts from the cache as last written (or empty) and counts as read at no
        // known generation, so the first session that gets the lock rebuilds it.
        treeGeneration_ = -1;
        treeRead_.store(false);
        CWinFileIO file(settings_);
        if (file.openInInstallDir(rootPath(settings_->getCacheFileName()).c_str(), "rb") ==
            kFileOk) {
            readCacheFile(&file);
            file.close();
        }
        return kStoreBusy;
    }
    recoverStore();
    if (storeLock.code() == kFileOk) clearLeftovers();
    const Generation g = readGeneration();
    {
        CWinFileIO file(settings_);
        const int r = file.openInInstallDir(rootPath(settings_->getCacheFileName()).c_str(), "rb");
        if (r == kNoInstallDir) return r;
        // The cache stands for the store only when it was written after the store's last change.
        if (r == kFileOk && !storeRepaired_ && g.cache == g.store) {
            const int read = readCacheFile(&file);
            file.close();
            if (read == kFileOk) {
                treeGeneration_ = g.store;
                return read;
            }
        }
    }
    // No cache file, a repaired or changed store, or a cache that could not be read: rebuild
    // from the store while writing a new cache file.
    bankList_.clear();
    const int r = writeCacheFile(true);
    treeGeneration_ = g.store;
    return r;
}
