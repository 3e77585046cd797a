// CWeaver's text patch files, preset selection by name, the program's preset path and the
// MIDI controller map file.
#include "plugin/weaver.h"

#include "plugin/bounded_text.h"
#include "plugin/patch_text.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace tw::plugin;

namespace {

void copyName(char* to, const char* from) {
    tw::plugin::copyBounded(to, PresetSelection::kNameSize, from);
}

// Names handed to the library's edits: at most 255 characters, overwritten by the library.
struct TreeName {
    explicit TreeName(const char* text) { tw::plugin::copyBounded(buffer, sizeof buffer, text); }
    char buffer[256] = {};
};

} // namespace

// --- counts and finding by name ---------------------------------------------------------------

std::int32_t CWeaver::getBankCount() {
    return presetManager != nullptr ? presetManager->bankCountWithAll() : 0;
}

std::int32_t CWeaver::getSubBankCount(std::int32_t bank) {
    return presetManager != nullptr ? presetManager->getSubBankCount(bank) : 0;
}

std::int32_t CWeaver::getPresetCount(std::int32_t bank, std::int32_t subBank) {
    return presetManager != nullptr ? presetManager->getPresetCount(bank, subBank) : -1;
}

void CWeaver::findBank(const char* name) {
    if (presetManager == nullptr) return;
    auto libraryLock = presetManager->lock();
    std::lock_guard guard(selectionMutex_);
    selection.bankCount = presetManager->bankCountWithAll();
    for (std::int32_t i = 0; i < selection.bankCount; ++i) {
        if (presetManager->getBankName(i) == name) {
            selection.currentBank = i;
            return;
        }
    }
}

void CWeaver::findSubBank(const char* name) {
    if (presetManager == nullptr) return;
    auto libraryLock = presetManager->lock();
    std::lock_guard guard(selectionMutex_);
    selection.subBankCount = presetManager->getSubBankCount(selection.currentBank);
    for (std::int32_t j = 0; j < selection.subBankCount; ++j) {
        if (presetManager->getSubBankName(selection.currentBank, j) == name) {
            selection.currentSubBank = j;
            return;
        }
    }
}

void CWeaver::findPreset(const char* name) {
    if (presetManager == nullptr) return;
    auto libraryLock = presetManager->lock();
    std::lock_guard guard(selectionMutex_);
    selection.presetCount =
        presetManager->getPresetCount(selection.currentBank, selection.currentSubBank);
    for (std::int32_t k = 0; k < selection.presetCount; ++k) {
        if (presetManager->getPresetName(selection.currentBank, selection.currentSubBank, k) ==
            name) {
            selection.currentPreset = k;
            return;
        }
    }
}

void CWeaver::presetTreeChanged() {
    // The next reader of the selection finds it again by its names (a listener takes no lock:
    // another instance's edit calls it holding that instance's locks).
    selectionStale_.store(true);
    // The loader builds images of the new tree.
    loaderWake_.release();
    if (editorObject) editorObject->presetListChanged();
}

// --- the preset path --------------------------------------------------------------------------

void CWeaver::writePresetPath() {
    std::string path = selection.currentBankName;
    path += '/';
    path += selection.currentSubBankName;
    path += '/';
    path += selection.currentPresetName;
    storePresetPath(path);
}

void CWeaver::readPresetPath() {
    char* parts[3] = {selection.currentBankName, selection.currentSubBankName,
                      selection.currentPresetName};
    for (char* p : parts)
        p[0] = '\0';
    const std::string path = loadPresetPath();
    std::size_t part = 0;
    std::size_t length = 0;
    for (const char c : path) {
        if (c == '/' && part < 2) {
            parts[part][length] = '\0';
            ++part;
            length = 0;
            continue;
        }
        parts[part][length++] = c;
    }
    parts[part][length] = '\0';
}

// --- loading ----------------------------------------------------------------------------------

void CWeaver::silenceEngine() noexcept {
    engine::EngineMessage message;
    message.setI(4, 4).setI(5, -1).setI(6, 0);
    send(message, engine::code::kNoteEvent);
    engine.reset();
}

void CWeaver::initDefaultProgram() {
    std::lock_guard guard(programMutex_);
    // The rack slots are emptied through setParameter on the live record; the rest is written
    // into a copy that then replaces the record word by word.
    ProgramWrite write(*this);
    ProgramRecord working;
    snapshotProgram(working);
    tw::plugin::initDefaultProgram(working, static_cast<ParameterSetter&>(*this));
    storeProgram(working);
}

