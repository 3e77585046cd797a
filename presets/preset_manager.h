// The one preset library of a process, shared by every plug-in instance: the tree of banks,
// sub-banks and presets in the order of the directory store, the All pseudo-bank (every preset
// gathered by sub-bank name), the listeners told of changes, the cache file "twbt.dat", the
// marker files through which processes sharing the install directory learn of each other's
// changes, and the housekeeping of the save folder.
//
// Indexes: banks 0 .. bankCount()-1; the index bankCount() names the All pseudo-bank.
//
// Thread: every public operation takes the manager's recursive lock, so any host thread may
// call it; listeners are called under the lock and may query the manager. The audio thread
// never calls a blocking operation: it takes tryLock() and, when that fails, tries again on a
// later call; while it holds the lock, bank() and the node accessors are safe to use and
// allocate nothing. Between processes, every change of the store and every cache write holds
// an advisory lock on a file in the install directory.
#pragma once

#include "presets/file_io.h"
#include "presets/preset_file_error.h"
#include "presets/preset_nodes.h"
#include "presets/store_journal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ChunkIO;
class PresetLibrarySettings;

class PresetTreeListener {
public:
    virtual ~PresetTreeListener() = default;
    virtual void banksChanged() = 0;
    virtual void subBanksChanged() = 0;
    virtual void presetsChanged() = 0;
};

class PresetManager {
public:
    static constexpr int kMaxEntryNames = 1024;
    // The name of the All pseudo-bank, after the real banks.
    static constexpr const char* kAllBankName = "All";

    // Checks the previous shutdown, loads the tree from the cache file or rebuilds it from the
    // directory store (writing a new cache file), and fills the All pseudo-bank. settings must
    // outlive the manager. Thread: any.
    explicit PresetManager(const PresetLibrarySettings* settings);
    // Rewrites the cache file from the store unless it stands for the store as it is, writes
    // the clean-shutdown marker when exactly one running marker exists, and frees the tree.
    ~PresetManager();
    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    // The process-wide protocol of the plug-in instances, guarded against concurrent
    // construction and destruction on any host thread. acquire: creates gPresetManager when
    // there is none (with these settings), counts the user, registers the listener, and runs
    // checkSaveDirectory when exactly one running marker exists. release: unregisters the
    // listener and counts the user out; the last one deletes the manager.
    static PresetManager* acquire(const PresetLibrarySettings* settings,
                                  PresetTreeListener* listener);
    static void release(PresetTreeListener* listener);

    // Holds the store lock between processes for its lifetime and brings the tree up to date
    // first: a change another process left half done is completed, and when another process
    // changed the store since this tree was read, the tree is rebuilt from the store and the
    // listeners are told (banks, sub-banks, presets). Every edit runs inside one; a caller that
    // writes a preset's patch holds one from finding the preset by its names until the file is
    // closed. Nested sessions share the outer one's lock. Thread: any but audio, holding lock().
    // How long a session waits for another process's lock: a change of the store, and a read
    // where a host or the audio path may be held up.
    static constexpr std::chrono::milliseconds kEditWait{5000};
    static constexpr std::chrono::milliseconds kBriefWait{300};
    class StoreSession {
    public:
        // wait: how long another process's lock is waited for (kEditWait for a change of the
        // store; kBriefWait where a host or the audio path may be held up, which then goes on
        // with the tree as last read).
        explicit StoreSession(PresetManager& m, std::chrono::milliseconds wait = kEditWait);
        ~StoreSession();
        StoreSession(const StoreSession&) = delete;
        StoreSession& operator=(const StoreSession&) = delete;
        // 0, or why the store could not be taken (then nothing may be changed).
        int code() const { return code_; }
        // True when the tree was rebuilt: indexes taken before the session are stale.
        bool rebuilt() const { return rebuilt_; }

    private:
        PresetManager& m_;
        int code_;
        bool rebuilt_ = false;
    };

