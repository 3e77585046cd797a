// CWeaver's MIDI preset selection. Bank selects, sub-bank selects and program changes are
// resolved by the audio thread, in event order, against ready images of the preset tree, and
// applied at their frames: a program change composes the preset's program from its image and
// writes it through writeProgram (the old sound fades, the new program is applied whole), so the
// events after it act on the new program. A change that finds another thread writing the
// program waits, with every change behind it, for the start of the next block. Nothing there
// reads a file, allocates, locks or waits (but an offline render that meets a fresh instance
// before its images exist, which waits for them, boundedly).
//
// The loader thread builds the images whenever the tree changes (shared by every instance of
// the process), hands them to the audio thread through the published selection, and frees the
// sets no thread reads any more. The audio thread reports every change it applied; whoever
// reads the selection folds that report in first (selection names, and the sound's names when a
// program was loaded), so the selection and the program always move together.
#include "plugin/weaver.h"

#include "plugin/bounded_text.h"

#include <algorithm>
#include <cstring>

using namespace tw::plugin;

namespace {

constexpr auto kLoaderPoll = std::chrono::milliseconds(200);
constexpr auto kStorePoll = std::chrono::milliseconds(500);
// How long an offline render waits for the store's images at its first program change:
// building them reads every patch of the library (about 2 s for 4096 presets on an idle core).
// With no preset to choose from (another process holds the store and there is no cache), it
// waits longer: that process may be reading a large store for the first time.
constexpr auto kImagesWait = std::chrono::seconds(10);
constexpr auto kNoPresetsWait = std::chrono::seconds(120);
constexpr VstInt32 kProcessLevelOffline = 4;
constexpr ParameterIndex kFirstSelector = 696;

} // namespace

// --- the audio thread ----------------------------------------------------------------------------

void CWeaver::adoptPublication() noexcept {
    // Queued and deferred changes point into the images held.
    if (selectionEventCount_ != 0 || deferredCount_ != 0) return;
    MidiSelectionState p;
    if (!published_.tryRead(p) || p.serial == midiAdopted_) return;
    seenPublication_.store(p.serial);
    // Made before this thread's newest change: the loader publishes again once it has folded it.
    if (p.basis != midi_.serial) return;
    if (p.images != midi_.images) {
        // Announced before it is checked to be still published: the loader frees no set that
        // either word names.
        imagesTaking_.store(p.images);
        MidiSelectionState again;
        if (!published_.tryRead(again) || again.serial != p.serial) {
            imagesTaking_.store(nullptr);
            return;
        }
        imagesHeld_.store(p.images);
        imagesTaking_.store(nullptr);
    }
    const std::uint32_t serial = midi_.serial;
    const std::uint32_t loads = midi_.loads;
    midi_ = p;
    midi_.serial = serial;
    midi_.loads = loads;
    midiAdopted_ = p.serial;
    adoptedPublication_.store(p.serial);
    if (midi_.images != nullptr && waitingLevels_ != std::array<std::int32_t, 3>{}) {
        // What MIDI asked for before the images existed, at the start of this block.
        const auto levels = waitingLevels_;
        const bool load = waitingLoad_;
        waitingLevels_ = {};
        waitingLoad_ = false;
        for (int level = 0; level < 3; ++level)
            if (levels[static_cast<std::size_t>(level)] != 0)
                midiSelect(level, levels[static_cast<std::size_t>(level)] - 2, load && level == 2,
                           0);
    }
}

