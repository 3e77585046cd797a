/*
 * Keeps the process-wide tree of banks, sub-banks and presets in step with numbered folders that
 * other processes may change too. An edit takes mutex_, then the store lock; the outermost
 * StoreSession first completes an interrupted change and rereads the tree when the generation
 * file's number differs from the tree's. noteStoreChange raises that number so that other
 * processes notice. After the bank list changes, the All pseudo-bank has to be filled anew,
 * because it only refers to presets that the real banks own.
 */
#include "presets/preset_manager.h"

#include "presets/chunk_io.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

PresetManager* gPresetManager = nullptr;
int gPresetManagerUsers = 0;

namespace {
// Guards the two globals above. It is taken before mutex_, as in acquire and release; code that
// holds mutex_, such as a listener's callback, must call neither, or two threads can wait for each
// other.
std::mutex gLifecycleMutex;
} // namespace

PresetManager::PresetManager(const PresetLibrarySettings* settings)
    : allBank_(std::make_unique<BankNode>(settings)),
      entryNames_(std::make_unique<NameBuffer[]>(kMaxEntryNames)),
      chunk_(std::make_unique<ChunkIO>()), settings_(settings) {
    std::lock_guard guard(mutex_);
    // One above the running markers found: with two there, this instance is 3. The count uses
    // entryNames_ and settings_, which the initializer list has set up by now. checkShutdownMarker
    // may remove a cache file that no longer stands for the store, so it runs before loadLibrary;
    // the All pseudo-bank is gathered last, from the finished list.
    instanceNumber_ = countRunningInstances() + 1;
    checkShutdownMarker();
    loadLibrary();
    fillAllBank();
}

PresetManager::~PresetManager() {
    std::lock_guard guard(mutex_);
    if (!cacheStandsForStore()) writeCacheFile(false);
    writeShutdownMarker();
    clearLists();
    if (storeLockFd_ >= 0) ::close(storeLockFd_);
    if (storeWaitFd_ >= 0) ::close(storeWaitFd_);
}

// The first call creates the manager with its settings; later calls' settings are ignored, so the
// first record must live as long as the manager. Calls are counted, and each acquire needs one
// release.
PresetManager* PresetManager::acquire(const PresetLibrarySettings* settings,
                                      PresetTreeListener* listener) {
    std::lock_guard guard(gLifecycleMutex);
    if (gPresetManager == nullptr) gPresetManager = new PresetManager(settings);
    ++gPresetManagerUsers;
    if (listener != nullptr) gPresetManager->addListener(listener);
    if (gPresetManager->countRunningInstances() == 1) gPresetManager->checkSaveDirectory();
    return gPresetManager;
}

// Takes the caller's listener out even when other users remain, and deletes the manager with the
// last of them: with two users, the first release leaves 1 and the second reaches 0. Node pointers
// obtained from the manager end there.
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

// Does not wait: the returned lock may own nothing, so the caller must test it before touching the
// tree. mutex_ is recursive, so a thread that already holds it can take it again.
std::unique_lock<std::recursive_mutex> PresetManager::tryLock() {
    return std::unique_lock(mutex_, std::try_to_lock);
}

std::unique_lock<std::recursive_mutex> PresetManager::lock() {
    return std::unique_lock(mutex_);
}

// ---- store lock between processes ----