int CWeaver::loadPatch() {
    bool keep = false;
    {
        std::lock_guard guard(selectionMutex_);
        keep = selection.keepParameters != 0;
    }
    return loadSelected(keep);
}

int CWeaver::loadSelected(bool keep) {
    if (presetManager == nullptr) return 1;
    PresetManager& library = *presetManager;
    std::lock_guard program(programMutex_);
    {
        auto libraryLock = library.lock();
        // The tree is brought up to date with the store first. A store that another process
        // keeps locked is read as the tree was last read: the patch is then found by its names.
        PresetManager::StoreSession store(library, PresetManager::kBriefWait);
        if (store.code() != 0 && store.code() != kStoreBusy) return 1;
        std::lock_guard selectionGuard(selectionMutex_);
        PresetSelection& s = selection;
        foldMidiSelection();
        resolveSelection();
        if (s.gone != PresetSelection::kNothingGone) return 1;

        PresetNode* node = nullptr;
        if (BankNode* bank = library.bank(s.currentBank))
            if (SubBankNode* subBank = bank->subBank(s.currentSubBank))
                node = subBank->preset(s.currentPreset);
        PresetOrigin target{s.currentBank, s.currentSubBank, s.currentPreset};
        if (s.currentBank == library.bankCount() && node != nullptr) target = node->origin;

        // The entry as a program change loads it: its path, selector words and image. The file
        // is read before anything changes, so a load that fails leaves the program, the engine
        // and the editor as they were.
        std::shared_ptr<PresetImages::Image> image;
        {
            std::unique_ptr<CCPFileIO> file =
                library.openParametersForRead(target.bank, target.subBank, target.preset);
            if (!file) return 1;
            if (!keep) image = PresetImages::readImage(*file);
            file->close();
            if (!keep && image == nullptr) return 1;
        }
        if (image != nullptr && node != nullptr)
            for (const std::string& line : image->attributes)
                node->attributes().parseLine(line.c_str());
        const std::string names[3] = {s.savedBankName, s.savedSubBankName, s.savedPresetName};
        PresetImages::Entry entry;
        entry.image = image.get();
        const std::string path = names[0] + '/' + names[1] + '/' + names[2];
        const std::size_t length = std::min(path.size(), ProgramRecord::kPresetPathSize - 1);
        std::memcpy(entry.path, path.data(), length);
        entry.path[length] = '\0';
        entry.selectorWords[0] = selectorFraction(s.currentBank, s.bankCount);
        entry.selectorWords[1] = selectorFraction(s.currentSubBank, s.subBankCount);
        entry.selectorWords[2] = selectorFraction(s.currentPreset, s.presetCount);

        // The audio thread applies no program change meanwhile; one it applied since the
        // selection was read above was made later, and its program stands.
        ProgramWrite write(*this);
        const std::uint32_t loads = foldedLoads_;
        foldMidiSelection();
        if (foldedLoads_ != loads) return 0;
        // The program's names are the entry's, also when a bank select moved the selection since.
        copyName(s.currentBankName, names[0].c_str());
        copyName(s.currentSubBankName, names[1].c_str());
        copyName(s.currentPresetName, names[2].c_str());
        if (keep) {
            storePresetPath(entry.path);
            for (int level = 0; level < 3; ++level)
                storeWord(static_cast<std::size_t>(695 + level), entry.selectorWords[level]);
        } else {
            ProgramRecord composed;
            snapshotProgram(composed);
            PresetImages::compose(entry, composed);
            writeProgram(composed);
            copyName(s.soundBankName, names[0].c_str());
            copyName(s.soundSubBankName, names[1].c_str());
            copyName(s.soundPresetName, names[2].c_str());
            publishSelection();
        }
    }
    updateDisplay();
    return 0;
}

// --- saving -----------------------------------------------------------------------------------