    // Thread: audio. Owns the lock when it was free; never waits.
    std::unique_lock<std::recursive_mutex> tryLock();
    // Thread: any but audio.
    std::unique_lock<std::recursive_mutex> lock();

    // ---- listeners ----
    void addListener(PresetTreeListener* listener);
    void removeListener(PresetTreeListener* listener);
    void notifyBanksChanged();
    void notifySubBanksChanged();
    void notifyPresetsChanged();

    // ---- queries ----
    int bankCount();
    int bankCountWithAll();
    int bankListSize();
    // The bank at i, the All pseudo-bank at bankCount(), else null. Valid while the caller
    // holds the lock (or until the next change of the tree).
    BankNode* bank(int i);
    int findBank(const char* name);
    // "All" for the All index, "Error" for an entry that does not exist.
    std::string getBankName(int i);
    std::string getSubBankName(int i, int j);
    std::string getPresetName(int i, int j, int k);
    // 0 for a missing bank.
    int getSubBankCount(int i);
    // -1 for a missing bank or sub-bank; 0 for a missing sub-bank of the All index.
    int getPresetCount(int i, int j);
    // False for FACTORY banks, the All index and missing banks.
    bool isUserBank(int i);
    int instanceNumber() const { return instanceNumber_; }
    const PresetLibrarySettings* settings() const { return settings_; }
    bool storeRepaired() const { return storeRepaired_; }

    // ---- All pseudo-bank ----
    int fillAllBank();
    int rebuildAll();
    // Frees every bank, empties All and the listener list.
    void clearLists();

    // ---- directory store ----
    std::string bankDirectoryPath(int i);
    // Name files written whole with a terminating NUL (" FACTORY" after a FACTORY bank's name).
    int writeBankNameFile(const char* name, int i);
    int writeSubBankNameFile(const char* name, int i, int j);
    int writePresetNameFile(const char* name, int i, int j, int k);
    // The preset's "Parametres" opened "wb" (written whole when the caller closes it) or "rt";
    // null when it cannot be opened. The caller closes and deletes it. A patch is written only
    // into the folder whose name files give the tree's names of (i, j, k) (a save holds the
    // store meanwhile). A patch is read from such a folder too: while another process may
    // change the store, one whose name files give those names before and after the file is
    // opened, searched for by the names when the tree's place no longer holds them (another
    // process renumbered the folders). folder, when given, receives the folder read from,
    // relative to the install directory.
    std::unique_ptr<CCPFileIO> openParametersForWrite(int i, int j, int k);
    std::unique_ptr<CCPFileIO> openParametersForRead(int i, int j, int k,
                                                     std::string* folder = nullptr);
    // Appends the node as the last bank; with createFolder its folder and name file are made
    // first and the node is appended only when that succeeded. 0 or the code.
    int addBank(std::unique_ptr<BankNode> node, bool createFolder);
    // Stable bank sort, folder renumbering, All rebuilt; on a failed rename nothing moves.
    int sortBanks();
    // The generation of the store that the tree was read from (-1: unknown).
    long long treeGeneration() const { return treeGeneration_; }
    // Counts the changes of the tree in memory (edits, rebuilds from the store, reloads): an
    // index taken at one count may name another entry at the next. Thread: any.
    long long treeChanges() const { return treeChanges_.load(std::memory_order_acquire); }
    // Whether the last try to take the store's lock gave up on another process's lock (until a
    // try succeeds). Thread: any but audio.
    bool storeBusy();
    // Whether the tree was read from the store under its lock (not only from the cache, or
    // empty, because another process held the store when the library was made). Thread: any.
    bool treeRead() const { return treeRead_.load(); }