int PresetManager::lockStore(std::chrono::milliseconds wait) {
    // An flock belongs to the open file, not to a call: a nested request would succeed, but the
    // first LOCK_UN would then free the store under the outer user. So inner calls only count. The
    // callers hold mutex_, which keeps the depth consistent between threads.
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
        // A failed open here is no error: the store lock works without the waiters' file, and only
        // the hand-over to a waiting process is skipped.
        storeWaitFd_ = ::open((path + ".wait").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (::flock(storeLockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return osFailureCode(errno);
        // A process stopped inside a session (a debugger, a frozen host) must not hang this
        // one: the lock is waited for a bounded time. Once a brief wait gave up, later brief
        // ones look once for a second; the tree stays as last read until a session gets the
        // lock.
        const bool brief = wait <= kBriefWait;
        const auto now = std::chrono::steady_clock::now();
        // Inside the busy period end equals now, so the loop below tries once and stops without
        // sleeping. A wait longer than kBriefWait ignores that period and gets its full time.
        const auto end = brief && now < storeBusyUntil_ ? now : now + wait;
        // Held shared, so that several waiters can hold it together while the owner's exclusive
        // attempt in unlockStore fails and shows it that somebody waits.
        if (storeWaitFd_ >= 0) ::flock(storeWaitFd_, LOCK_SH | LOCK_NB);
        int r = -1;
        while ((r = ::flock(storeLockFd_, LOCK_EX | LOCK_NB)) != 0 &&
               (errno == EWOULDBLOCK || errno == EINTR) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Saved at once, since the flock call below may overwrite errno.
        const int error = errno;
        if (storeWaitFd_ >= 0) ::flock(storeWaitFd_, LOCK_UN);
        if (r != 0) {
            if (error != EWOULDBLOCK && error != EINTR) return osFailureCode(error);
            if (brief) {
                // A brief try inside the busy period stays silent but starts the period anew, so
                // polling at steps shorter than kStoreBusyRetry prints the message once.
                if (now >= storeBusyUntil_)
                    std::fprintf(stderr,
                                 "Tarn Weave 2: the preset store is locked by another program; "
                                 "the presets stay as last read until it is free\n");
                storeBusyUntil_ = std::chrono::steady_clock::now() + kStoreBusyRetry;
            }
            storeGaveUp_ = true;
            return kStoreBusy;
        }
    }
    storeBusyUntil_ = {};
    storeGaveUp_ = false;
    storeLockDepth_ = 1;
    return kFileOk;
}

bool PresetManager::storeBusy() {
    std::lock_guard guard(mutex_);
    return storeGaveUp_;
}

void PresetManager::unlockStore() {
    // Only the call that takes the depth from 1 to 0 frees the store; from 2 to 1 it just counts,
    // and at 0 it does nothing.
    if (storeLockDepth_ <= 0 || --storeLockDepth_ != 0) return;
    ::flock(storeLockFd_, LOCK_UN);
    // Another process waits (it holds the waiters' file shared): this one does not take the
    // store straight back before that one had its turn.
    if (storeWaitFd_ >= 0) {
        // The exclusive hold succeeds only when nobody waits, and is dropped at once. Otherwise
        // the 3 ms pause spans a few of the waiters' tries, which are 1 ms apart.
        if (::flock(storeWaitFd_, LOCK_EX | LOCK_NB) == 0)
            ::flock(storeWaitFd_, LOCK_UN);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// Only the outermost session syncs: a nested one must not rebuild the tree, because the outer one
// may already hold nodes and indices of it. When the sync fails, the lock is given back here and
// code_ keeps the failure, so the destructor, which unlocks on kFileOk alone, does not unlock
// twice. After a failed lockStore the depth is 0 and nothing is released.
PresetManager::StoreSession::StoreSession(PresetManager& m, std::chrono::milliseconds wait)
    : m_(m), code_(m.lockStore(wait)) {
    if (code_ == kFileOk && m.storeLockDepth_ == 1) code_ = m.syncWithStore(rebuilt_);
    if (code_ != kFileOk && m.storeLockDepth_ == 1) m.unlockStore();
}

PresetManager::StoreSession::~StoreSession() {
    if (code_ == kFileOk) m_.unlockStore();
}

// ---- the store's generation and its journal ----

std::string PresetManager::installFile(const char* suffix) const {
    // An empty result means that there is no install directory; readGeneration and writeGeneration
    // test for it before opening anything. With the cache name "twbt.dat" the generation is kept
    // in "twbt.dat.generation".
    const auto dir = presets::lookupInstallDirectory(*settings_);
    return dir ? *dir + "/" + settings_->getCacheFileName() + suffix : std::string();
}

presets::StoreJournal PresetManager::journal() const {
    return presets::StoreJournal(settings_, installFile(".journal"));
}

PresetManager::Generation PresetManager::readGeneration() const {
    Generation g;
    const std::string path = installFile(".generation");
    if (std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        long long store = 0, cache = 0;
        // A file that is not two numbers counts as a generation no tree was read at.
        if (std::fscanf(f, "%lld %lld", &store, &cache) == 2) {
            g.store = store;
            g.cache = cache;
            g.known = true;
        } else {
            g.store = -2;
            g.cache = -3;
        }
        std::fclose(f);
    }
    return g;
}

int PresetManager::writeGeneration(const Generation& g) {
    const std::string path = installFile(".generation");
    if (path.empty()) return kNoInstallDir;
    const std::string text = std::to_string(g.store) + " " + std::to_string(g.cache) + "\n";
    return presets::writeWhole(path, text) ? kFileOk : kShortWrite;
}

int PresetManager::noteStoreChange() {
    Generation g = readGeneration();
    // A stored 7 becomes 8, and the -2 of an unreadable file becomes 1, so written numbers start
    // at 1. The tree takes over the new number, which spares this process a rebuild for its own
    // change; after a failed write it gets -1, which none of these numbers equals.
    g.store = std::max(g.store, 0LL) + 1;
    const int r = writeGeneration(g);
    treeGeneration_ = r == kFileOk ? g.store : -1;
    return r;
}

int PresetManager::recoverStore() {
    presets::StoreJournal j = journal();
    if (!j.pending()) return kFileOk;
    // A process was killed while it changed the store: its change is completed (or, when it
    // was still filling a new folder, dropped) before anything reads the store.
    noteStoreChange();
    // noteStoreChange has just marked the tree as current, but it was read before the recovery.
    // Resetting the number makes syncWithStore rebuild this process's tree too.
    treeGeneration_ = -1;
    return j.recover();
}

int PresetManager::syncWithStore(bool& rebuilt) {
    rebuilt = false;
    // Recovery comes before the generation is read, since it raises the number. With the tree at 4
    // and the file at 6, the tree is rebuilt once and then stands at 6, however many changes lay
    // between.
    if (const int r = recoverStore(); r != kFileOk) return r;
    const Generation g = readGeneration();
    if (g.store != treeGeneration_) {
        treeRead_.store(true);
        rebuildFromStore();
        treeGeneration_ = g.store;
        rebuilt = true;
    }
    return kFileOk;
}

void PresetManager::rebuildFromStore() {
    BankList fresh;
    walkStore(fresh); // a gap ends a level: what was read stays
    // The gathered sub-banks point to presets that the old list owns, so they are emptied before
    // that list is replaced.
    allBank_->clear();
    BankList previous = std::move(bankList_);
    bankList_ = std::move(fresh);
    // The index must equal the position in the list: reorderBanks builds the folder names from it.
    for (std::size_t i = 0; i < bankList_.size(); ++i)
        bankList_[i]->index = static_cast<int>(i);
    rebuildAll();
    // Told while the old nodes still exist; they find their selection again by name.
    notifyBanksChanged();
    notifySubBanksChanged();
    notifyPresetsChanged();
}

// Notes an entry by index and by name before a session may rebuild the tree, so that relocate can
// find it afterwards. Negative indices stop the descent: (2, -1, -1) notes a bank, (2, 0, -1) a
// sub-bank. The levels not asked for keep the values of a fresh Target, and relocate reads from
// them how deep to go.
bool PresetManager::capture(Target& t, int i, int j, int k) {
    t = Target{};
    const BankNode* b = realBank(i);
    if (b == nullptr) return false;
    t.i = i;
    t.bank = b->name();
    if (j < 0 && k < 0) return true;
    const SubBankNode* s = b->subBank(j);
    if (s == nullptr) return false;
    t.j = j;
    t.subBank = s->name();
    if (k < 0) return true;
    const PresetNode* p = s->preset(k);
    if (p == nullptr) return false;
    t.k = k;
    t.preset = p->name();
    return true;
}

// Without a rebuild the indices still hold. After one, the names decide, and a name found twice
// counts as gone, so that an edit cannot hit the wrong entry: among banks A, B, B the name A gives
// 0, while B gives -1 and so kEntryGone.
int PresetManager::relocate(Target& t, bool rebuilt) {
    if (!rebuilt) return kFileOk;
    const bool subBank = t.j >= 0;
    const bool preset = t.k >= 0;
    // The one entry of that name at each level, or none.
    auto unique = [](int count, auto nameAt, const std::string& name) {
        int found = -1;
        for (int n = 0; n < count; ++n) {
            if (name != nameAt(n)) continue;
            if (found >= 0) return -1;
            found = n;
        }
        return found;
    };
    t.i = unique(
        bankCount(), [&](int n) { return std::string(bankList_[n]->name()); }, t.bank);
    if (t.i < 0) return kEntryGone;
    if (!subBank) return kFileOk;
    const BankNode* b = bankList_[static_cast<std::size_t>(t.i)].get();
    t.j = unique(
        b->subBankCount(), [&](int n) { return std::string(b->subBank(n)->name()); }, t.subBank);
    if (t.j < 0) return kEntryGone;
    if (!preset) return kFileOk;
    const SubBankNode* s = b->subBank(t.j);
    t.k = unique(
        s->presetCount(), [&](int n) { return std::string(s->preset(n)->name()); }, t.preset);
    return t.k < 0 ? kEntryGone : kFileOk;
}

int PresetManager::applyLevel(const presets::LevelChange& change,
                              const std::function<int(const std::string&)>& fill, bool& applied) {
    presets::StoreJournal j = journal();
    const int r = j.apply(change, fill, applied);
    // A change the store holds only in part is completed at the next session, which then
    // reads the tree anew.
    if (!applied && j.pending()) treeGeneration_ = -1;
    return r;
}

// ---- listeners ----

void PresetManager::addListener(PresetTreeListener* listener) {
    std::lock_guard guard(mutex_);
    // There is no check for duplicates: a listener added twice is called twice, and removeListener
    // takes out one entry per call.
    if (listener != nullptr) listenerList_.push_back(listener);
}

void PresetManager::removeListener(PresetTreeListener* listener) {
    std::lock_guard guard(mutex_);
    const auto it = std::find(listenerList_.begin(), listenerList_.end(), listener);
    if (it != listenerList_.end()) listenerList_.erase(it);
}

void PresetManager::notifyBanksChanged() {
    std::lock_guard guard(mutex_);
    // The loop runs over a copy, so a callback may add or remove listeners without upsetting it;
    // such a change counts from the next round. The callback runs under mutex_, which its own
    // thread may take again.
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

// The index one past the real banks means the All pseudo-bank: with three banks, 0 to 2 are real,
// 3 is All and 4 gives null. A negative index turns into a huge unsigned number and gives null
// too. The node belongs to the manager and may go at the next rebuild, so hold the lock while
// using it.
BankNode* PresetManager::bank(int i) {
    std::lock_guard guard(mutex_);
    const auto n = bankList_.size();
    const auto u = static_cast<unsigned>(i);
    if (u < n) return bankList_[u].get();
    return u == n ? allBank_.get() : nullptr;
}

// The first of several equal names wins, and the All pseudo-bank is not searched. The comparison
// is exact, unlike sameName below.
int PresetManager::findBank(const char* name) {
    std::lock_guard guard(mutex_);
    if (name == nullptr) return -1;
    for (std::size_t i = 0; i < bankList_.size(); ++i)
        if (std::strcmp(bankList_[i]->name(), name) == 0) return static_cast<int>(i);
    return -1;
}

std::string PresetManager::getBankName(int i) {
    std::lock_guard guard(mutex_);
    if (i == bankCount()) return kAllBankName;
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

// A missing bank or sub-bank gives -1, but a missing sub-bank of the All pseudo-bank gives 0, so
// an empty store shows there as an empty list and not as an error.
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
    // Every change of the tree ends here.
    treeChanges_.fetch_add(1, std::memory_order_acq_rel);
    // This only adds, so a filled pseudo-bank must be cleared first (rebuildAll), or its presets
    // would appear twice. Sub-banks of equal name share one entry: "Bass" with two presets in bank
    // 0 and "Bass" with three in bank 1 become one "Bass" with five references.
    for (std::size_t i = 0; i < bankList_.size(); ++i) {
        const BankNode& b = *bankList_[i];
        for (int j = 0; j < b.subBankCount(); ++j) {
            SubBankNode* s = b.subBank(j);
            int a = allBank_->findSubBank(s->name());
            if (a < 0) {
                auto gathered = std::make_unique<SubBankNode>(settings_, true);
                gathered->setName(s->name());
                a = allBank_->subBankCount();
                allBank_->appendSubBank(std::move(gathered));
            }
            SubBankNode* target = allBank_->subBank(a);
            for (int k = 0; k < s->presetCount(); ++k) {
                PresetNode* p = s->preset(k);
                // The way back from a gathered reference to the real place. It is written into the
                // preset itself, so it goes stale as soon as a bank, sub-bank or preset changes
                // its position, until the next refill.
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
    treeChanges_.fetch_add(1, std::memory_order_acq_rel);
    // References go before the presets they point to.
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
    noteStoreChange(); // other processes read the name anew
    const presets::DirectoryStore store(settings_);
    std::string text = name;
    const BankNode* b =
        i >= 0 && i < bankCount() ? bankList_[static_cast<std::size_t>(i)].get() : nullptr;
    // The word keeps a factory bank marked as such in its name file. An index outside the list
    // gets the plain name.
    if (b != nullptr && !b->isUser()) text += std::string(" ") + presets::kFactoryWord;
    return store.writeNameFile(store.entry(store.bankFolder(i), presets::kBankNameFile), text,
                               true);
}

int PresetManager::writeSubBankNameFile(const char* name, int i, int j) {
    std::lock_guard guard(mutex_);
    if (name == nullptr) return kMissingArgument;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    noteStoreChange(); // other processes read the name anew
    const presets::DirectoryStore store(settings_);
    const std::string folder = store.subBankFolder(store.bankFolder(i), j);
    return store.writeNameFile(store.entry(folder, presets::kSubBankNameFile), name, true);
}

int PresetManager::writePresetNameFile(const char* name, int i, int j, int k) {
    std::lock_guard guard(mutex_);
    if (name == nullptr) return kMissingArgument;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    noteStoreChange(); // other processes read the name anew
    const presets::DirectoryStore store(settings_);
    const std::string folder = store.presetFolder(store.bankFolder(i), j, k);
    return store.writeNameFile(store.entry(folder, presets::kPresetNameFile), name, true);
}

namespace {

// A name file's words are read joined by one blank: a tree name compares word by word.
bool sameName(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& s) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (!s.empty() && blank(s.front()))
            s.remove_prefix(1);
        std::size_t n = 0;
        while (n < s.size() && !blank(s[n]))
            ++n;
        const std::string_view word = s.substr(0, n);
        s.remove_prefix(n);
        return word;
    };
    // A view that has run out yields an empty word. "Warm  Pad" equals "Warm Pad" after two equal
    // words and two empty ones, while "Warm" against "Warm Pad" fails in the second round.
    for (;;) {
        const std::string_view x = next(a), y = next(b);
        if (x != y) return false;
        if (x.empty()) return true;
    }
}

// Null stands for a negative index as well as for a failed open, so callers have one thing to
// test.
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

// Checks the name files on disk, not the tree, which may be older than the folders. The chain
// stops at the first file that cannot be read or does not match, so one string serves all three
// levels.
bool PresetManager::folderNames(int i, int j, int k, const std::string& bank,
                                const std::string& subBank, const std::string& preset) const {
    const presets::DirectoryStore store(settings_);
    const std::string bankFolder = store.bankFolder(i);
    std::string name;
    bool user = true;
    return store.readName(store.entry(bankFolder, presets::kBankNameFile),
                          presets::kDefaultBankName, name, &user) == kFileOk &&
           sameName(name, bank) &&
           store.readName(store.entry(store.subBankFolder(bankFolder, j),
                                      presets::kSubBankNameFile),
                          presets::kDefaultSubBankName, name) == kFileOk &&
           sameName(name, subBank) &&
           store.readName(store.entry(store.presetFolder(bankFolder, j, k),
                                      presets::kPresetNameFile),
                          presets::kDefaultPresetName, name) == kFileOk &&
           sameName(name, preset);
}

// The indices go in as a first guess and come out as the place found; when nothing is found they
// stay as they were.
bool PresetManager::findFolder(const std::string& bank, const std::string& subBank,
                               const std::string& preset, int& i, int& j, int& k) const {
    if (folderNames(i, j, k, bank, subBank, preset)) return true;
    // Each level is read as far as its numbering goes (as the walk of the store reads it).
    const presets::DirectoryStore store(settings_);
    std::string name;
    // A matching bank that lacks the sub-bank or preset does not end the search: if P0 and P2
    // carry the same name and only P2 holds the preset, the inner loops run out in P0 and the
    // search goes on to P2. The first full match in folder order wins.
    for (int b = 0;; ++b) {
        const std::string bankFolder = store.bankFolder(b);
        bool user = true;
        if (store.readName(store.entry(bankFolder, presets::kBankNameFile),
                           presets::kDefaultBankName, name, &user) != kFileOk)
            return false;
        if (!sameName(name, bank)) continue;
        for (int s = 0;; ++s) {
            const std::string subFolder = store.subBankFolder(bankFolder, s);
            if (store.readName(store.entry(subFolder, presets::kSubBankNameFile),
                               presets::kDefaultSubBankName, name) != kFileOk)
                break;
            if (!sameName(name, subBank)) continue;
            for (int p = 0;; ++p) {
                if (store.readName(store.entry(store.presetFolder(bankFolder, s, p),
                                               presets::kPresetNameFile),
                                   presets::kDefaultPresetName, name) != kFileOk)
                    break;
                if (!sameName(name, preset)) continue;
                i = b;
                j = s;
                k = p;
                return true;
            }
        }
    }
}

// The names are compared before the open, because "wb" would empty whatever patch now has this
// number. A moved preset is not searched for, as it is for reading; the caller gets null.
std::unique_ptr<CCPFileIO> PresetManager::openParametersForWrite(int i, int j, int k) {
    std::lock_guard guard(mutex_);
    const std::string bankName = getBankName(i);
    if (!folderNames(i, j, k, bankName, getSubBankName(i, j), getPresetName(i, j, k)))
        return nullptr;
    return openPatch(settings_, i, j, k, "wb");
}

std::unique_ptr<CCPFileIO> PresetManager::openParametersForRead(int i, int j, int k,
                                                                std::string* folder) {
    std::lock_guard guard(mutex_);
    const presets::DirectoryStore store(settings_);
    // Captures the indices by reference: findFolder may have changed them, and the folder reported
    // must be the one that was opened.
    auto opened = [&](std::unique_ptr<CCPFileIO> file) {
        if (file != nullptr && folder != nullptr)
            *folder = store.presetFolder(store.bankFolder(i), j, k);
        return file;
    };
    // While this process holds the store lock, no other process that honours it can renumber
    // folders, so the indices are used directly. Without the lock the preset is found by its
    // names: if it moved from I3 to I2, k becomes 2 before the open.
    if (storeLockDepth_ > 0) return opened(openPatch(settings_, i, j, k, "rt"));
    const BankNode* b = bank(i);
    const SubBankNode* sb = b != nullptr ? b->subBank(j) : nullptr;
    const PresetNode* p = sb != nullptr ? sb->preset(k) : nullptr;
    if (p == nullptr) return nullptr;
    const std::string bankName = b->name(), subBankName = sb->name(), presetName = p->name();
    // A folder renumbered between the look and the open shows in the second look.
    for (int tries = 0; tries < 3; ++tries) {
        if (!findFolder(bankName, subBankName, presetName, i, j, k)) return nullptr;
        auto file = openPatch(settings_, i, j, k, "rt");
        if (file == nullptr) return nullptr;
        if (folderNames(i, j, k, bankName, subBankName, presetName)) return opened(std::move(file));
        file->close();
    }
    return nullptr;
}

// The folder is made before the node joins the list, so a failure leaves the list as it was. The
// new bank goes to the end, with two banks as number 2. The All pseudo-bank is not refilled here;
// that is left to the caller.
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

int PresetManager::reorderBanks() {
    std::lock_guard guard(mutex_);
    // Opened before any node pointer is taken, since the session may replace the whole list.
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    std::vector<BankNode*> previous;
    for (const auto& b : bankList_)
        previous.push_back(b.get());
    sortBankList(bankList_);
    presets::LevelChange change;
    change.parent = settings_->getSaveFolder();
    // The order names the folders by their old numbers in the new sequence: sorted indices 2, 0, 1
    // give P2, P0, P1, and once applied the former P2 has index 0. The indices must therefore stay
    // untouched until applyLevel returns.
    change.letter = "P";
    for (const auto& b : bankList_)
        change.order.push_back("P" + std::to_string(b->index));
    bool applied = false;
    const int r = applyLevel(change, {}, applied);
    // The list follows applied and not r, so that it matches the folders even when the call also
    // reports a failure.
    if (applied) {
        for (std::size_t p = 0; p < bankList_.size(); ++p)
            bankList_[p]->index = static_cast<int>(p);
    } else {
        // The folders did not move: neither does the list.
        BankList restored;
        // Sorting moved only the owning pointers, so the noted addresses still identify the nodes.
        // Entries already moved out are null and match none of them.
        for (BankNode* b : previous) {
            auto it = std::find_if(bankList_.begin(), bankList_.end(),
                                   [&](const auto& p) { return p.get() == b; });
            restored.push_back(std::move(*it));
        }
        bankList_ = std::move(restored);
    }
    // Needed in both cases, as the references and origins must follow the final order.
    rebuildAll();
    return r;
}

int PresetManager::sortBanks() {
    std::lock_guard guard(mutex_);
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    // Raised under the outer session's lock. The session inside reorderBanks is nested and skips
    // the sync, so nothing is reread between this step and the renaming.
    noteStoreChange();
    return reorderBanks();
}
