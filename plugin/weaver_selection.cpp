// CWeaver's preset selection and the edits of the shared preset tree that the editor's toolbar
// and browser call: queries, selection with wrapping, rename, save as new, delete, bank files.
// Thread: UI for all of them; applySelector and the loader move the selection as well. The
// selection is kept by its names (preset_selection.h).
#include "plugin/weaver.h"

#include "plugin/bounded_text.h"
#include "presets/bank_file.h"
#include "presets/bank_transfer.h"
#include "presets/preset_file_error.h"

#include <algorithm>
#include <cstring>

using namespace tw::plugin;

// --- queries ----------------------------------------------------------------------------------

std::string CWeaver::getBankName(std::int32_t bank) {
    // Without a preset manager the text "Error" is returned in place of a name, here and in the
    // two queries below, so the caller needs no null check of its own.
    return presetManager != nullptr ? presetManager->getBankName(bank) : std::string("Error");
}

std::string CWeaver::getSubBankName(std::int32_t bank, std::int32_t subBank) {
    return presetManager != nullptr ? presetManager->getSubBankName(bank, subBank)
                                    : std::string("Error");
}

std::string CWeaver::getPresetName(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    return presetManager != nullptr ? presetManager->getPresetName(bank, subBank, preset)
                                    : std::string("Error");
}

// The count that resolveSelection compares with the selection's generation to tell whether the
// tree has changed since the last lookup. It reads 0 while there is no preset manager.
long long CWeaver::getTreeChanges() const {
    return presetManager != nullptr ? presetManager->treeChanges() : 0;
}

bool CWeaver::isUserBank(std::int32_t bank) {
    return presetManager != nullptr && presetManager->isUserBank(bank);
}

// findBank gives an index, so 0 is a hit and only a negative result means that no bank has the
// name.
bool CWeaver::bankNameExists(const char* name) {
    return presetManager != nullptr && name != nullptr && presetManager->findBank(name) >= 0;
}

bool CWeaver::subBankNameExists(const char* name, std::int32_t bank) {
    if (presetManager == nullptr || name == nullptr) return false;
    // The guard spans both the fetch of the node and the search in it, since the node belongs to
    // the shared tree and another thread may edit that.
    auto guard = presetManager->lock();
    const BankNode* b = presetManager->bank(bank);
    return b != nullptr && b->findSubBank(name) >= 0;
}

bool CWeaver::presetNameExists(const char* name, std::int32_t bank, std::int32_t subBank) {
    if (presetManager == nullptr || name == nullptr) return false;
    auto guard = presetManager->lock();
    // Each level is fetched only if the one above it was found; an index that yields no node
    // answers false, the same as an unused name.
    BankNode* b = presetManager->bank(bank);
    const SubBankNode* s = b != nullptr ? b->subBank(subBank) : nullptr;
    return s != nullptr && s->findPreset(name) >= 0;
}

// --- the selection model -------------------------------------------------------------------

CWeaver::SelectionLock::SelectionLock(CWeaver& weaver)
    : library_(weaver.presetManager != nullptr ? weaver.presetManager->lock()
                                               : std::unique_lock<std::recursive_mutex>()),
      selection_(weaver.selectionMutex_) {
    // Both mutexes are held once the body runs. MIDI's moves are folded in before the names are
    // looked up, so code under this lock starts from indexes that fit the tree as it is now.
    weaver.foldMidiSelection();
    weaver.resolveSelection();
}

