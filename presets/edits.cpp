// Creation, renaming and deletion of banks, sub-banks and presets. Each runs in a store session
// (the store lock, the tree brought up to date, the target found again by its names), changes
// the directory store first through a journalled change of one level, and the tree in memory
// only when the store holds the change; then the folder numbers equal the positions, the All
// pseudo-bank is rebuilt, the listeners are told and the other processes marked.
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/preset_file_error.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

// An int counter has at most 10 digits, so 245 + 10 stays within the 255 characters that a node
// holds.
constexpr std::size_t kMaxBase = 245; // room for the number after the name

void copyOut(char* buffer, const std::string& name) {
    // The caller's buffer is both input and output: uniqueName may return a longer text than was
    // passed in, up to 255 characters, and the terminator is copied too, so the buffer needs room
    // for 256 bytes.
    std::memcpy(buffer, name.c_str(), name.size() + 1);
}

// A name read back from its name file gives the same text only without control bytes (a line
// end or a tab would end the word), and the nodes hold at most 255 characters.
bool acceptableName(const char* name, bool limitLength) {
    if (name == nullptr) return false;
    const std::size_t n = std::strlen(name);
    // Creations pass false, since uniqueName cuts their names to fit; renames store the name as
    // given and must refuse a long one here.
    if (limitLength && n > PresetNode::kMaxName) return false;
    // Without the cast, bytes from 0x80 up, as in UTF-8 text, would be negative where char is
    // signed and be taken for control bytes.
    return std::none_of(name, name + n,
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Names compare byte by byte, so "Zoo" comes before "apple" and "a10" before "a2". The stable sort
// keeps entries of equal name in their present order, so an edit elsewhere in the level does not
// shuffle them.
template <typename Node> std::vector<Node*> sortedByName(std::vector<Node*> nodes) {
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) {
        return std::strcmp(a->name(), b->name()) < 0;
    });
    return nodes;
}

// The level's folders in the order given: a node's folder is letter + its index, a new node's
// the hidden name its folder is filled under.
template <typename Node>
presets::LevelChange levelChange(const std::string& parent, const char* letter,
                                 const std::vector<Node*>& order, const Node* created,
                                 const std::string& removed) {
    presets::LevelChange c;
    c.parent = parent;
    c.letter = letter;
    c.created = created != nullptr ? std::string(".new-") + letter : std::string();
    c.removed = removed;
    // The place in the list is the number the folder is to get: for a new sub-bank sorted between
    // B0 and B1 the list is B0, .new-B, B1, and the old B1 ends as B2. A removed folder is named
    // apart and is missing from the list.
    for (const Node* n : order)
        c.order.push_back(n == created ? c.created : letter + std::to_string(n->index));
    return c;
}

// Fills the new folder of an entry: its name file, and down to a first preset with an empty
// patch (a bank's first sub-bank B0, a sub-bank's first preset I0). names: from the entry's
// level down, as (name file, name).
int fillNewFolder(const PresetLibrarySettings* settings, std::string folder,
                  std::initializer_list<std::pair<const char*, std::string>> names) {
    const presets::DirectoryStore store(settings);
    CWinFileIO file(settings);
    // For a bank the loop writes NomPreset, makes B0, writes NomBanque in it, makes I0, then
    // writes NomInstrument and the empty Parametres and returns. folder is a copy that moves one
    // level down each round. A failure returns at once and leaves what was made so far to the
    // caller.
    for (const auto& [nameFile, name] : names) {
        if (const int w = store.writeNameFile(store.entry(folder, nameFile), name, false);
            w != kFileOk)
            return w;
        if (std::strcmp(nameFile, presets::kPresetNameFile) == 0)
            return store.writeNameFile(store.entry(folder, presets::kPatchFile), "", false);
        const char* child = std::strcmp(nameFile, presets::kBankNameFile) == 0 ? "B0" : "I0";
        if (const int w = file.makeDir(folder.c_str(), child); w != kFileOk) return w;
        folder = store.entry(folder, child);
    }
    return kFileOk;
}