void CWeaver::awaitImagesOffline() noexcept {
    // Images of a tree not read from the store yet (another process held it) may lack the
    // presets asked for: an offline render waits for the store's.
    const auto ready = [this] { return midi_.images != nullptr && midi_.images->fromStore(); };
    if (ready() || presetManager == nullptr || offlineWaitDone_) return;
    if (getCurrentProcessLevel() != kProcessLevelOffline) return;
    const auto start = std::chrono::steady_clock::now();
    while (!ready()) {
        const auto waited = std::chrono::steady_clock::now() - start;
        const bool none = midi_.images == nullptr || midi_.images->presetCount(0, 0) <= 0;
        if (waited >= kNoPresetsWait || (waited >= kImagesWait && !none)) break;
        adoptPublication();
        if (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    offlineWaitDone_ = true; // once: a store that stays locked does not slow every change
}

void CWeaver::midiSelect(int level, std::int32_t index, bool load, std::int32_t offset) noexcept {
    if (selectionEventCount_ == 0) {
        adoptPublication();
        awaitImagesOffline();
    }
    if (midi_.images == nullptr) {
        // No images yet: the request waits for them, level by level.
        if (presetManager == nullptr) return;
        waitingLevels_[static_cast<std::size_t>(level)] = std::clamp(index, -1, 127) + 2;
        waitingLoad_ = waitingLoad_ || load;
        return;
    }
    const PresetImages& images = *midi_.images;
    MidiSelectionState& m = midi_;
    // The level asked for takes the number (beyond the level: its last entry; below: the
    // first); the levels below keep their indexes where they exist.
    auto pick = [&](int at, std::int32_t current, std::int32_t count) {
        if (at == level) return std::clamp(index, 0, std::max(count - 1, 0));
        return wrapSelect(std::max(current, 0), count);
    };
    m.bank = pick(0, m.bank, images.bankCount());
    m.subBank = pick(1, m.subBank, images.subBankCount(m.bank));
    m.preset = pick(2, m.preset, images.presetCount(m.bank, m.subBank));
    const PresetImages::Entry* target = nullptr;
    const bool playing =
        m.bank == m.soundBank && m.subBank == m.soundSubBank && m.preset == m.soundPreset;
    if (load && !playing) {
        target = images.entry(m.bank, m.subBank, m.preset);
        if (target != nullptr && target->image == nullptr) target = nullptr; // unreadable
        if (target != nullptr) {
            m.soundBank = m.bank;
            m.soundSubBank = m.subBank;
            m.soundPreset = m.preset;
        }
    }
    queueSelectionEvent(offset, target);
}

void CWeaver::midiSelectFromWords(ParameterIndex selector) noexcept {
    if (selectionEventCount_ == 0) adoptPublication();
    if (midi_.images == nullptr) return;
    const PresetImages& images = *midi_.images;
    MidiSelectionState& m = midi_;
    std::int32_t bank = std::max(m.bank, 0);
    std::int32_t subBank = std::max(m.subBank, 0);
    const bool bankWord = selector == kFirstSelector;
    if (bankWord) bank = selectorIndex(loadWord(695), images.bankCount());
    if (bankWord || selector == kFirstSelector + 1)
        subBank = selectorIndex(loadWord(696), images.subBankCount(bank));
    const std::int32_t preset = selectorIndex(loadWord(697), images.presetCount(bank, subBank));
    m.bank = wrapSelect(bank, images.bankCount());
    m.subBank = wrapSelect(subBank, images.subBankCount(m.bank));
    m.preset = wrapSelect(preset, images.presetCount(m.bank, m.subBank));
    queueSelectionEvent(0, nullptr);
}

void CWeaver::queueSelectionEvent(std::int32_t offset, const PresetImages::Entry* load) noexcept {
    if (selectionEventCount_ < kSelectionEvents && noteCount < kNoteQueueCapacity) {
        selectionEvents_[static_cast<std::size_t>(selectionEventCount_)] = {midi_, load};
        noteQueue[static_cast<std::size_t>(noteCount++)] = {kSelectionNote, selectionEventCount_, 0,
                                                            offset};
        ++selectionEventCount_;
        return;
    }
    // The block's queue is full: the last change of the block takes this one's state (and
    // its program, when this one loads).
    if (selectionEventCount_ == 0) return;
    SelectionEvent& last = selectionEvents_[static_cast<std::size_t>(selectionEventCount_ - 1)];
    last.state = midi_;
    if (load != nullptr) last.load = load;
}

void CWeaver::applySelectionEvent(const SelectionEvent& event) noexcept {
    // In order: behind one that waits, or while another thread writes the program, it waits.
    if (deferredCount_ == 0 && tryAudioProgramWrite()) {
        if (event.load != nullptr) applyProgramImage(*event.load);
        const MidiSelectionState& s = event.state;
        const PresetImages& images = *s.images;
        if (event.load == nullptr) {
            // A selection without a load writes the selector words as the selection stands.
            storeWord(695, selectorFraction(s.bank, images.bankCount()));
            storeWord(696, selectorFraction(s.subBank, images.subBankCount(s.bank)));
            storeWord(697, selectorFraction(s.preset, images.presetCount(s.bank, s.subBank)));
        }
        MidiSelectionState report = s;
        report.serial = ++midi_.serial;
        report.basis = midiAdopted_;
        report.loads = event.load != nullptr ? ++midi_.loads : midi_.loads;
        reported_.write(report);
        selectionsApplied_.fetch_add(1);
        endAudioProgramWrite();
        for (ParameterIndex selector = kFirstSelector; selector < kFirstSelector + 3; ++selector)
            notifyEditor(selector, getParameter(selector));
        if (editorObject) editorObject->presetTreeChanged();
        return;
    }
    if (deferredCount_ < kSelectionEvents) {
        deferred_[static_cast<std::size_t>(deferredCount_++)] = event;
        return;
    }
    // Full: the last one waiting takes this one's state (and its program, when it loads).
    SelectionEvent& last = deferred_[static_cast<std::size_t>(deferredCount_ - 1)];
    last.state = event.state;
    if (event.load != nullptr) last.load = event.load;
}

void CWeaver::applyDeferred() noexcept {
    std::int32_t done = 0;
    while (done < deferredCount_) {
        const SelectionEvent event = deferred_[static_cast<std::size_t>(done)];
        const std::int32_t waiting = deferredCount_;
        deferredCount_ = 0; // applySelectionEvent applies it now, or it waits again
        applySelectionEvent(event);
        if (deferredCount_ != 0) {
            // Another thread still writes the program: the rest keeps waiting, in order.
            deferredCount_ = waiting - done;
            std::copy(deferred_.begin() + done, deferred_.begin() + waiting, deferred_.begin());
            return;
        }
        deferredCount_ = waiting;
        ++done;
    }
    deferredCount_ = 0;
}

// What a load of the entry does to the program: composed from its image, written whole.
void CWeaver::applyProgramImage(const PresetImages::Entry& entry) noexcept {
    snapshotProgram(*composed_);
    PresetImages::compose(entry, *composed_);
    writeProgram(*composed_);
}

// --- the other threads (holding the library's lock and selectionMutex_) ----------------------

void CWeaver::foldMidiSelection() {
    if (foldsHeld_) return;
    const MidiSelectionState r = reported_.read();
    if (r.serial == foldedReport_ || r.images == nullptr) return;
    foldedReport_ = r.serial;
    const PresetImages& images = *r.images;
    PresetSelection& s = selection;
    auto names = [&](std::int32_t b, std::int32_t sb, std::int32_t p, char* bank, char* subBank,
                     char* preset) {
        const PresetImages::Bank* x = images.bank(b);
        const PresetImages::SubBank* y = images.subBank(b, sb);
        const PresetImages::Entry* z = images.entry(b, sb, p);
        copyBounded(bank, PresetSelection::kNameSize, x != nullptr ? x->name.c_str() : "");
        copyBounded(subBank, PresetSelection::kNameSize, y != nullptr ? y->name.c_str() : "");
        copyBounded(preset, PresetSelection::kNameSize, z != nullptr ? z->name.c_str() : "");
    };
    names(r.bank, r.subBank, r.preset, s.savedBankName, s.savedSubBankName, s.savedPresetName);
    if (r.loads != foldedLoads_) {
        // A program was loaded: its names are the sound's and the program path's.
        foldedLoads_ = r.loads;
        names(r.soundBank, r.soundSubBank, r.soundPreset, s.soundBankName, s.soundSubBankName,
              s.soundPresetName);
        copyBounded(s.currentBankName, PresetSelection::kNameSize, s.soundBankName);
        copyBounded(s.currentSubBankName, PresetSelection::kNameSize, s.soundSubBankName);
        copyBounded(s.currentPresetName, PresetSelection::kNameSize, s.soundPresetName);
    }
    s.generation = -1;
    resolveSelection();
}

void CWeaver::publishSelection() {
    MidiSelectionState p;
    p.images = images_.get();
    if (p.images != nullptr) {
        const PresetImages& images = *p.images;
        const PresetSelection& s = selection;
        // By the names, trying the index the selection has first (names may repeat).
        auto find = [](std::int32_t hint, std::int32_t count, const char* name, auto nameAt) {
            if (hint >= 0 && hint < count && nameAt(hint) == name) return hint;
            for (std::int32_t n = 0; n < count; ++n)
                if (nameAt(n) == name) return n;
            return -1;
        };
        auto locate = [&](std::int32_t hb, std::int32_t hs, std::int32_t hp, const char* bank,
                          const char* subBank, const char* preset, std::int32_t& b,
                          std::int32_t& sb, std::int32_t& pr) {
            b = find(hb, images.bankCount(), bank,
                     [&](std::int32_t i) { return images.bank(i)->name; });
            sb = b < 0 ? -1 : find(hs, images.subBankCount(b), subBank, [&](std::int32_t j) {
                return images.subBank(b, j)->name;
            });
            pr = sb < 0 ? -1 : find(hp, images.presetCount(b, sb), preset, [&](std::int32_t k) {
                return images.entry(b, sb, k)->name;
            });
        };
        locate(s.currentBank, s.currentSubBank, s.currentPreset, s.savedBankName,
               s.savedSubBankName, s.savedPresetName, p.bank, p.subBank, p.preset);
        if (s.soundBankName[0] != '\0' || s.soundPresetName[0] != '\0')
            locate(s.currentBank, s.currentSubBank, s.currentPreset, s.soundBankName,
                   s.soundSubBankName, s.soundPresetName, p.soundBank, p.soundSubBank,
                   p.soundPreset);
        if (p.soundPreset < 0) p.soundBank = p.soundSubBank = p.soundPreset = -1;
    }
    p.serial = ++publishSerial_;
    p.basis = foldedReport_;
    published_.write(p);
}

bool CWeaver::waitForPresetImages(std::chrono::milliseconds timeout) {
    if (presetManager == nullptr) return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            auto libraryLock = presetManager->lock();
            std::lock_guard guard(selectionMutex_);
            // A store that another process keeps locked: the tree as last read is all there is.
            if (images_ != nullptr && images_->current(*presetManager) &&
                (images_->fromStore() || presetManager->storeBusy()))
                return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        loaderWake_.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::size_t CWeaver::presetImagesBytes() {
    std::lock_guard guard(selectionMutex_);
    return images_ != nullptr ? images_->memoryBytes() : 0;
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
    auto nextPoll = std::chrono::steady_clock::now();
    for (;;) {
        // Another process's change of the store reaches the tree, then the images. The
        // instances of a process share the library: one poll in the period serves them all.
        if (presetManager != nullptr && std::chrono::steady_clock::now() >= nextPoll) {
            if (!presetManager->polledWithin(kStorePoll)) presetManager->pollForChanges();
            nextPoll = std::chrono::steady_clock::now() + kStorePoll;
        }
        refreshImages();
        releaseUnusedImages();
        // Programs that MIDI loaded: the host shows the new parameter values.
        const std::uint32_t loads = reported_.read().loads;
        if (loads != loadsTold_) {
            loadsTold_ = loads;
            updateDisplay();
        }
        (void)loaderWake_.try_acquire_for(kLoaderPoll);
        if (loaderStop_.load()) return;
    }
}

void CWeaver::refreshImages() {
    if (presetManager == nullptr) return;
    std::shared_ptr<const PresetImages> fresh;
    {
        auto libraryLock = presetManager->lock();
        std::lock_guard guard(selectionMutex_);
        if (images_ != nullptr && images_->current(*presetManager)) {
            // The audio thread passed over a publication made before its newest change.
            if (seenPublication_.load() == publishSerial_ &&
                adoptedPublication_.load() != publishSerial_) {
                foldMidiSelection();
                publishSelection();
            }
            return;
        }
    }
    auto libraryLock = presetManager->lock();
    fresh = PresetImages::shared(*presetManager);
    if (fresh == nullptr) return;
    std::lock_guard guard(selectionMutex_);
    foldMidiSelection();
    if (fresh == images_) return;
    imagesKept_.push_back(fresh);
    images_ = std::move(fresh);
    publishSelection();
}

void CWeaver::releaseUnusedImages() {
    if (presetManager == nullptr) return;
    auto libraryLock = presetManager->lock();
    std::lock_guard guard(selectionMutex_);
    // In this order: a set the audio thread is taking is announced before it is held.
    const PresetImages* taking = imagesTaking_.load();
    const PresetImages* held = imagesHeld_.load();
    // Reports made with an older set are folded before it may go.
    foldMidiSelection();
    std::erase_if(imagesKept_, [&](const std::shared_ptr<const PresetImages>& set) {
        return set != images_ && set.get() != taking && set.get() != held;
    });
}
