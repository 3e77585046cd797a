// Creation, renaming and deletion of banks, sub-banks and presets: each changes the directory store
// first and the tree in memory only when the store step succeeded, keeps the folder numbers equal
// to the positions, rebuilds the All pseudo-bank, tells the listeners and marks the other
// processes.
#include "presets/directory_store.h"
#include "presets/preset_file_error.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <cstring>

namespace {

constexpr std::size_t kMaxBase = 245; // room for the number after the name

void copyOut(char* buffer, const std::string& name) {
    std::memcpy(buffer, name.c_str(), name.size() + 1);
}

} // namespace

std::string PresetManager::uniqueName(const char* requested,
                                      const std::vector<const char*>& siblings) {
    auto taken = [&](const std::string& candidate) {
        for (const char* s : siblings)
            if (candidate == s) return true;
        return false;
    };
    std::string base = requested != nullptr ? requested : "";
    if (base.size() > kMaxBase) base.resize(kMaxBase);
    if (!base.empty() && !taken(base)) return base;
    if (base.empty()) base = "Default";
    for (int n = 0;; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

int PresetManager::addPreset(char* presetName, int i, int j) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    SubBankNode* s = b != nullptr ? b->subBank(j) : nullptr;
    if (s == nullptr || presetName == nullptr) return -1;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    std::vector<const char*> siblings;
    for (int k = 0; k < s->presetCount(); ++k)
        siblings.push_back(s->preset(k)->name());
    const std::string name = uniqueName(presetName, siblings);
    auto node = std::make_unique<PresetNode>(false);
    node->setName(name.c_str());
    const std::string bankFolder = bankDirectoryPath(b->index);
    if (const int r = s->appendPreset(std::move(node), bankFolder, s->index, true); r != kFileOk)
        return r;
    const int sorted = s->sortPresets(bankFolder, s->index);
    copyOut(presetName, name);
    finishEdit(&PresetManager::notifyPresetsChanged);
    return sorted;
}

int PresetManager::addSubBank(char* subBankName, char* presetName, int i) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    if (b == nullptr || subBankName == nullptr || presetName == nullptr) return -1;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    std::vector<const char*> siblings;
    for (int j = 0; j < b->subBankCount(); ++j)
        siblings.push_back(b->subBank(j)->name());
    const std::string name = uniqueName(subBankName, siblings);
    auto node = std::make_unique<SubBankNode>(settings_);
    node->setName(name.c_str());
    const std::string bankFolder = bankDirectoryPath(b->index);
    if (const int r = b->appendSubBank(std::move(node), bankFolder, true); r != kFileOk) return r;
    const int sorted = b->sortSubBanks(bankFolder);
    const int j = b->findSubBank(name.c_str());
    if (const int r = addPreset(presetName, i, j); r < 0 && b->subBank(j)->presetCount() == 0) {
        // A sub-bank without its first preset is taken back.
        b->removeSubBank(bankFolder, j);
        b->sortSubBanks(bankFolder);
        rebuildAll();
        return r;
    }
    copyOut(subBankName, name);
    finishEdit(&PresetManager::notifySubBanksChanged);
    return sorted;
}

int PresetManager::createBank(char* bankName, char* subBankName, char* presetName) {
    std::lock_guard guard(mutex_);
    if (bankName == nullptr || subBankName == nullptr || presetName == nullptr) return -1;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    std::vector<const char*> siblings;
    for (const auto& b : bankList_)
        siblings.push_back(b->name());
    const std::string name = uniqueName(bankName, siblings);
    auto node = std::make_unique<BankNode>(settings_);
    node->setName(name.c_str());
    if (const int r = addBank(std::move(node), true); r != kFileOk) return r;
    const int sorted = sortBanks();
    const int i = findBank(name.c_str());
    if (const int r = addSubBank(subBankName, presetName, i);
        r < 0 && bank(i)->subBankCount() == 0) {
        // A bank without its first sub-bank is taken back.
        bool retired = false;
        presets::DirectoryStore(settings_).deleteEntryFolder(
            settings_->getSaveFolder(), "P" + std::to_string(bank(i)->index), retired);
        if (retired) {
            allBank_->clear();
            bankList_.erase(bankList_.begin() + i);
            renumberBankDirectories();
        }
        rebuildAll();
        return r;
    }
    copyOut(bankName, name);
    finishEdit(&PresetManager::notifyBanksChanged);
    return sorted;
}