    // ---- edits (each tells the listeners and marks the other processes) ----
    // Each runs in a StoreSession. When the tree had to be rebuilt first, its target is found
    // again by its names (bank, sub-bank, preset); an entry that is gone, or whose name is no
    // longer unique at its level, is refused with kEntryGone and nothing changes. Names with a
    // byte below 0x20 are refused (-1) like names of 256 characters or more.
    // The names are made unique at their level (name, name0, name1 ...; empty: Default0 ...)
    // and written back into the caller's buffers (at least 256 bytes each).
    int createBank(char* bankName, char* subBankName, char* presetName);
    int addSubBank(char* subBankName, char* presetName, int i);
    int addPreset(char* presetName, int i, int j);
    // The name file is rewritten first; the node is renamed and its level sorted only when
    // that succeeded. -1 for a missing entry or a name of 256 characters or more.
    int renameBank(const char* name, int i);
    int renameSubBank(const char* name, int i, int j);
    int renamePreset(const char* name, int i, int j, int k);
    // The folder leaves the store first (renamed out of the numbering, then removed); the node
    // is released only when its folder left the store. 0 also for a missing entry
    // (deleteSubBank: -1 for a missing bank); else the code of the failed step (a folder that
    // left the store but could not be removed whole is moved aside by the repair).
    int deleteBank(int i);
    int deleteSubBank(int i, int j);
    int deletePreset(int i, int j, int k);
    // A bank file's bank, built whole in the staging folder (below the install directory,
    // outside the save folder), enters the store as the last bank in one rename, under a name
    // that no bank has; then as for a created bank (bank_transfer.cpp). 0 or the code; the
    // store and the tree are unchanged on a failure.
    int addImportedBank(std::unique_ptr<BankNode> node, const std::string& stagingFolder);

    // ---- cache file ----
    int writeCacheFile(bool build);
    int readCacheFile(CCPFileIO* file);
    int loadLibrary();

    // ---- markers ----
    int countRunningInstances();
    int checkShutdownMarker();
    int writeShutdownMarker();
    int createModifiedMarker(int n);
    bool isMarkedModified(int n);
    int removeModifiedMarker(int n);
    int markOthersModified();
    // Called by the editor's idle: reloads the tree when another process marked this one.
    int pollForChanges();
    // Any thread: true when some caller polled within `span` (the instances' loaders of one
    // process share one library: one poll serves them all).
    bool polledWithin(std::chrono::milliseconds span) const;

    // ---- housekeeping of the save folder ----
    // Deletes nothing: stray files and folders move into the quarantine folder
    // recovered/<date-time>/<path below the install directory>; a temporary file of a live
    // process stays. When it changed the store the tree is rebuilt from it and the listeners
    // are told.
    int checkSaveDirectory();

private:
    // Holds the advisory lock between processes for its lifetime (nested uses share it).
    class StoreLock {
    public:
        explicit StoreLock(PresetManager& m, std::chrono::milliseconds wait = kEditWait)
            : m_(m), code_(m.lockStore(wait)) {}
        ~StoreLock() {
            if (code_ == 0) m_.unlockStore();
        }
        StoreLock(const StoreLock&) = delete;
        StoreLock& operator=(const StoreLock&) = delete;
        int code() const { return code_; }

    private:
        PresetManager& m_;
        int code_;
    };
    using BankList = std::vector<std::unique_ptr<BankNode>>;
    // The generation file beside the cache file: the store's generation, which every change of
    // the store's names or numbering increments under the store lock, and the generation the
    // cache file was written from.
    struct Generation {
        long long store = 0;
        long long cache = 0;
        bool known = false; // read from the file
    };
    // An edit's target by position and by names.
    struct Target {
        int i = -1, j = -1, k = -1;
        std::string bank, subBank, preset;
    };

