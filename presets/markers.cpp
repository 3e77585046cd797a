// Running markers, the clean-shutdown marker and the change markers in the install directory,
// through which processes sharing one install directory coordinate their preset libraries.
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <cstring>

int PresetManager::countRunningInstances() {
    std::lock_guard guard(mutex_);
    const std::string root = settings_->getRootFolder();
    const std::string prefix = settings_->getRunningMarkerName();
    CWinFileIO file(settings_);
    const int files = file.countFiles(root.c_str());
    if (files <= 0) return 0;
    const int listed = std::min(files, kMaxEntryNames);
    for (int i = 0; i < listed; ++i)
        entryNames_[i][0] = '\0';
    if (file.listFiles(root.c_str(), listed, entryNames_.get()) != kFileOk) return 0;
    int count = 0;
    for (int i = 0; i < listed; ++i)
        if (std::strncmp(entryNames_[i], prefix.c_str(), prefix.size()) == 0) ++count;
    return count;
}

int PresetManager::checkShutdownMarker() {
    std::lock_guard guard(mutex_);
    const std::string session = rootPath(settings_->getSessionFileName());
    {
        CWinFileIO file(settings_);
        if (file.openInInstallDir(session.c_str(), "rb") == kFileOk) {
            file.close();
            return file.removeFile(session.c_str());
        }
    }
    CWinFileIO cache(settings_);
    const int opened =
        cache.openInInstallDir(rootPath(settings_->getCacheFileName()).c_str(), "rb");
    if (opened != kFileOk && !storeRepaired_) return kFileOk;
    cache.close();
    // A cache file that still stands for the store stays: reading it spares a walk over every
    // name file of the store at each start.
    if (opened == kFileOk && !storeRepaired_ && cacheStandsForStore()) return kFileOk;
    if (opened == kFileOk) removeCacheFile();
    return opened;
}

int PresetManager::writeShutdownMarker() {
    std::lock_guard guard(mutex_);
    if (countRunningInstances() != 1) return kFileOk;
    CWinFileIO file(settings_);
    if (const int r =
            file.openInInstallDir(rootPath(settings_->getSessionFileName()).c_str(), "wb");
        r != kFileOk)
        return r;
    return file.close();
}

namespace {
std::string markerName(const PresetLibrarySettings* settings, int n) {
    return settings->getModifiedMarkerName() + std::to_string(n);
}
} // namespace

int PresetManager::createModifiedMarker(int n) {
    std::lock_guard guard(mutex_);
    CWinFileIO file(settings_);
    if (const int r = file.openInInstallDir(rootPath(markerName(settings_, n)).c_str(), "w");
        r != kFileOk)
        return r;
    return file.close();
}

bool PresetManager::isMarkedModified(int n) {
    std::lock_guard guard(mutex_);
    CWinFileIO file(settings_);
    if (file.openInInstallDir(rootPath(markerName(settings_, n)).c_str(), "r") != kFileOk)
        return false;
    file.close();
    return true;
}

int PresetManager::removeModifiedMarker(int n) {
    std::lock_guard guard(mutex_);
    CWinFileIO file(settings_);
    return file.removeFile(rootPath(markerName(settings_, n)).c_str());
}

int PresetManager::markOthersModified() {
    std::lock_guard guard(mutex_);
    const int c = countRunningInstances();
    if (c == 1) return kFileOk;
    int result = kFileOk;
    for (int n = 1; n <= c; ++n)
        if (n != instanceNumber_)
            if (const int r = createModifiedMarker(n); r != kFileOk && result == kFileOk)
                result = r;
    return result;
}

bool PresetManager::polledWithin(std::chrono::milliseconds span) const {
    using Clock = std::chrono::steady_clock;
    const Clock::rep last = lastPoll_.load(std::memory_order_relaxed);
    return last != 0 && Clock::now().time_since_epoch() - Clock::duration(last) < span;
}

int PresetManager::pollForChanges() {
    lastPoll_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                    std::memory_order_relaxed);
    std::lock_guard guard(mutex_);
    if (reloading_) return kFileOk;
    // Another process changed the store since the tree was read (the generation moved on, or
    // a change was left half done): the session rebuilds the tree and tells the listeners.
    if (readGeneration().store != treeGeneration_ || journal().pending()) {
        reloading_ = true;
        { StoreSession session(*this, kBriefWait); }
        reloading_ = false;
        if (isMarkedModified(instanceNumber_) && countRunningInstances() > 1)
            removeModifiedMarker(instanceNumber_);
        return kFileOk;
    }
    // A reload needs both this process's change marker and more than one running marker. The
    // marker is looked for first: that is one open, where the count loads the file-dialog
    // library and lists the install directory, which an idle editor would pay for at every poll.
    if (!isMarkedModified(instanceNumber_)) return kFileOk;
    if (countRunningInstances() <= 1) return kFileOk;
    reloading_ = true;
    StoreLock storeLock(*this, kBriefWait);
    if (storeLock.code() == kStoreBusy) {
        reloading_ = false; // the next poll tries again
        return kStoreBusy;
    }
    {
        CWinFileIO probe(settings_);
        if (probe.openInInstallDir(rootPath(settings_->getCacheFileName()).c_str(), "rb") !=
            kFileOk) {
            reloading_ = false;
            return kFileOk;
        }
    }
    BankList previous = std::move(bankList_);
    bankList_.clear();
    int r = writeCacheFile(false);
    if (r == kFileOk) {
        CWinFileIO file(settings_);
        r = file.openInInstallDir(rootPath(settings_->getCacheFileName()).c_str(), "rb");
        if (r == kFileOk) {
            r = readCacheFile(&file);
            file.close();
        }
    }
    if (r != kFileOk) {
        bankList_.clear();
        writeCacheFile(true);
    }
    treeGeneration_ = readGeneration().store;
    removeModifiedMarker(instanceNumber_);
    rebuildAll();
    notifyBanksChanged();
    notifySubBanksChanged();
    notifyPresetsChanged();
    previous.clear();
    reloading_ = false;
    return kFileOk;
}
