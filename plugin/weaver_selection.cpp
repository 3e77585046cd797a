// CWeaver's preset selection and the edits of the shared preset tree that the editor's toolbar
// and browser call: queries, selection with wrapping, rename, save as new, delete, bank files.
// Thread: UI for all of them.
#include "plugin/weaver.h"

#include "plugin/bounded_text.h"
#include "presets/bank_file.h"
#include "presets/bank_transfer.h"

#include <cstring>

using namespace tw::plugin;

namespace {

// An index below 0 wraps to the last entry, one at or above the count to the first; an empty
// level gives 0.
std::int32_t wrapSelect(std::int32_t index, std::int32_t count) {
    if (count <= 0) return 0;
    if (index < 0) return count - 1;
    if (index >= count) return 0;
    return index;
}

float fraction(std::int32_t index, std::int32_t count) {
    return count > 0 ? static_cast<float>(index) / static_cast<float>(count) : 0.0f;
}

} // namespace

// --- queries ----------------------------------------------------------------------------------

std::string CWeaver::getBankName(std::int32_t bank) {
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

bool CWeaver::isUserBank(std::int32_t bank) {
    return presetManager != nullptr && presetManager->isUserBank(bank);
}

bool CWeaver::bankNameExists(const char* name) {
    return presetManager != nullptr && name != nullptr && presetManager->findBank(name) >= 0;
}

bool CWeaver::subBankNameExists(const char* name, std::int32_t bank) {
    if (presetManager == nullptr || name == nullptr) return false;
    auto guard = presetManager->lock();
    const BankNode* b = presetManager->bank(bank);
    return b != nullptr && b->findSubBank(name) >= 0;
}

bool CWeaver::presetNameExists(const char* name, std::int32_t bank, std::int32_t subBank) {
    if (presetManager == nullptr || name == nullptr) return false;
    auto guard = presetManager->lock();
    BankNode* b = presetManager->bank(bank);
    const SubBankNode* s = b != nullptr ? b->subBank(subBank) : nullptr;
    return s != nullptr && s->findPreset(name) >= 0;
}

// --- selection --------------------------------------------------------------------------------

void CWeaver::selectPreset(std::int32_t preset) {
    PresetSelection& s = selection;
    s.currentPreset = wrapSelect(preset, s.presetCount);
    storeWord(697, fraction(s.currentPreset, s.presetCount));
    loadPatch();
}

void CWeaver::selectSubBank(std::int32_t subBank) {
    PresetSelection& s = selection;
    s.currentSubBank = wrapSelect(subBank, s.subBankCount);
    s.presetCount = getPresetCount(s.currentBank, s.currentSubBank);
    if (s.currentPreset >= s.presetCount) s.currentPreset = 0;
    storeWord(696, fraction(s.currentSubBank, s.subBankCount));
    loadPatch();
}

void CWeaver::selectBank(std::int32_t bank) {
    PresetSelection& s = selection;
    s.bankCount = getBankCount();
    s.currentBank = wrapSelect(bank, s.bankCount);
    s.subBankCount = getSubBankCount(s.currentBank);
    if (s.currentSubBank >= s.subBankCount) s.currentSubBank = 0;
    s.presetCount = getPresetCount(s.currentBank, s.currentSubBank);
    if (s.currentPreset >= s.presetCount) s.currentPreset = 0;
    storeWord(695, fraction(s.currentBank, s.bankCount));
    loadPatch();
}

void CWeaver::selectPresetPath(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    PresetSelection& s = selection;
    s.bankCount = getBankCount();
    s.currentBank = wrapSelect(bank, s.bankCount);
    storeWord(695, fraction(s.currentBank, s.bankCount));
    s.subBankCount = getSubBankCount(s.currentBank);
    s.currentSubBank = wrapSelect(subBank, s.subBankCount);
    storeWord(696, fraction(s.currentSubBank, s.subBankCount));
    s.presetCount = getPresetCount(s.currentBank, s.currentSubBank);
    s.currentPreset = wrapSelect(preset, s.presetCount);
    storeWord(697, fraction(s.currentPreset, s.presetCount));
    loadPatch();
}

void CWeaver::resetSelectionTo(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    selectPresetPath(bank, subBank, preset);
}

// --- rename -----------------------------------------------------------------------------------

int CWeaver::renameBank(const char* name, std::int32_t bank) {
    if (presetManager == nullptr || name == nullptr) return -1;
    const bool selected = bank == selection.currentBank;
    if (presetManager->renameBank(name, bank) != 0) return -1;
    // Another entry: the listener has found the selection again by its saved names.
    if (!selected) return 0;
    copyBounded(selection.savedBankName, PresetSelection::kNameSize, name);
    copyBounded(selection.currentBankName, PresetSelection::kNameSize, name);
    findBank(name);
    savePatch();
    return 0;
}

int CWeaver::renameSubBank(const char* name, std::int32_t bank, std::int32_t subBank) {
    if (presetManager == nullptr || name == nullptr) return -1;
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank;
    if (presetManager->renameSubBank(name, bank, subBank) != 0) return -1;
    if (!selected) return 0;
    copyBounded(selection.savedSubBankName, PresetSelection::kNameSize, name);
    copyBounded(selection.currentSubBankName, PresetSelection::kNameSize, name);
    findSubBank(name);
    savePatch();
    return 0;
}

int CWeaver::renamePreset(const char* name, std::int32_t bank, std::int32_t subBank,
                          std::int32_t preset) {
    if (presetManager == nullptr || name == nullptr) return -1;
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank &&
                          preset == selection.currentPreset;
    if (presetManager->renamePreset(name, bank, subBank, preset) != 0) return -1;
    if (!selected) return 0;
    copyBounded(selection.savedPresetName, PresetSelection::kNameSize, name);
    copyBounded(selection.currentPresetName, PresetSelection::kNameSize, name);
    findPreset(name);
    savePatch();
    return 0;
}

// --- save as new ------------------------------------------------------------------------------

int CWeaver::saveAsNewPreset() {
    selection.newPresetPending = 1;
    const int r = savePatch();
    storeWord(697, fraction(selection.currentPreset, selection.presetCount));
    return r;
}

int CWeaver::saveAsNewSubBank() {
    selection.newSubBankPending = 1;
    const int r = savePatch();
    storeWord(696, fraction(selection.currentSubBank, selection.subBankCount));
    return r;
}

int CWeaver::saveAsNewBank() {
    selection.newBankPending = 1;
    const int r = savePatch();
    storeWord(695, fraction(selection.currentBank, selection.bankCount));
    return r;
}

// --- delete -----------------------------------------------------------------------------------

int CWeaver::deleteBank(std::int32_t bank) {
    if (presetManager == nullptr || bank < 0 || bank >= presetManager->bankCount()) return -1;
    std::int32_t userBanks = 0;
    for (std::int32_t i = 0; i < presetManager->bankCount(); ++i)
        userBanks += presetManager->isUserBank(i) ? 1 : 0;
    if (userBanks < 2) return -1;
    const bool selected = bank == selection.currentBank;
    if (presetManager->deleteBank(bank) != 0) return -1;
    if (selected) resetSelectionTo(0, 0, 0);
    return 0;
}

int CWeaver::deleteSubBank(std::int32_t bank, std::int32_t subBank) {
    if (presetManager == nullptr || bank < 0 || bank >= presetManager->bankCount()) return -1;
    const std::int32_t count = presetManager->getSubBankCount(bank);
    if (subBank < 0 || subBank >= count || count < 2) return -1;
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank;
    if (presetManager->deleteSubBank(bank, subBank) != 0) return -1;
    if (selected) resetSelectionTo(bank, 0, 0);
    return 0;
}

int CWeaver::deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    if (presetManager == nullptr || bank < 0 || bank >= presetManager->bankCount()) return -1;
    const std::int32_t count = presetManager->getPresetCount(bank, subBank);
    if (preset < 0 || preset >= count || count < 2) return -1;
    const bool selected = bank == selection.currentBank && subBank == selection.currentSubBank &&
                          preset == selection.currentPreset;
    if (presetManager->deletePreset(bank, subBank, preset) != 0) return -1;
    if (selected) selectPreset(0);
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

int CWeaver::exportBank(CCPFileIO* file) {
    return exportLevel(presetManager, settings, file, presets::kBankFileBank, selection.currentBank,
                       -1, -1);
}

int CWeaver::exportSubBank(CCPFileIO* file) {
    return exportLevel(presetManager, settings, file, presets::kBankFileSubBank,
                       selection.currentBank, selection.currentSubBank, -1);
}

int CWeaver::exportPreset(CCPFileIO* file) {
    return exportLevel(presetManager, settings, file, presets::kBankFilePreset,
                       selection.currentBank, selection.currentSubBank, selection.currentPreset);
}

// The new bank is found by the listeners like any other change of the banks; the selection
// and the sound stay.
int CWeaver::importBank(CCPFileIO* file) {
    if (file == nullptr || presetManager == nullptr || settings == nullptr) return -1;
    return presets::importBankFile(*presetManager, *settings, file) == 0 ? 0 : -1;
}