// Expects the caller to hold a SelectionLock and to have run readPresetPath, as setChunk does. The
// names from the path are tried first, the selector words second, and either way the sound's names
// are settled before the selection is published.
void CWeaver::restoreSelection() {
    if (presetManager == nullptr) return;
    PresetSelection& s = selection;
    const bool hasPath = s.currentBankName[0] != '\0' || s.currentSubBankName[0] != '\0' ||
                         s.currentPresetName[0] != '\0';
    // The path names the preset the sound came from; the selector words are only positions,
    // which another bank sorted in before may have moved.
    copyBounded(s.savedBankName, PresetSelection::kNameSize, s.currentBankName);
    copyBounded(s.savedSubBankName, PresetSelection::kNameSize, s.currentSubBankName);
    copyBounded(s.savedPresetName, PresetSelection::kNameSize, s.currentPresetName);
    // The saved names have changed while the tree may not have, so the generation is put out of
    // date; otherwise resolveSelection would return early with the old indexes.
    s.generation = -1;
    resolveSelection();
    if (hasPath && s.gone == PresetSelection::kNothingGone) {
        rememberSound();
    } else {
        // Not found by its names: the words' entry is selected, and the sound is known not to
        // be that entry's when the path names another one.
        selectFromWords(true, true);
        // moveSelection has replaced the saved names by those of the words' entry, while the
        // current names still hold the path's. Copying these to the sound's names makes
        // holdsSelectedSound false, so getSelectionState reports SoundDiffers instead of Saved.
        if (hasPath && !pathNamesSelection()) {
            copyBounded(s.soundBankName, PresetSelection::kNameSize, s.currentBankName);
            copyBounded(s.soundSubBankName, PresetSelection::kNameSize, s.currentSubBankName);
            copyBounded(s.soundPresetName, PresetSelection::kNameSize, s.currentPresetName);
        } else {
            // Either the chunk brought no path to contradict the words, or the path is the
            // selected entry's own, cut short so that its parts could not be found by name.
            rememberSound();
        }
    }
    // The selector words stay as the chunk brought them: a host may compare chunks.
    publishSelection();
}

// Compares the whole joined path, not its parts. Names "Keys", "Soft" and "One" join to
// "Keys/Soft/One"; if the field had room only for "Keys/Soft/O", the part "O" would find no
// preset, yet the cut join still equals the stored path.
bool CWeaver::pathNamesSelection() const {
    const PresetSelection& s = selection;
    std::string joined = s.savedBankName;
    joined += '/';
    joined += s.savedSubBankName;
    joined += '/';
    joined += s.savedPresetName;
    // The path field keeps the first characters of a long join.
    joined.resize(std::min(joined.size(), ProgramRecord::kPresetPathSize - 1));
    return joined == loadPresetPath();
}

// Turns the saved names back into indexes, level by level, and records the first level that fails.
// It takes no lock itself: callers hold the library's and the selection's, as the SelectionLock
// constructor does. The names are left untouched, so an entry that comes back later is found
// again.
void CWeaver::resolveSelection() {
    if (presetManager == nullptr) return;
    PresetManager& library = *presetManager;
    PresetSelection& s = selection;
    const long long changes = library.treeChanges();
    // The flag is read and cleared in one step, so a mark set by another thread is either seen now
    // or left for the next call. A separate read and write could wipe out a mark set between them.
    if (selectionStale_.exchange(false)) s.generation = -1;
    if (s.generation == changes) return;
    s.generation = changes;
    s.gone = PresetSelection::kNothingGone;
    // An index that still names its entry stays (names may repeat within a level); otherwise
    // the first entry of the name is taken.
    auto find = [](std::int32_t index, std::int32_t count, const char* name, auto nameAt) {
        // With two presets called "Init" at 2 and 5, index 5 stays 5 for as long as that place
        // holds the name; once it holds another name, the search from the start gives 2.
        if (index >= 0 && index < count && nameAt(index) == name) return index;
        for (std::int32_t n = 0; n < count; ++n)
            if (nameAt(n) == name) return n;
        return -1;
    };
    // The same count that moveSelection and selectFromWords use, so indexes and selector words are
    // measured on one scale. The edits below check against bankCount() instead.
    s.bankCount = library.bankCountWithAll();
    s.currentBank = find(s.currentBank, s.bankCount, s.savedBankName,
                         [&](std::int32_t i) { return library.getBankName(i); });
    // Below a missing level the count is 0 and the index -1, so the library is not asked for the
    // children of an entry that was not found.
    s.subBankCount = s.currentBank >= 0 ? library.getSubBankCount(s.currentBank) : 0;
    s.currentSubBank =
        s.currentBank >= 0
            ? find(s.currentSubBank, s.subBankCount, s.savedSubBankName,
                   [&](std::int32_t j) { return library.getSubBankName(s.currentBank, j); })
            : -1;
    s.presetCount =
        s.currentSubBank >= 0 ? library.getPresetCount(s.currentBank, s.currentSubBank) : 0;
    s.currentPreset =
        s.currentSubBank >= 0
            ? find(s.currentPreset, s.presetCount, s.savedPresetName,
                   [&](std::int32_t k) {
                       return library.getPresetName(s.currentBank, s.currentSubBank, k);
                   })
            : -1;
    // The levels under a missing one are -1 too, so the tests run from the top down and name the
    // highest missing level. Tested from the bottom, a deleted bank would be reported as a missing
    // preset.
    if (s.currentBank < 0)
        s.gone = PresetSelection::kBankGone;
    else if (s.currentSubBank < 0)
        s.gone = PresetSelection::kSubBankGone;
    else if (s.currentPreset < 0)
        s.gone = PresetSelection::kPresetGone;
}