std::vector<PresetNode*> presetsOf(const SubBankNode& s) {
    return s.presetList();
}

std::vector<SubBankNode*> subBanksOf(const BankNode& b) {
    std::vector<SubBankNode*> out;
    for (int j = 0; j < b.subBankCount(); ++j)
        out.push_back(b.subBank(j));
    return out;
}

} // namespace

std::string PresetManager::uniqueName(const char* requested,
                                      const std::vector<const char*>& siblings) {
    const std::unordered_set<std::string_view> names(siblings.begin(), siblings.end());
    auto taken = [&](const std::string& candidate) { return names.count(candidate) != 0; };
    std::string base = requested != nullptr ? requested : "";
    if (base.size() > kMaxBase) base.resize(kMaxBase);
    // With "Pad" and "Pad0" taken the result is "Pad1". An empty request never gives plain
    // "Default": it goes straight to the numbers and starts at "Default0".
    if (!base.empty() && !taken(base)) return base;
    if (base.empty()) base = "Default";
    for (int n = 0;; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

BankNode* PresetManager::realBank(int i) {
    // Null for a number outside the list. The edits below use the result unchecked because
    // relocate has just set the number.
    return i >= 0 && i < bankCount() ? bankList_[static_cast<std::size_t>(i)].get() : nullptr;
}

void PresetManager::finishEdit(void (PresetManager::*notify)()) {
    // Rebuilt before the notice, so that a listener that reads the tree meets an All pseudo-bank
    // that already matches it.
    rebuildAll();
    (this->*notify)();
    markOthersModified();
}

// ---- creation ----

int PresetManager::insertBank(std::unique_ptr<BankNode> node,
                              const std::function<int(const std::string&)>& fill, bool& applied) {
    // The new bank's place in the bank order, as the sort will put it; the banks after it are
    // renumbered through the journal.
    BankList order;
    BankNode* created = node.get();
    // From here until one of the two branches at the end, bankList_ keeps its length but holds
    // null pointers, so fill must not walk it.
    for (auto& b : bankList_)
        order.push_back(std::move(b));
    order.push_back(std::move(node));
    sortBankList(order);
    std::vector<BankNode*> positions;
    for (const auto& b : order)
        positions.push_back(b.get());

    noteStoreChange();
    {
        CWinFileIO file(settings_); // the save folder itself, when an install lacks it
        file.makeDir(settings_->getRootFolder().c_str(), settings_->getSaveFolder().c_str());
    }
    applied = false;
    const int r =
        applyLevel(levelChange<BankNode>(settings_->getSaveFolder(), "P", positions, created, {}),
                   fill, applied);
    // The old banks go back without the new one, which is freed with order. Their index values
    // were not touched, so sorting by index restores the old sequence: A (0), new B, C (1) becomes
    // A, C again.
    if (!applied) {
        bankList_.clear();
        for (auto& b : order)
            if (b.get() != created) bankList_.push_back(std::move(b));
        std::sort(bankList_.begin(), bankList_.end(),
                  [](const auto& a, const auto& b) { return a->index < b->index; });
        rebuildAll();
        return r;
    }
    // applied, not r, decides which list is kept: a change that the store took is followed in
    // memory even when r is a failure code, and the caller still gets that code.
    bankList_ = std::move(order);
    for (std::size_t i = 0; i < bankList_.size(); ++i)
        bankList_[i]->index = static_cast<int>(i);
    return r;
}

int PresetManager::createBank(char* bankName, char* subBankName, char* presetName) {
    std::lock_guard guard(mutex_);
    if (!acceptableName(bankName, false) || !acceptableName(subBankName, false) ||
        !acceptableName(presetName, false))
        return -1;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    // Collected only now, since opening the session may have rebuilt the tree with banks that
    // another process added.
    std::vector<const char*> siblings;
    for (const auto& b : bankList_)
        siblings.push_back(b->name());
    const std::string name = uniqueName(bankName, siblings);
    const std::string subName = uniqueName(subBankName, {});
    const std::string preset = uniqueName(presetName, {});

    auto node = std::make_unique<BankNode>(settings_);
    node->setName(name.c_str());
    auto sub = std::make_unique<SubBankNode>(settings_);
    sub->setName(subName.c_str());
    auto p = std::make_unique<PresetNode>(false);
    p->setName(preset.c_str());
    sub->reorder({p.release()});
    // Taken before the call, because the same call also moves sub away and the order needs its
    // address.
    SubBankNode* firstSub = sub.get();
    node->reorder({firstSub}, std::move(sub));

    bool applied = false;
    const int r = insertBank(
        std::move(node),
        [&](const std::string& folder) {
            return fillNewFolder(settings_, folder,
                                 {{presets::kBankNameFile, name},
                                  {presets::kSubBankNameFile, subName},
                                  {presets::kPresetNameFile, preset}});
        },
        applied);
    if (!applied) return r;
    // The buffers change only after the store took the bank, so a refused creation leaves the
    // caller's texts as they were.
    copyOut(bankName, name);
    copyOut(subBankName, subName);
    copyOut(presetName, preset);
    // As the nesting of the three creations tells: presets, sub-banks, banks.
    finishEdit(&PresetManager::notifyPresetsChanged);
    notifySubBanksChanged();
    markOthersModified();
    notifyBanksChanged();
    markOthersModified();
    return r;
}

int PresetManager::addSubBank(char* subBankName, char* presetName, int i) {
    std::lock_guard guard(mutex_);
    if (!acceptableName(subBankName, false) || !acceptableName(presetName, false)) return -1;
    Target t;
    // The target is noted from the tree that the caller numbered it by, before the session can
    // rebuild that tree. Afterwards only t.i counts: if another process put a bank before bank 2,
    // relocate sets it to 3, and using i would reach the wrong bank.
    if (!capture(t, i, -1, -1)) return -1;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    BankNode* b = realBank(t.i);
    std::vector<const char*> siblings;
    for (int j = 0; j < b->subBankCount(); ++j)
        siblings.push_back(b->subBank(j)->name());
    const std::string name = uniqueName(subBankName, siblings);
    const std::string preset = uniqueName(presetName, {});
    auto node = std::make_unique<SubBankNode>(settings_);
    node->setName(name.c_str());
    auto p = std::make_unique<PresetNode>(false);
    p->setName(preset.c_str());
    node->reorder({p.release()});
    std::vector<SubBankNode*> order = subBanksOf(*b);
    // order only borrows the new node; if the change is not applied, the unique_ptr frees it and
    // the bank's own list has not been touched.
    order.push_back(node.get());
    order = sortedByName(order);

    noteStoreChange();
    bool applied = false;
    const int r = applyLevel(
        levelChange<SubBankNode>(bankDirectoryPath(b->index), "B", order, node.get(), {}),
        [&](const std::string& folder) {
            return fillNewFolder(
                settings_, folder,
                {{presets::kSubBankNameFile, name}, {presets::kPresetNameFile, preset}});
        },
        applied);
    if (!applied) return r;
    b->reorder(order, std::move(node));
    copyOut(subBankName, name);
    copyOut(presetName, preset);
    finishEdit(&PresetManager::notifyPresetsChanged);
    notifySubBanksChanged();
    markOthersModified();
    return r;
}

// Same steps as addSubBank, one level lower: the name must be free only within the sub-bank, so
// another sub-bank may hold a preset of the same name.
int PresetManager::addPreset(char* presetName, int i, int j) {
    std::lock_guard guard(mutex_);
    if (!acceptableName(presetName, false)) return -1;
    Target t;
    if (!capture(t, i, j, -1)) return -1;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    BankNode* b = realBank(t.i);
    SubBankNode* s = b->subBank(t.j);
    std::vector<const char*> siblings;
    for (int k = 0; k < s->presetCount(); ++k)
        siblings.push_back(s->preset(k)->name());
    const std::string name = uniqueName(presetName, siblings);
    auto node = std::make_unique<PresetNode>(false);
    node->setName(name.c_str());
    std::vector<PresetNode*> order = presetsOf(*s);
    order.push_back(node.get());
    order = sortedByName(order);

    noteStoreChange();
    const presets::DirectoryStore store(settings_);
    bool applied = false;
    const int r = applyLevel(
        levelChange<PresetNode>(store.subBankFolder(bankDirectoryPath(b->index), s->index), "I",
                                order, node.get(), {}),
        [&](const std::string& folder) {
            return fillNewFolder(settings_, folder, {{presets::kPresetNameFile, name}});
        },
        applied);
    if (!applied) return r;
    node.release(); // owned through order now
    s->reorder(order);
    copyOut(presetName, name);
    finishEdit(&PresetManager::notifyPresetsChanged);
    return r;
}

// ---- renaming ----

int PresetManager::renameBank(const char* name, int i) {
    std::lock_guard guard(mutex_);
    Target t;
    // Unlike a creation, a rename takes the name as given: one that a sibling already has is
    // neither refused nor numbered.
    if (!acceptableName(name, true) || !capture(t, i, -1, -1)) return -1;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    BankNode* b = realBank(t.i);
    noteStoreChange();
    // The name file comes first: if it cannot be written, the node keeps its old name and the
    // listeners are not told.
    if (const int r = writeBankNameFile(name, b->index); r != kFileOk) return r;
    b->setName(name);
    // Reordering comes after setName so that it works with the new name. The listeners are told
    // even when it fails, because the name itself has changed; the caller gets the code of the
    // reordering.
    const int sorted = reorderBanks();
    finishEdit(&PresetManager::notifyBanksChanged);
    return sorted;
}

int PresetManager::renameSubBank(const char* name, int i, int j) {
    std::lock_guard guard(mutex_);
    Target t;
    if (!acceptableName(name, true) || !capture(t, i, j, -1)) return -1;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    BankNode* b = realBank(t.i);
    SubBankNode* s = b->subBank(t.j);
    noteStoreChange();
    if (const int r = writeSubBankNameFile(name, b->index, s->index); r != kFileOk) return r;
    s->setName(name);
    const std::vector<SubBankNode*> order = sortedByName(subBanksOf(*b));
    bool applied = false;
    // Two separate steps on disk: the name was written under the present folder number, and only
    // now are the folders renumbered. If this part is not applied, the new name stays and the
    // order remains the old one.
    const int r =
        applyLevel(levelChange<SubBankNode>(bankDirectoryPath(b->index), "B", order, nullptr, {}),
                   {}, applied);
    // The list follows the folders only if they were renumbered; otherwise positions and folder
    // numbers would part.
    if (applied) b->reorder(order, nullptr);
    finishEdit(&PresetManager::notifySubBanksChanged);
    return r;
}

int PresetManager::renamePreset(const char* name, int i, int j, int k) {
    std::lock_guard guard(mutex_);
    Target t;
    if (!acceptableName(name, true) || !capture(t, i, j, k)) return -1;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    BankNode* b = realBank(t.i);
    SubBankNode* s = b->subBank(t.j);
    PresetNode* p = s->preset(t.k);
    noteStoreChange();
    if (const int r = writePresetNameFile(name, b->index, s->index, p->index); r != kFileOk)
        return r;
    p->setName(name);
    // Renaming Alpha to Zed among Alpha (I0), Bass (I1) and Choir (I2) gives the order I1, I2, I0,
    // so Bass becomes I0 and Zed I2.
    const std::vector<PresetNode*> order = sortedByName(presetsOf(*s));
    const presets::DirectoryStore store(settings_);
    bool applied = false;
    const int r = applyLevel(
        levelChange<PresetNode>(store.subBankFolder(bankDirectoryPath(b->index), s->index), "I",
                                order, nullptr, {}),
        {}, applied);
    if (applied) s->reorder(order);
    finishEdit(&PresetManager::notifyPresetsChanged);
    return r;
}

// ---- deletion ----

int PresetManager::deleteBank(int i) {
    std::lock_guard guard(mutex_);
    Target t;
    // A bank that is not there counts as deleted: the answer is 0 and no session is opened.
    if (!capture(t, i, -1, -1)) return kFileOk;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    std::vector<BankNode*> order;
    // Deleting bank 1 of four gives the order P0, P2, P3 with P1 as the removed folder; the rest
    // then become P0 to P2.
    for (const auto& b : bankList_)
        if (b.get() != bankList_[static_cast<std::size_t>(t.i)].get()) order.push_back(b.get());
    noteStoreChange();
    bool applied = false;
    const int r =
        applyLevel(levelChange<BankNode>(
                       settings_->getSaveFolder(), "P", order, nullptr,
                       "P" + std::to_string(bankList_[static_cast<std::size_t>(t.i)]->index)),
                   {}, applied);
    if (!applied) return r;
    allBank_->clear(); // it refers to the presets about to go
    bankList_.erase(bankList_.begin() + t.i);
    // The folders were renumbered the same way, so each index must follow its position, or the
    // next edit would write into another bank's folder.
    for (std::size_t p = 0; p < bankList_.size(); ++p)
        bankList_[p]->index = static_cast<int>(p);
    finishEdit(&PresetManager::notifyBanksChanged);
    return r;
}

int PresetManager::deleteSubBank(int i, int j) {
    std::lock_guard guard(mutex_);
    Target t;
    if (!capture(t, i, -1, -1)) return -1;
    if (!capture(t, i, j, -1)) return kFileOk; // an index beyond the list removes nothing
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    BankNode* b = realBank(t.i);
    SubBankNode* gone = b->subBank(t.j);
    std::vector<SubBankNode*> order = subBanksOf(*b);
    order.erase(order.begin() + t.j);
    noteStoreChange();
    bool applied = false;
    const int r = applyLevel(levelChange<SubBankNode>(bankDirectoryPath(b->index), "B", order,
                                                      nullptr, "B" + std::to_string(gone->index)),
                             {}, applied);
    if (!applied) return r;
    allBank_->clear();
    b->take(t.j);
    b->reorder(order, nullptr);
    finishEdit(&PresetManager::notifySubBanksChanged);
    return r;
}

int PresetManager::deletePreset(int i, int j, int k) {
    std::lock_guard guard(mutex_);
    Target t;
    // Here a wrong bank or sub-bank number also counts as nothing to delete, where deleteSubBank
    // answers -1 for an unknown bank.
    if (!capture(t, i, j, k)) return kFileOk;
    StoreSession session(*this);
    if (session.code() != kFileOk) return session.code();
    if (const int r = relocate(t, session.rebuilt()); r != kFileOk) return r;
    BankNode* b = realBank(t.i);
    SubBankNode* s = b->subBank(t.j);
    PresetNode* gone = s->preset(t.k);
    std::vector<PresetNode*> order = presetsOf(*s);
    order.erase(order.begin() + t.k);
    noteStoreChange();
    const presets::DirectoryStore store(settings_);
    bool applied = false;
    const int r = applyLevel(
        levelChange<PresetNode>(store.subBankFolder(bankDirectoryPath(b->index), s->index), "I",
                                order, nullptr, "I" + std::to_string(gone->index)),
        {}, applied);
    if (!applied) return r;
    // The tree stays whole until the folders have changed; then the All pseudo-bank lets go of its
    // presets before the node leaves the sub-bank.
    allBank_->clear();
    s->take(t.k);
    s->reorder(order);
    finishEdit(&PresetManager::notifyPresetsChanged);
    return r;
}
