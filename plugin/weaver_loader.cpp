// CWeaver's loader thread: the selections that the audio thread asks for (MIDI program changes,
// bank and sub-bank selects, selector parameters applied there) are recorded in one atomic word
// and served here, in a store session: the selection moves by the numbers asked for in the
// store's present order, and a program change loads the preset unless its sound is the one the
// program holds. The load is the UI thread's: setParameter sends the new program to the engine,
// which the audio thread applies at its block boundaries.
#include "plugin/weaver.h"

#include <algorithm>

using namespace tw::plugin;

// --- the audio thread's side -----------------------------------------------------------------

void CWeaver::mergeRequest(std::uint32_t keep, std::uint32_t set) noexcept {
    std::uint32_t held = presetRequest_.load();
    while (!presetRequest_.compare_exchange_weak(held, (held & keep) | set)) {
    }
    requestSerial_.fetch_add(1);
    // The loader takes the whole word: it needs waking only when the word was empty.
    if (held == 0) loaderWake_.release();
}

void CWeaver::requestLevel(int level, std::int32_t index, bool load) noexcept {
    const int shift = level * kRequestLevelBits;
    const std::uint32_t levelMask = ((1u << kRequestLevelBits) - 1u) << shift;
    const auto number = static_cast<std::uint32_t>(std::clamp(index, -1, 127) + 2) << shift;
    mergeRequest(~levelMask, number | (load ? kRequestLoad : 0u));
}

void CWeaver::requestSelector(ParameterIndex selector) noexcept {
    const int level = std::clamp(selector - 696, 0, 2);
    mergeRequest(~0u, kRequestSelectorBank << level);
}

// --- the loader ----------------------------------------------------------------------------------

void CWeaver::startLoader() {
    loader_ = std::thread([this] { runLoader(); });
}

void CWeaver::stopLoader() {
    if (!loader_.joinable()) return;
    loaderStop_.store(true);
    loaderWake_.release();
    loader_.join();
}

void CWeaver::runLoader() {
    for (;;) {
        loaderWake_.acquire();
        if (loaderStop_.load()) return;
        // A request recorded while one is served waits in the word: a second change before the
        // first was served replaces it, level by level.
        for (;;) {
            const std::uint32_t serial = requestSerial_.load();
            const std::uint32_t request = presetRequest_.exchange(0);
            if (request != 0) serveRequest(request);
            servedSerial_.store(serial);
            if (request == 0) break;
        }
    }
}

bool CWeaver::waitForPresetRequests(std::chrono::milliseconds timeout) const {
    const std::uint32_t asked = requestSerial_.load();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (static_cast<std::int32_t>(servedSerial_.load() - asked) < 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CWeaver::serveRequest(std::uint32_t request) {
    if (presetManager == nullptr) return;
    PresetManager& library = *presetManager;
    bool load = false;
    {
        std::lock_guard program(programMutex_);
        auto libraryLock = library.lock();
        // The numbers asked for are positions in the store's present order.
        PresetManager::StoreSession store(library);
        std::lock_guard selectionGuard(selectionMutex_);
        resolveSelection();
        const std::uint32_t selectors = request / kRequestSelectorBank;
        if ((selectors & 7u) != 0) selectFromWords((selectors & 1u) != 0, (selectors & 2u) != 0);

        const PresetSelection& s = selection;
        auto asked = [&](int level, std::int32_t current, std::int32_t count) {
            const std::uint32_t field =
                (request >> (level * kRequestLevelBits)) & ((1u << kRequestLevelBits) - 1u);
            if (field == 0) return std::max(current, 0);
            // A number beyond the level takes its last entry; below it (bank select 0) the first.
            return std::clamp(static_cast<std::int32_t>(field) - 2, 0, std::max(count - 1, 0));
        };
        const std::int32_t bank = asked(0, s.currentBank, library.bankCountWithAll());
        const std::int32_t subBank = asked(1, s.currentSubBank, library.getSubBankCount(bank));
        const std::int32_t preset =
            asked(2, s.currentPreset, std::max(library.getPresetCount(bank, subBank), 0));
        moveSelection(bank, subBank, preset);
        storeSelectorWords();
        load = (request & kRequestLoad) != 0 && store.code() == 0 && !holdsSelectedSound();
    }
    if (load) loadSelected(false);
    for (const ParameterIndex selector : {696, 697, 698})
        notifyEditor(selector, getParameter(selector));
    if (editorObject) editorObject->presetTreeChanged();
}