int CWeaver::savePatch() {
    if (presetManager == nullptr) return 1;
    std::lock_guard guard(programMutex_);
    PresetManager& library = *presetManager;
    auto libraryLock = library.lock();
    PresetSelection& s = selection;
    // From finding the target by its names until its file is closed, no other process may
    // change the store; a tree read before another process's change is rebuilt first (the
    // listener then finds the selection again by its saved names).
    PresetManager::StoreSession store(library);
    std::lock_guard selectionGuard(selectionMutex_);
    // The program as it stands with the selection it was chosen by: no program change from
    // MIDI moves either while the patch is written (the tree's listeners, which the new entries
    // below call, fold nothing in meanwhile).
    ProgramRecord snapshot;
    std::uint32_t applied = 0;
    {
        ProgramWrite write(*this);
        foldMidiSelection();
        snapshotProgram(snapshot);
        applied = selectionsApplied_.load();
    }
    struct HoldFolds {
        bool& held;
        explicit HoldFolds(bool& h) : held(h) { held = true; }
        ~HoldFolds() { held = false; }
    } holdFolds(foldsHeld_);
    resolveSelection();
    auto clearPending = [&] { s.newBankPending = s.newSubBankPending = s.newPresetPending = 0; };
    if (store.code() != 0) {
        clearPending();
        return 1;
    }

    auto nodeAt = [&](std::int32_t i, std::int32_t j, std::int32_t k) -> PresetNode* {
        if (BankNode* bank = library.bank(i))
            if (SubBankNode* subBank = bank->subBank(j)) return subBank->preset(k);
        return nullptr;
    };
    auto copyCurrentToSaved = [&] {
        copyName(s.savedBankName, s.currentBankName);
        copyName(s.savedSubBankName, s.currentSubBankName);
        copyName(s.savedPresetName, s.currentPresetName);
    };
    auto copySavedToCurrent = [&] {
        copyName(s.currentBankName, s.savedBankName);
        copyName(s.currentSubBankName, s.savedSubBankName);
        copyName(s.currentPresetName, s.savedPresetName);
    };

    // 1. Through the All pseudo-bank the target is the preset its entry stands for. A request
    //    for a new sub-bank or preset leaves All for that preset's own bank first, so that the
    //    new entry is the one written.
    PresetOrigin origin{};
    bool viaAll = false;
    if (s.currentBank == library.bankCount()) {
        if (PresetNode* node = nodeAt(s.currentBank, s.currentSubBank, s.currentPreset)) {
            origin = node->origin;
            viaAll = true;
        }
    }
    if (viaAll && (s.newSubBankPending != 0 || s.newPresetPending != 0)) {
        s.currentBank = origin.bank;
        s.currentSubBank = origin.subBank;
        s.currentPreset = origin.preset;
        copyName(s.savedBankName, library.getBankName(origin.bank).c_str());
        copyName(s.savedSubBankName, library.getSubBankName(origin.bank, origin.subBank).c_str());
        copyName(s.savedPresetName,
                 library.getPresetName(origin.bank, origin.subBank, origin.preset).c_str());
        viaAll = false;
    }

    // 2. The saved names exist, level by level.
    s.currentBank = -1;
    findBank(s.savedBankName);
    if (s.currentBank < 0) {
        TreeName bank(s.savedBankName), subBank(s.savedSubBankName), preset(s.savedPresetName);
        if (library.createBank(bank.buffer, subBank.buffer, preset.buffer) != 0) {
            clearPending();
            return 1;
        }
        copyName(s.savedBankName, bank.buffer);
        copyName(s.savedSubBankName, subBank.buffer);
        copyName(s.savedPresetName, preset.buffer);
        findBank(s.savedBankName);
        copySavedToCurrent();
    }
    s.currentSubBank = -1;
    findSubBank(s.savedSubBankName);
    if (s.currentSubBank < 0) {
        TreeName subBank(s.savedSubBankName), preset(s.savedPresetName);
        if (library.addSubBank(subBank.buffer, preset.buffer, s.currentBank) != 0) {
            clearPending();
            return 1;
        }
        copyName(s.savedSubBankName, subBank.buffer);
        copyName(s.savedPresetName, preset.buffer);
        findSubBank(s.savedSubBankName);
        copySavedToCurrent();
    }
    s.currentPreset = -1;
    findPreset(s.savedPresetName);
    if (s.currentPreset < 0) {
        TreeName preset(s.savedPresetName);
        if (library.addPreset(preset.buffer, s.currentBank, s.currentSubBank) != 0) {
            clearPending();
            return 1;
        }
        copyName(s.savedPresetName, preset.buffer);
        findPreset(s.savedPresetName);
        copySavedToCurrent();
    }
    copyCurrentToSaved();

    // 3. Pending requests for new entries.
    if (s.newBankPending != 0) {
        s.newBankPending = 0;
        TreeName bank(""), subBank(""), preset("");
        // A new entry that could not be made: nothing is written, least of all the selected
        // preset's file.
        if (library.createBank(bank.buffer, subBank.buffer, preset.buffer) != 0) {
            clearPending();
            return 1;
        }
        copyName(s.currentBankName, bank.buffer);
        copyName(s.currentSubBankName, subBank.buffer);
        copyName(s.currentPresetName, preset.buffer);
        copyCurrentToSaved();
        findBank(s.currentBankName);
        findSubBank(s.currentSubBankName);
        findPreset(s.currentPresetName);
        viaAll = false;
    }
    if (s.newSubBankPending != 0) {
        s.newSubBankPending = 0;
        TreeName subBank(""), preset("");
        if (library.addSubBank(subBank.buffer, preset.buffer, s.currentBank) != 0) {
            clearPending();
            return 1;
        }
        copyName(s.currentSubBankName, subBank.buffer);
        copyName(s.currentPresetName, preset.buffer);
        copyCurrentToSaved();
        findSubBank(s.currentSubBankName);
        findPreset(s.currentPresetName);
    }
    if (s.newPresetPending != 0) {
        s.newPresetPending = 0;
        TreeName preset("");
        if (library.addPreset(preset.buffer, s.currentBank, s.currentSubBank) != 0) return 1;
        copyName(s.currentPresetName, preset.buffer);
        copyName(s.savedPresetName, preset.buffer);
        findPreset(s.currentPresetName);
    }
    if (s.currentBank < 0 || s.currentSubBank < 0 || s.currentPreset < 0) return 1;

    // 5. Open the target's file.
    const PresetOrigin target =
        viaAll ? origin : PresetOrigin{s.currentBank, s.currentSubBank, s.currentPreset};
    std::unique_ptr<CCPFileIO> file =
        library.openParametersForWrite(target.bank, target.subBank, target.preset);
    if (!file) return 1;

    // 6-9. Header, attributes, parameters; the file replaces the old one only when whole.
    const std::string originBank = viaAll ? library.getBankName(origin.bank) : std::string();
    const PatchNames names{viaAll ? std::string_view(originBank)
                                  : std::string_view(s.currentBankName),
                           s.currentSubBankName, s.currentPresetName};
    const PresetNode* node = nodeAt(s.currentBank, s.currentSubBank, s.currentPreset);
    const bool written = writePatchText(
        *file, names, node != nullptr ? &node->attributes() : nullptr, snapshot, switchboard);
    const bool closed = file->close() == kFileOk;
    file.reset();
    if (!written || !closed) return 1;
    PresetImages::patchesChanged();

    // 10-11. The selection into the selector words and the path; All rebuilt. A program that MIDI
    // loaded while the file was written keeps its own path and selector words.
    {
        ProgramWrite write(*this);
        if (selectionsApplied_.load() == applied) {
            storeSelectorWords();
            writePresetPath();
        }
    }
    library.rebuildAll();
    rememberSound();
    resolveSelection();
    // A program change from now on loads what was written.
    refreshImages();
    return 0;
}