// Brings each index into range, takes the names found there and publishes the result. Each count
// depends on the index chosen above it, so the levels must go in this order. The selector words
// are not written: selectPresetPath does that itself, and restoreSelection relies on their staying
// as they are.
void CWeaver::moveSelection(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    if (presetManager == nullptr) return;
    PresetManager& library = *presetManager;
    PresetSelection& s = selection;
    s.bankCount = library.bankCountWithAll();
    s.currentBank = wrapSelect(bank, s.bankCount);
    s.subBankCount = library.getSubBankCount(s.currentBank);
    s.currentSubBank = wrapSelect(subBank, s.subBankCount);
    // A negative count is treated as an empty level before it reaches wrapSelect.
    s.presetCount = std::max(library.getPresetCount(s.currentBank, s.currentSubBank), 0);
    s.currentPreset = wrapSelect(preset, s.presetCount);
    // An empty level has no name: the selection is then gone at that level.
    const BankNode* b = library.bank(s.currentBank);
    const SubBankNode* sb = b != nullptr ? b->subBank(s.currentSubBank) : nullptr;
    const PresetNode* p = sb != nullptr ? sb->preset(s.currentPreset) : nullptr;
    // The bank's name comes from getBankName, the function resolveSelection compares it with. The
    // lower names come from the nodes and are empty where there is no node.
    copyBounded(s.savedBankName, PresetSelection::kNameSize,
                library.getBankName(s.currentBank).c_str());
    copyBounded(s.savedSubBankName, PresetSelection::kNameSize, sb != nullptr ? sb->name() : "");
    copyBounded(s.savedPresetName, PresetSelection::kNameSize, p != nullptr ? p->name() : "");
    // Forces a new lookup for the names just copied. It tries the wrapped indexes first, so
    // choosing the second of two entries with one name does not jump to the first.
    s.generation = -1;
    resolveSelection();
    publishSelection();
}

// Stores each position as a fraction of its level's count, the form that selectFromWords turns
// back into an index. It uses the counts kept in the selection, so it must follow the
// moveSelection or resolveSelection that refreshed them.
void CWeaver::storeSelectorWords() {
    const PresetSelection& s = selection;
    storeWord(695, selectorFraction(s.currentBank, s.bankCount));
    storeWord(696, selectorFraction(s.currentSubBank, s.subBankCount));
    storeWord(697, selectorFraction(s.currentPreset, s.presetCount));
}

// Compares names and not indexes, so entries sorted in or removed elsewhere do not make the sound
// look different. All three levels must agree: a "Pad" in one sub bank is not the "Pad" in
// another.
bool CWeaver::holdsSelectedSound() const {
    const PresetSelection& s = selection;
    return std::strcmp(s.soundBankName, s.savedBankName) == 0 &&
           std::strcmp(s.soundSubBankName, s.savedSubBankName) == 0 &&
           std::strcmp(s.soundPresetName, s.savedPresetName) == 0;
}

// Declares the sound to be that of the selected entry. To be called once the saved names are
// final, since they are copied as they stand.
void CWeaver::rememberSound() {
    PresetSelection& s = selection;
    copyBounded(s.soundBankName, PresetSelection::kNameSize, s.savedBankName);
    copyBounded(s.soundSubBankName, PresetSelection::kNameSize, s.savedSubBankName);
    copyBounded(s.soundPresetName, PresetSelection::kNameSize, s.savedPresetName);
    publishSelection();
}

// Tells an edit of the selected but vanished entry from a plain bad index, so that the caller can
// return kEntryGone. Depth is 1 for a bank, 2 for a sub bank and 3 for a preset; levels below the
// depth are ignored, which is why callers pass -1 for them.
bool CWeaver::isGoneSelection(int depth, std::int32_t bank, std::int32_t subBank,
                              std::int32_t preset) const {
    const PresetSelection& s = selection;
    // The comparison relies on the gone values growing from bank to preset. If only the preset is
    // gone, an edit of its bank at depth 1 is let through, because the bank itself still exists.
    if (s.gone == PresetSelection::kNothingGone || s.gone > depth) return false;
    // A gone level has the index -1, and the getters hand that value out. A rename called with a
    // preset of -1 obtained that way therefore matches here.
    return bank == s.currentBank && (depth < 2 || subBank == s.currentSubBank) &&
           (depth < 3 || preset == s.currentPreset);
}