BankNode* PresetManager::realBank(int i) {
    return i >= 0 && i < bankCount() ? bankList_[static_cast<std::size_t>(i)].get() : nullptr;
}

void PresetManager::finishEdit(void (PresetManager::*notify)()) {
    rebuildAll();
    (this->*notify)();
    markOthersModified();
}

int PresetManager::renameBank(const char* name, int i) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    if (b == nullptr || name == nullptr || std::strlen(name) > PresetNode::kMaxName) return -1;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    if (const int r = writeBankNameFile(name, i); r != kFileOk) return r;
    b->setName(name);
    const int sorted = sortBanks();
    finishEdit(&PresetManager::notifyBanksChanged);
    return sorted;
}

int PresetManager::renameSubBank(const char* name, int i, int j) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    SubBankNode* s = b != nullptr ? b->subBank(j) : nullptr;
    if (s == nullptr || name == nullptr || std::strlen(name) > PresetNode::kMaxName) return -1;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    if (const int r = writeSubBankNameFile(name, b->index, s->index); r != kFileOk) return r;
    s->setName(name);
    const int sorted = b->sortSubBanks(bankDirectoryPath(b->index));
    finishEdit(&PresetManager::notifySubBanksChanged);
    return sorted;
}

int PresetManager::renamePreset(const char* name, int i, int j, int k) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    SubBankNode* s = b != nullptr ? b->subBank(j) : nullptr;
    PresetNode* p = s != nullptr ? s->preset(k) : nullptr;
    if (p == nullptr || name == nullptr || std::strlen(name) > PresetNode::kMaxName) return -1;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    if (const int r = writePresetNameFile(name, b->index, s->index, p->index); r != kFileOk)
        return r;
    p->setName(name);
    const int sorted = s->sortPresets(bankDirectoryPath(b->index), s->index);
    finishEdit(&PresetManager::notifyPresetsChanged);
    return sorted;
}

int PresetManager::deleteBank(int i) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    if (b == nullptr) return kFileOk;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    bool retired = false;
    const int r = presets::DirectoryStore(settings_).deleteEntryFolder(
        settings_->getSaveFolder(), "P" + std::to_string(b->index), retired);
    if (!retired) return r;
    allBank_->clear(); // it refers to the presets about to go
    bankList_.erase(bankList_.begin() + i);
    const int sorted = sortBanks();
    finishEdit(&PresetManager::notifyBanksChanged);
    return r != kFileOk ? r : sorted;
}

int PresetManager::deleteSubBank(int i, int j) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    if (b == nullptr) return -1;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    const std::string bankFolder = bankDirectoryPath(b->index);
    int r = kFileOk;
    if (b->subBank(j) != nullptr) {
        const int before = b->subBankCount();
        allBank_->clear();
        r = b->removeSubBank(bankFolder, j);
        if (b->subBankCount() == before) {
            rebuildAll();
            return r;
        }
    }
    const int sorted = b->sortSubBanks(bankFolder);
    finishEdit(&PresetManager::notifySubBanksChanged);
    return r != kFileOk ? r : sorted;
}

int PresetManager::deletePreset(int i, int j, int k) {
    std::lock_guard guard(mutex_);
    BankNode* b = realBank(i);
    SubBankNode* s = b != nullptr ? b->subBank(j) : nullptr;
    if (s == nullptr) return kFileOk;
    StoreLock storeLock(*this);
    if (storeLock.code() != kFileOk) return storeLock.code();
    const std::string bankFolder = bankDirectoryPath(b->index);
    int r = kFileOk;
    if (s->preset(k) != nullptr) {
        const int before = s->presetCount();
        allBank_->clear();
        r = s->removePreset(bankFolder, s->index, k);
        if (s->presetCount() == before) {
            rebuildAll();
            return r;
        }
    }
    const int sorted = s->sortPresets(bankFolder, s->index);
    finishEdit(&PresetManager::notifyPresetsChanged);
    return r != kFileOk ? r : sorted;
}