// --- the controller map -----------------------------------------------------------------------

std::unique_ptr<CCPFileIO> CWeaver::openMidiControlMapForRead() {
    std::unique_ptr<CCPFileIO> file = CWinFileIO::create(settings);
    if (!file || file->openInInstallDir(settings->getControlMidiPath().c_str(), "r") != kFileOk)
        return nullptr;
    return file;
}

std::unique_ptr<CCPFileIO> CWeaver::openMidiControlMapForWrite() {
    std::unique_ptr<CCPFileIO> file = CWinFileIO::create(settings);
    if (!file || file->openInInstallDir(settings->getControlMidiPath().c_str(), "w") != kFileOk)
        return nullptr;
    return file;
}

int CWeaver::loadMidiControlMap() {
    std::unique_ptr<CCPFileIO> file = openMidiControlMapForRead();
    if (!file) return 1;
    controllerMap.read(*file);
    file->close();
    return 0;
}

int CWeaver::saveMidiControlMap() {
    std::unique_ptr<CCPFileIO> file = openMidiControlMapForWrite();
    if (!file) return 1;
    const bool written = controllerMap.write(*file, *programs, switchboard);
    const bool closed = file->close() == kFileOk;
    return written && closed ? 0 : 1;
}

void CWeaver::assignController(std::int32_t parameter, std::int32_t controller) {
    controllerMap.assignController(parameter, controller);
}
std::int32_t CWeaver::getController(std::int32_t parameter) {
    return controllerMap.getController(parameter);
}
std::int32_t CWeaver::queueLearn(std::int32_t parameter) {
    controllerMap.queueLearn(parameter);
    return 1;
}
void CWeaver::cancelLearn() {
    controllerMap.cancelLearn();
}
void CWeaver::clearControllers() {
    controllerMap.clearControllers();
}
void CWeaver::unassignController(std::int32_t controller) {
    controllerMap.unassignController(controller);
}