// Needs a preset manager, which restoreSelection has checked. A level whose word is not read keeps
// its index, or 0 if it is gone. The preset's word is always read, because its meaning depends on
// the levels above.
void CWeaver::selectFromWords(bool bankWord, bool subBankWord) {
    PresetManager& library = *presetManager;
    const PresetSelection& s = selection;
    std::int32_t bank = std::max(s.currentBank, 0);
    std::int32_t subBank = std::max(s.currentSubBank, 0);
    // A newly read bank means that the sub bank's word is read as well: the word is a fraction,
    // and the old index says nothing about the new bank's list.
    if (bankWord) bank = selectorIndex(loadWord(695), library.bankCountWithAll());
    if (bankWord || subBankWord)
        subBank = selectorIndex(loadWord(696), library.getSubBankCount(bank));
    const std::int32_t preset =
        selectorIndex(loadWord(697), std::max(library.getPresetCount(bank, subBank), 0));
    moveSelection(bank, subBank, preset);
}

void CWeaver::setKeepParameters(bool keep) {
    // The selection's own mutex is enough, as this flag depends on neither the tree nor the
    // resolved indexes.
    std::lock_guard guard(selectionMutex_);
    selection.keepParameters = keep ? 1 : 0;
}

// Gives -1 when the bank is gone; the two getters below do the same for their levels. The lock
// ends with the call, so the index may be out of date by the time the caller uses it.
std::int32_t CWeaver::getCurrentBank() {
    SelectionLock lock(*this);
    return selection.currentBank;
}

std::int32_t CWeaver::getCurrentSubBank() {
    SelectionLock lock(*this);
    return selection.currentSubBank;
}

std::int32_t CWeaver::getCurrentPreset() {
    SelectionLock lock(*this);
    return selection.currentPreset;
}

// Gives the name looked for, even if no entry has it any more, so a vanished preset can still be
// shown by name. Levels other than 0 and 1 give the preset's.
std::string CWeaver::getSelectedName(int level) {
    SelectionLock lock(*this);
    const PresetSelection& s = selection;
    if (level == 0) return s.savedBankName;
    return level == 1 ? s.savedSubBankName : s.savedPresetName;
}

CWeaver::SelectionState CWeaver::getSelectionState() {
    SelectionLock lock(*this);
    const PresetSelection& s = selection;
    // Gone is tested first, because a vanished entry's names can still equal the sound's and would
    // otherwise be reported as Saved.
    if (s.gone != PresetSelection::kNothingGone) return SelectionState::Gone;
    return holdsSelectedSound() ? SelectionState::Saved : SelectionState::SoundDiffers;
}

// --- selection --------------------------------------------------------------------------------

// The other levels as the selection stands; the load takes the program's lock first, so the
// selection's locks are not held into it.
void CWeaver::selectPreset(std::int32_t preset) {
    std::int32_t bank, subBank;
    {
        SelectionLock lock(*this);
        // A gone level is -1; 0 selects its first entry rather than passing a negative position on
        // to wrapSelect.
        bank = std::max(selection.currentBank, 0);
        subBank = std::max(selection.currentSubBank, 0);
    }
    selectPresetPath(bank, subBank, preset);
}

void CWeaver::selectSubBank(std::int32_t subBank) {
    std::int32_t bank, preset;
    {
        SelectionLock lock(*this);
        bank = std::max(selection.currentBank, 0);
        // The preset keeps its position, not its name, in the new sub bank. Where that list is
        // shorter, moveSelection wraps the number into range.
        preset = std::max(selection.currentPreset, 0);
    }
    selectPresetPath(bank, subBank, preset);
}

void CWeaver::selectBank(std::int32_t bank) {
    std::int32_t subBank, preset;
    {
        SelectionLock lock(*this);
        subBank = std::max(selection.currentSubBank, 0);
        preset = std::max(selection.currentPreset, 0);
    }
    selectPresetPath(bank, subBank, preset);
}