    std::string rootPath(const std::string& name) const;
    std::string uniqueName(const char* requested, const std::vector<const char*>& siblings);
    int walkStore(BankList& banks);
    int writeCache(CCPFileIO* file, const BankList& banks);
    int readCache(BankList& banks);
    int removeCacheFile();
    // True when the cache file was written from the store at its current generation, nothing
    // is left half done, and no folder or name file of the store changed since (a change made
    // beside the library, by hand); also while another process keeps the store locked (the
    // cache is then kept as it is). Takes the store lock, waiting briefly.
    bool cacheStandsForStore();
    int checkFolder(const std::string& folder, const char* letter, const char* nameFile,
                    const char* defaultName, int level);
    int checkPresetDirectory(const std::string& folder);
    BankNode* realBank(int i);
    void finishEdit(void (PresetManager::*notify)());
    // 0, kStoreBusy when another process holds the lock past the wait, or the failure's code.
    int lockStore(std::chrono::milliseconds wait);
    void unlockStore();
    std::string installFile(const char* suffix) const;
    presets::StoreJournal journal() const;
    Generation readGeneration() const;
    int writeGeneration(const Generation& g);
    // Increments the store's generation before a change of the store becomes visible; the
    // tree counts as read at the new generation.
    int noteStoreChange();
    int recoverStore();
    int syncWithStore(bool& rebuilt);
    void rebuildFromStore();
    // Fills t's names from the tree; false when an entry of the depth asked is missing.
    bool capture(Target& t, int i, int j, int k);
    // After a rebuild, t's indexes found again by its names; kEntryGone when one is missing or
    // not unique.
    int relocate(Target& t, bool rebuilt);
    // Applies a change of one level; tells whether the store holds it whole.
    int applyLevel(const presets::LevelChange& change,
                   const std::function<int(const std::string&)>& fill, bool& applied);
    // Adds a new bank at its sorted place, its folder filled by fill under the journal; the
    // banks after it are renumbered. Tells whether the store holds it (else nothing changed).
    int insertBank(std::unique_ptr<BankNode> node,
                   const std::function<int(const std::string&)>& fill, bool& applied);
    int reorderBanks();
    int quarantine(const std::string& relative);
    // At the start, holding the store lock: what processes that are gone left behind (temporary
    // copies of files, bank imports' staging folders, folders a recovery set aside) moves into
    // the quarantine folder when it may hold a user's data and is deleted when it cannot. A
    // live process's files are never touched. 0 or the first failure's code.
    int clearLeftovers();

    mutable std::recursive_mutex mutex_;
    BankList bankList_;
    std::vector<PresetTreeListener*> listenerList_;
    std::unique_ptr<BankNode> allBank_;
    int instanceNumber_ = 1;
    char libraryVersion_[4] = {'0', '0', '0', '0'};
    std::unique_ptr<NameBuffer[]> entryNames_;
    std::unique_ptr<ChunkIO> chunk_;
    bool storeRepaired_ = false;
    bool reloading_ = false;
    const PresetLibrarySettings* settings_;
    int storeLockFd_ = -1;
    int storeLockDepth_ = 0;
    // Whether the folder of bank i, sub-bank j, preset k holds name files that give these names.
    bool folderNames(int i, int j, int k, const std::string& bank, const std::string& subBank,
                     const std::string& preset) const;
    // The place (i, j, k) of the folders whose name files give these names: the hint first;
    // false when none does.
    bool findFolder(const std::string& bank, const std::string& subBank,
                    const std::string& preset, int& i, int& j, int& k) const;
    // Once a brief wait gave up, how long later brief waits only look once.
    static constexpr std::chrono::milliseconds kStoreBusyRetry{1000};
    std::chrono::steady_clock::time_point storeBusyUntil_{};
    bool storeGaveUp_ = false;
    std::atomic<bool> treeRead_{true};
    // Another process's waiters for the lock hold a shared lock on this file; the holder lets
    // go of the store a moment longer when it finds one, so polling waiters are not starved.
    int storeWaitFd_ = -1;
    long long treeGeneration_ = -1;
    // steady_clock time of the last poll's start, in its own ticks.
    std::atomic<std::chrono::steady_clock::rep> lastPoll_{0};
    std::atomic<long long> treeChanges_{0};
    std::string quarantineStamp_;
};

// Written only by PresetManager::acquire and release.
extern PresetManager* gPresetManager;
extern int gPresetManagerUsers;