// The entry is taken by its names in the tree the caller's indexes were read from; the load's
// store session may then rebuild the tree, and the entry is found again by those names.
void CWeaver::selectPresetPath(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    {
        SelectionLock lock(*this);
        // The move comes first because it refreshes the counts that the selector words are
        // fractions of. The block then closes, so this lock is released before loadPatch runs.
        moveSelection(bank, subBank, preset);
        storeSelectorWords();
    }
    loadPatch();
}

// --- rename -----------------------------------------------------------------------------------

int CWeaver::renameBank(const char* name, std::int32_t bank) {
    // The three renames share one scheme and three results: 0 for done, kEntryGone for a vanished
    // entry, -1 for any other failure. Renaming the selected entry also saves the patch, while
    // another entry needs only fresh images.
    if (presetManager == nullptr || name == nullptr) return -1;
    EditLock lock(*this);
    if (isGoneSelection(1, bank, -1, -1)) return kEntryGone;
    // Taken before the rename, since the change to the tree may make the selection's indexes move.
    const bool selected = bank == selection.currentBank;
    if (const int r = presetManager->renameBank(name, bank); r != 0)
        return r == kEntryGone ? kEntryGone : -1;
    // Another entry: the listener has found the selection again by its saved names.
    if (!selected) {
        refreshImages();
        return 0;
    }
    // The saved name is what resolveSelection searches for. With the old one left in place, the
    // renamed entry would count as gone, so both copies change before findBank and savePatch run.
    copyBounded(selection.savedBankName, PresetSelection::kNameSize, name);
    copyBounded(selection.currentBankName, PresetSelection::kNameSize, name);
    findBank(name);
    savePatch();
    return 0;
}

int CWeaver::renameSubBank(const char* name, std::int32_t bank, std::int32_t subBank) {
    if (presetManager == nullptr || name == nullptr) return -1;
    EditLock lock(*this);
    if (isGoneSelection(2, bank, subBank, -1)) return kEntryGone;
    // An index is unique only within its parent: sub bank 2 of another bank is a different entry,
    // so the bank must match too.
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank;
    if (const int r = presetManager->renameSubBank(name, bank, subBank); r != 0)
        return r == kEntryGone ? kEntryGone : -1;
    if (!selected) {
        refreshImages();
        return 0;
    }
    copyBounded(selection.savedSubBankName, PresetSelection::kNameSize, name);
    copyBounded(selection.currentSubBankName, PresetSelection::kNameSize, name);
    findSubBank(name);
    savePatch();
    return 0;
}

int CWeaver::renamePreset(const char* name, std::int32_t bank, std::int32_t subBank,
                          std::int32_t preset) {
    if (presetManager == nullptr || name == nullptr) return -1;
    EditLock lock(*this);
    if (isGoneSelection(3, bank, subBank, preset)) return kEntryGone;
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank &&
                          preset == selection.currentPreset;
    if (const int r = presetManager->renamePreset(name, bank, subBank, preset); r != 0)
        return r == kEntryGone ? kEntryGone : -1;
    if (!selected) {
        refreshImages();
        return 0;
    }
    copyBounded(selection.savedPresetName, PresetSelection::kNameSize, name);
    copyBounded(selection.currentPresetName, PresetSelection::kNameSize, name);
    findPreset(name);
    savePatch();
    return 0;
}

// --- save as new ------------------------------------------------------------------------------

int CWeaver::saveAsNewPreset() {
    // The lock covers both the pending mark and the save, so no other edit can come between them
    // and meet the mark. The two methods below work alike, and each returns savePatch's own
    // result.
    EditLock lock(*this);
    selection.newPresetPending = 1;
    return savePatch();
}

int CWeaver::saveAsNewSubBank() {
    EditLock lock(*this);
    selection.newSubBankPending = 1;
    return savePatch();
}

int CWeaver::saveAsNewBank() {
    EditLock lock(*this);
    selection.newBankPending = 1;
    return savePatch();
}

// --- delete -----------------------------------------------------------------------------------

int CWeaver::deleteBank(std::int32_t bank) {
    if (presetManager == nullptr) return -1;
    EditLock lock(*this);
    if (isGoneSelection(1, bank, -1, -1)) return kEntryGone;
    // Checked against bankCount(), not the larger-scoped bankCountWithAll() that the selection
    // uses, so an index valid for selecting is not necessarily valid for deleting.
    if (bank < 0 || bank >= presetManager->bankCount()) return -1;
    std::int32_t userBanks = 0;
    for (std::int32_t i = 0; i < presetManager->bankCount(); ++i)
        userBanks += presetManager->isUserBank(i) ? 1 : 0;
    // At least one user bank must remain. With three banks of which one is the user's, the count
    // is 1 and the call is refused, whichever bank was named.
    if (userBanks < 2) return -1;
    const bool selected = bank == selection.currentBank;
    if (const int r = presetManager->deleteBank(bank); r != 0)
        return r == kEntryGone ? kEntryGone : -1;
    // The selected entry no longer exists, so the first preset of the first bank is selected and
    // loaded. Deleting another bank leaves the selection and the sound alone.
    if (selected) selectPresetPath(0, 0, 0);
    refreshImages();
    return 0;
}

int CWeaver::deleteSubBank(std::int32_t bank, std::int32_t subBank) {
    if (presetManager == nullptr) return -1;
    EditLock lock(*this);
    if (isGoneSelection(2, bank, subBank, -1)) return kEntryGone;
    if (bank < 0 || bank >= presetManager->bankCount()) return -1;
    const std::int32_t count = presetManager->getSubBankCount(bank);
    // With a single sub bank, index 0 is in range but the count below 2 refuses it. A deletion
    // therefore leaves at least one, and the move to sub bank 0 below has a target.
    if (subBank < 0 || subBank >= count || count < 2) return -1;
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank;
    if (const int r = presetManager->deleteSubBank(bank, subBank); r != 0)
        return r == kEntryGone ? kEntryGone : -1;
    if (selected) selectPresetPath(bank, 0, 0);
    refreshImages();
    return 0;
}

int CWeaver::deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    if (presetManager == nullptr) return -1;
    EditLock lock(*this);
    if (isGoneSelection(3, bank, subBank, preset)) return kEntryGone;
    if (bank < 0 || bank >= presetManager->bankCount()) return -1;
    const std::int32_t count = presetManager->getPresetCount(bank, subBank);
    if (preset < 0 || preset >= count || count < 2) return -1;
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank &&
                          preset == selection.currentPreset;
    if (const int r = presetManager->deletePreset(bank, subBank, preset); r != 0)
        return r == kEntryGone ? kEntryGone : -1;
    // Stays in the same sub bank and loads its first preset, which exists because the last one
    // cannot be deleted.
    if (selected) selectPresetPath(bank, subBank, 0);
    refreshImages();
    return 0;
}

// --- bank files -------------------------------------------------------------------------------

namespace {

// 1 when no file is given or the export failed (the user has been told), else 0.
int exportLevel(PresetManager* library, const PresetLibrarySettings* settings, CCPFileIO* file,
                int kind, std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    if (file == nullptr || library == nullptr || settings == nullptr) return 1;
    const int r = presets::exportBankFile(*library, *settings, file, kind, bank, subBank, preset);
    return r == 0 ? 0 : 1;
}

} // namespace

// A level of the selection that is gone has the index -1: its export fails.
int CWeaver::exportBank(CCPFileIO* file) {
    // Held for the whole export, so the tree cannot change under the indexes while the file is
    // written.
    SelectionLock lock(*this);
    return exportLevel(presetManager, settings, file, presets::kBankFileBank, selection.currentBank,
                       -1, -1);
}

int CWeaver::exportSubBank(CCPFileIO* file) {
    SelectionLock lock(*this);
    return exportLevel(presetManager, settings, file, presets::kBankFileSubBank,
                       selection.currentBank, selection.currentSubBank, -1);
}

int CWeaver::exportPreset(CCPFileIO* file) {
    SelectionLock lock(*this);
    return exportLevel(presetManager, settings, file, presets::kBankFilePreset,
                       selection.currentBank, selection.currentSubBank, selection.currentPreset);
}

// The new bank is found by the listeners like any other change of the banks; the selection
// and the sound stay.
int CWeaver::importBank(CCPFileIO* file) {
    // Failure is -1 here but 1 in the exports, so callers should test for nonzero. No
    // SelectionLock is taken, as no index of the selection is used.
    if (file == nullptr || presetManager == nullptr || settings == nullptr) return -1;
    if (presets::importBankFile(*presetManager, *settings, file) != 0) return -1;
    refreshImages();
    return 0;
}
