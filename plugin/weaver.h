// CWeaver: the plug-in object a host creates through the library's entry points, one per
// instance. It answers the host's calls, owns the SynthEngine, the program record, the editor
// object and the MIDI controller map, joins the process-wide preset library as a listener, and
// offers the editor its VstInstInterface.
//
// Threads (see each function): the host's UI thread for construction, destruction, chunks,
// programs, patch files and the learn operations; any thread for setParameter /
// setParameterAutomated / getParameter; the audio thread for processing. The engine is changed
// only through its lock-free hand-off (SynthEngine::message / connect / disconnect / reset).
// The voice and global handlers fill a fresh EngineMessage per call; the module handlers keep
// one message for the audio thread and one, behind a mutex, for every other thread. Whole-
// program operations (chunks, patch files, setProgram) are serialised among themselves by
// programMutex_. Parameter words are read and written as relaxed atomics.
//
// The preset selection (PresetSelection) is guarded by selectionMutex_. Locks are taken in this
// order: programMutex_, the library's lock, selectionMutex_; innermost, with nothing taken
// after them, the preset images' cache lock and uiMessageMutex_. No thread holds two instances'
// selectionMutex_: the tree's listeners take none. The program's writer (ProgramWrite) is taken
// only holding programMutex_, so that only the audio thread contends for it, and that thread
// takes no lock: it only tries for the writer.
// MIDI bank selects and program changes are applied by the audio thread itself, at their frames,
// from ready images of the preset tree (preset_images.h) that the instance's loader thread
// (started by the constructor, joined by the destructor) builds whenever the tree changes. The
// selection travels between the threads in two lock-free slots: the audio thread reports what it
// selected and loaded, and every reader of the selection folds that report in first; the other
// threads publish the selection by its names for the audio thread to take (weaver_loader.cpp).
#pragma once

#include "engine/engine_message.h"
#include "engine/synth_engine.h"
#include "platform/vst/audioeffectx.h"
#include "plugin/apply/parameter_application.h"
#include "plugin/cable_ports.h"
#include "plugin/default_program.h"
#include "plugin/editor_link.h"
#include "plugin/midi_control_map.h"
#include "plugin/parameter_catalogue.h"
#include "plugin/plugin_identity.h"
#include "plugin/preset_images.h"
#include "plugin/preset_selection.h"
#include "plugin/program_record.h"
#include "plugin/seq_slot.h"
#include "plugin/vst_inst_interface.h"
#include "presets/preset_manager.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

class CCPFileIO;
class PresetLibrarySettings;

namespace tw::plugin {

// A second receiver of what the plug-in sends to the engine and to the editor, for tests and
// diagnostics. Called on the sender's thread; must not block.
class WeaverTap {
public:
    virtual void engineMessage(const engine::EngineMessage& message, int code) noexcept = 0;
    virtual void editorNotice(std::int32_t index, float value) noexcept = 0;

protected:
    ~WeaverTap() = default;
};

// The process-wide construction-failure mark: set by the first failed construction, never
// cleared. Thread: any.
bool constructionFailed() noexcept;

} // namespace tw::plugin

class CWeaver : public AudioEffectX,
                public PresetTreeListener,
                public VstInstInterface,
                private tw::plugin::ParameterSetter,
                private tw::plugin::ApplyTarget {
public:
    static constexpr VstInt32 kPrograms = 1;
    static constexpr VstInt32 kHostParameters = 344;
    static constexpr int kOutputChannels = 2;
    static constexpr std::int32_t kResetFilterBank = 814;
    static constexpr std::int32_t kLearnNoticeBase = 100000;
    // The engine code that sets the formant vowel, and its word.
    static constexpr int kFormantVowelCode = 137;
    static constexpr int kFormantVowelWord = 42;

    // Builds the instance with the editor object that makeEditor makes (HeadlessEditor when
    // null); a failure sets the process-wide mark (see createWeaver). Thread: UI.
    CWeaver(audioMasterCallback audioMaster, const tw::plugin::PluginIdentity& identity,
            tw::plugin::EditorFactory makeEditor = nullptr);
    // Closes the editor, saves a changed controller map, leaves the preset library, frees the
    // program record and the engine. Thread: UI.
    ~CWeaver() override;

    // --- host operations (AudioEffectX) ----------------------------------------------------------
    void resume() override;
    // NaN is ignored; rates below 1 Hz become 1 Hz for the engine. Thread: UI.
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 size) override;
    // Thread: audio.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) noexcept override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) noexcept override;
    // Queues the block's notes with their frame offsets and acts on controllers, bends,
    // aftertouch, program and bank changes and transport messages. Always 1. Thread: audio.
    VstInt32 processEvents(VstEvents* events) noexcept override;
    // Store, apply, tell the editor. NaN and infinities are refused (the parameter keeps its
    // value). Thread: any.
    void setParameter(VstInt32 index, float value) override;
    // The stored value of 0..798, else 0. Thread: any.
    float getParameter(VstInt32 index) override;
    // setParameter; the host hears of 0..343 only. Thread: any.
    void setParameterAutomated(VstInt32 index, float value) override;
    // Program 0 re-applies all 799 parameters in index order; others change nothing. Thread: UI.
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    // A snapshot of the record, 3388 bytes, valid until the next chunk call. Thread: UI.
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    // 0 taken, 1 refused (fewer than 4 bytes, or a version word other than 2.0 in either byte
    // order). Thread: UI.
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    float getVu() override { return 0.5f; }
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    bool getHostVendorString(char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return tw::plugin::kVendorVersion; }
    VstInt32 canDo(char* text) override;
    bool sizeWindow(VstInt32 width, VstInt32 height) override;

    // --- own virtual operations: host checks (UI thread) ---------------------------------------
    virtual bool isHostFxpansion();
    virtual bool isHostProTools();
    virtual bool isHostDigitalPerformer();
    virtual bool isHostImageLine();
    virtual bool isHostLogic();
    virtual bool isHostVelmoraAudioUnit();
    virtual bool setEditorPosition(std::int32_t x, std::int32_t y);

    // --- PresetTreeListener (the thread that edits the tree) -----------------------------------
    void banksChanged() override { presetTreeChanged(); }
    void subBanksChanged() override { presetTreeChanged(); }
    void presetsChanged() override { presetTreeChanged(); }

    // --- VstInstInterface ------------------------------------------------------------------------
    void reserved1(std::int32_t a, std::int32_t b) override { (void)a, (void)b; }
    std::int32_t reserved2(std::int32_t a) override {
        (void)a;
        return 0;
    }
    // A note from the editor's keyboard: velocity > 0 starts it, 0 releases it (-1: every key).
    // Thread: UI.
    void playNote(std::int32_t note, std::int32_t velocity, std::int32_t channel) override;
    const char* getParameterValueText(std::int32_t guiIndex) override;
    const char* getParameterLongName(std::int32_t guiIndex) override;
    void assignController(std::int32_t parameter, std::int32_t controller) override;
    std::int32_t getController(std::int32_t parameter) override;
    std::int32_t queueLearn(std::int32_t parameter) override;
    void cancelLearn() override;
    void clearControllers() override;
    void unassignController(std::int32_t controller) override;
    bool isLearnable(std::int32_t parameter) override;
    PresetLibrarySettings* getSettings() override { return settings; }

    // --- further operations -----------------------------------------------------------------
    // Idle hook of the editor: nothing to do. Thread: UI.
    void editorIdle() {}
    void getEditorPosition(std::int32_t& x, std::int32_t& y) const {
        x = editorX;
        y = editorY;
    }
    // Fixed filter bank to neutral through setParameter (command 814). Thread: any.
    void resetFilterBank();
    // Writes the default program into the record (rack slots emptied through setParameter).
    // Thread: UI.
    void initDefaultProgram();
    // The current selection's patch file: 0 read (or kept), 1 when it cannot be opened or the
    // selected entry is gone (then program, engine and editor are as they were). Thread: any
    // but audio.
    int loadPatch();
    // Writes the current program into the current selection's patch file, creating missing
    // entries: 0 written, 1 when it cannot be opened, written or completed. Thread: UI.
    int savePatch();
    // The controller map file: 0, or 1 when it cannot be opened (read) or written (save).
    int loadMidiControlMap();
    int saveMidiControlMap();
    // Cable ports. Thread: any.
    void setInputSource(float value, tw::plugin::InputPortId input) noexcept;
    tw::plugin::OutputPortId getInputSource(tw::plugin::InputPortId input) const noexcept;
    static tw::plugin::InputPortId inputPortOfParameter(tw::plugin::ParameterIndex index) noexcept;
    // One control change (value 0..127): bank selects, sustain, learning, ramps. Thread: audio.
    void handleController(std::int32_t controller, std::int32_t value) noexcept;
    // One step of every live controller ramp. Thread: audio.
    void stepControllerRamps() noexcept;
    // Lamp queries of the editor; each take* clears what it reports. Thread: any.
    std::int32_t takeMidiActivity() noexcept { return midiActivity.exchange(0); }
    std::int32_t takeLeftInputActivity() noexcept { return engine.takeLeftInputSignal(); }
    std::int32_t takeRightInputActivity() noexcept { return engine.takeRightInputSignal(); }
    std::int32_t takeLfoCycleFlag(std::int32_t lfo) noexcept {
        return engine.takeLfoCycle(lfo == 0 ? 0 : 1);
    }
    std::int32_t takeSecondLfoCycleFlag() noexcept { return engine.takeLfoCycle(1); }
    std::int32_t getFollowerGate(std::int32_t follower) const noexcept {
        return engine.getFollowerGate(follower);
    }
    std::int32_t getSequencerStep() const noexcept { return engine.getSequencerStep(); }
    double getHostTempo() const noexcept { return hostTempo.load(std::memory_order_relaxed); }
    bool isTransportRunning() const noexcept { return transportRunning != 0; }
    // Waits until the instance holds images of the preset tree as it stands (a MIDI program
    // change applies at its frame from them), read from the store unless another process keeps
    // the store locked; false when the time ran out first. resume() waits so. Thread: any but
    // audio.
    bool waitForPresetImages(std::chrono::milliseconds timeout);
    // Bytes of the images the instance holds (shared with the other instances). Thread: UI.
    std::size_t presetImagesBytes();
    // MIDI receive channel (0 all, 1..16), stored without clamping. Thread: UI.
    void setMidiChannel(std::int32_t channel);
    std::int32_t getMidiChannel() const noexcept {
        return midiChannel.load(std::memory_order_relaxed);
    }
    // Preset selection (UI thread; presetTreeChanged: the thread that changed the tree).
    void findBank(const char* name);
    void findSubBank(const char* name);
    void findPreset(const char* name);
    void writePresetPath();
    void readPresetPath();
    void presetTreeChanged();
    void setKeepParameters(bool keep);
    // The selected indexes, found again by the selection's names when the tree changed; -1 for
    // a level whose entry is gone (and the levels below it).
    std::int32_t getCurrentBank();
    std::int32_t getCurrentSubBank();
    std::int32_t getCurrentPreset();
    // The selection's name of level 0 (bank), 1 (sub-bank) or 2 (preset), also when it is gone.
    std::string getSelectedName(int level);
    // Saved: the program holds the selected preset's sound (as loaded or saved, perhaps edited
    // since); SoundDiffers: the selection moved without loading, or a restored program came from
    // another entry; Gone: the selected entry left the tree.
    enum class SelectionState { Saved, SoundDiffers, Gone };
    SelectionState getSelectionState();
    std::int32_t getBankCount();
    // The library's count of tree changes: an index read from the tree before it moved on may
    // name another entry now. Thread: any.
    long long getTreeChanges() const;
    std::int32_t getSubBankCount(std::int32_t bank);
    std::int32_t getPresetCount(std::int32_t bank, std::int32_t subBank);
    std::string getBankName(std::int32_t bank);
    std::string getSubBankName(std::int32_t bank, std::int32_t subBank);
    std::string getPresetName(std::int32_t bank, std::int32_t subBank, std::int32_t preset);
    bool isUserBank(std::int32_t bank);
    bool bankNameExists(const char* name);
    bool subBankNameExists(const char* name, std::int32_t bank);
    bool presetNameExists(const char* name, std::int32_t bank, std::int32_t subBank);
    // Select with wrapping, then load. Thread: UI.
    void selectBank(std::int32_t bank);
    void selectSubBank(std::int32_t subBank);
    void selectPreset(std::int32_t preset);
    void selectPresetPath(std::int32_t bank, std::int32_t subBank, std::int32_t preset);
    // Rename, then save the current program into the selected preset. 0 done, -1 refused
    // (missing entry or name too long), kEntryGone when the entry is the selection and it is
    // gone, or another process removed or renamed it. Thread: UI.
    int renameBank(const char* name, std::int32_t bank);
    int renameSubBank(const char* name, std::int32_t bank, std::int32_t subBank);
    int renamePreset(const char* name, std::int32_t bank, std::int32_t subBank,
                     std::int32_t preset);
    // Save the current program into a new entry, selected afterwards. 0, or 1 when the new
    // entry could not be made or written (nothing is written when it could not be made).
    // Thread: UI.
    int saveAsNewBank();
    int saveAsNewSubBank();
    int saveAsNewPreset();
    // Delete; the selection moves to entry 0 of the parent (and loads) only when the deleted
    // entry was the selected one. 0 done, -1 refused: the last sub-bank or preset of its
    // parent, a bank while fewer than two user banks exist, a missing entry, an entry the
    // library refuses (another process removed or renamed it) or could not delete; kEntryGone
    // for the selected entry when it is gone. Thread: UI.
    int deleteBank(std::int32_t bank);
    int deleteSubBank(std::int32_t bank, std::int32_t subBank);
    int deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset);
    // Bank files. An export writes the selected bank, sub-bank or preset into the open file and
    // closes it (the file replaces its target only when complete): 1 when no file is given or
    // the export failed, else 0. An import adds the file's bank under a unique name: 0, or -1
    // when it failed (the library is unchanged). Failures are shown. Thread: UI.
    int exportBank(CCPFileIO* file);
    int exportSubBank(CCPFileIO* file);
    int exportPreset(CCPFileIO* file);
    int importBank(CCPFileIO* file);
    // The selection itself, for tests: read it while no other thread changes it.
    tw::plugin::PresetSelection& presetSelection() { return selection; }

    // Reverses the four bytes of a word.
    static void swapBytes(std::uint32_t& word) noexcept;

    // Read-outs for tests and diagnostics. Thread: any.
    tw::plugin::EditorLink* editorLink() const { return editorObject; }
    const tw::plugin::MidiControlMap& controlMap() const { return controllerMap; }
    engine::SynthEngine& synthEngine() { return engine; }
    float getEngineSampleRate() const noexcept {
        return engineSampleRate.load(std::memory_order_relaxed);
    }
    bool isReady() const noexcept { return ready != 0; }
    void setTap(tw::plugin::WeaverTap* tap) noexcept { tap_.store(tap); }

private:
    class EngineSwitchboard final : public tw::plugin::CableSwitchboard {
    public:
        explicit EngineSwitchboard(engine::SynthEngine& e) : engine_(e) {}
        tw::plugin::OutputPortId sourceOf(tw::plugin::InputPortId input) const noexcept override {
            return engine_.sourceOf(input);
        }
        void connect(tw::plugin::OutputPortId output,
                     tw::plugin::InputPortId input) noexcept override {
            engine_.connect(output, input);
        }
        void disconnect(tw::plugin::InputPortId input) noexcept override {
            engine_.disconnect(input);
        }

    private:
        engine::SynthEngine& engine_;
    };

    using Handler = void (CWeaver::*)(tw::plugin::ParameterIndex);
    static const Handler* handlerTable() noexcept;

    void constructAfterJoining(bool& failed);
    void initRuntimeState();
    // The effect build's start: when the start-up program sends nothing to the outputs, cables
    // the stereo input through the two amplifiers at 0 dB. Thread: the constructor's.
    void passInputThrough();
    bool joinPresetLibrary();
    void leavePresetLibrary();
    // ApplyTarget: what the module handlers need of the plug-in object.
    void send(const engine::EngineMessage& message, int code) noexcept override;
    void notifyEditor(std::int32_t index, float value) noexcept override;
    bool vowelBand(int band, float& frequency, float& gain, float& resonance) noexcept override;
    float stored(tw::plugin::ParameterIndex index) const noexcept;
    // The value a voice or global setting is applied at (unitSetting of the stored one).
    float setting(tw::plugin::ParameterIndex index) const noexcept;
    void store(tw::plugin::ParameterIndex index, float value) noexcept;
    void storeWord(std::size_t word, float value) noexcept;
    // Only the bytes of mask take value's.
    void storeWordBytes(std::size_t word, std::uint32_t mask, float value) noexcept;
    // The path field, word by word as the other words (at most 63 characters and a
    // terminator written; read up to the terminator or the field's end).
    void storePresetPath(std::string_view path) noexcept;
    std::string loadPresetPath() const;
    float loadWord(std::size_t word) const noexcept;
    // The whole record, word by word as relaxed atomics (parameter writers may run meanwhile).
    void snapshotProgram(tw::plugin::ProgramRecord& out) const noexcept;
    void storeProgram(const tw::plugin::ProgramRecord& in) noexcept;
    void silenceEngine() noexcept;
    bool onAudioThread() const noexcept {
        return audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // The processing calls' shared steps; accumulate: add into the outputs.
    void processBlock(float** inputs, float** outputs, VstInt32 sampleFrames,
                      bool accumulate) noexcept;
    void followHostTime() noexcept;
    void startTransport() noexcept;
    void stopTransport() noexcept;
    void queueNote(std::int32_t note, std::int32_t velocity, std::int32_t channel,
                   std::int32_t offset) noexcept;
    void deliverNotesDue(std::int32_t frame) noexcept;

    // --- the selection (holding the library's lock and selectionMutex_) ---
    // Takes the library's lock and selectionMutex_, and finds the selection again when the tree
    // changed.
    class SelectionLock {
    public:
        explicit SelectionLock(CWeaver& weaver);

    private:
        std::unique_lock<std::recursive_mutex> library_;
        std::lock_guard<std::recursive_mutex> selection_;
    };
    // The same after programMutex_: for the operations that load or save.
    class EditLock {
    public:
        explicit EditLock(CWeaver& weaver) : program_(weaver.programMutex_), selection_(weaver) {}

    private:
        std::lock_guard<std::recursive_mutex> program_;
        SelectionLock selection_;
    };
    // The indexes found again by the names when the tree changed since they were taken.
    void resolveSelection();
    // Selects (bank, subBank, preset), each wrapped into its level, by the names there.
    void moveSelection(std::int32_t bank, std::int32_t subBank, std::int32_t preset);
    // The selection's indexes into the three selector words.
    void storeSelectorWords();
    // Selects by the selector words as a selector's application does: the bank's word (when
    // bankWord), the sub-bank's (when bankWord or subBankWord) and the preset's.
    void selectFromWords(bool bankWord, bool subBankWord);
    // A restored program's selection: by its path's names, else by its selector words.
    void restoreSelection();
    // Whether the program's path is the selection's names joined.
    bool pathNamesSelection() const;
    // Whether (bank, subBank, preset) down to depth (1 bank .. 3 preset) is the selection at a
    // level that is gone.
    bool isGoneSelection(int depth, std::int32_t bank, std::int32_t subBank,
                         std::int32_t preset) const;
    // The names of the selection become those of the program's sound (loaded or saved).
    void rememberSound();
    bool holdsSelectedSound() const;
    // loadPatch's work; keep: keep the program (the editor's save into another entry).
    int loadSelected(bool keep);

    // --- MIDI preset selection (weaver_loader.cpp) ---
    // What one side knows of the selection, in the indexes of one set of preset images: the
    // selected entry and the entry whose sound the program holds (-1: a level gone, or no entry
    // known). serial counts the writer's records; basis is the other side's serial it was made
    // from; loads counts the programs the audio thread applied.
    struct MidiSelectionState {
        const tw::plugin::PresetImages* images = nullptr;
        std::int32_t bank = -1;
        std::int32_t subBank = -1;
        std::int32_t preset = -1;
        std::int32_t soundBank = -1;
        std::int32_t soundSubBank = -1;
        std::int32_t soundPreset = -1;
        std::uint32_t serial = 0;
        std::uint32_t basis = 0;
        std::uint32_t loads = 0;
    };
    // A selection change of the coming block, applied at its frame: the state after it and the
    // program it loads (null: none).
    struct SelectionEvent {
        MidiSelectionState state;
        const tw::plugin::PresetImages::Entry* load;
    };
    // Thread: audio. A bank select (level 0), sub-bank select (1) or program change (2) to the
    // index MIDI gives (-1 .. 127), due at frame offset of the coming block.
    void midiSelect(int level, std::int32_t index, bool load, std::int32_t offset) noexcept;
    // A selector word applied on the audio thread: the selection by the words, as
    // selectFromWords does. Thread: audio.
    void midiSelectFromWords(tw::plugin::ParameterIndex selector) noexcept;
    void queueSelectionEvent(std::int32_t offset,
                             const tw::plugin::PresetImages::Entry* load) noexcept;
    void applySelectionEvent(const SelectionEvent& event) noexcept;
    void applyProgramImage(const tw::plugin::PresetImages::Entry& entry) noexcept;
    // Takes the newest selection the other threads published, when it was made from this
    // thread's newest report and no selection change waits in the queue. Thread: audio.
    void adoptPublication() noexcept;
    // An offline render waits (boundedly) for the images a program change needs. Thread: audio.
    void awaitImagesOffline() noexcept;
    // Off the audio thread, holding selectionMutex_: the audio thread's newest report into the
    // selection; the selection, by its names, to the audio thread.
    void foldMidiSelection();
    void publishSelection();
    // The selection changes that waited for the program's writer, applied while it is free.
    // Thread: audio.
    void applyDeferred() noexcept;
    // The loader: builds the images when the tree changed, publishes them, frees the ones no
    // thread uses, tells the host of programs MIDI loaded.
    void runLoader();
    void refreshImages();
    void releaseUnusedImages();
    void startLoader();
    void stopLoader();
    // Re-applies all 799 parameters in index order (selectors set nothing). Thread: any.
    void reapplyProgram();
    // The one step by which a whole program reaches the record and the engine: the old sound
    // silenced, the words that differ stored (the editor is told of their parameters), the
    // cables that changed connected, every setting applied in index order, each module once. The
    // engine ends as a re-application of all 799 parameters leaves it. Thread: the program's
    // writer (see ProgramWrite); nothing allocates, locks or waits.
    void writeProgram(const tw::plugin::ProgramRecord& program) noexcept;
    // The program's writer. Whole programs are written by one thread at a time: the audio
    // thread while it applies a selection change, or another thread holding a ProgramWrite.
    // The audio thread never waits for it: a selection change that finds another thread
    // writing waits in deferred_ for the next block (and every later one behind it). Taken
    // holding programMutex_ (see the lock order above); re-entrant.
    class ProgramWrite {
    public:
        explicit ProgramWrite(CWeaver& weaver);
        ~ProgramWrite();
        ProgramWrite(const ProgramWrite&) = delete;
        ProgramWrite& operator=(const ProgramWrite&) = delete;

    private:
        CWeaver& weaver_;
    };
    static constexpr int kWriterFree = 0;
    static constexpr int kWriterOther = 1;
    static constexpr int kWriterAudio = 2;
    bool tryAudioProgramWrite() noexcept;
    void endAudioProgramWrite() noexcept;
    bool hostVendorIs(const char* vendor);
    std::unique_ptr<CCPFileIO> openMidiControlMapForRead();
    std::unique_ptr<CCPFileIO> openMidiControlMapForWrite();

    // Parameter handlers (table-driven by index).
    void applyNothing(tw::plugin::ParameterIndex) {}
    void applyModuleSetting(tw::plugin::ParameterIndex index);
    void applyCable(tw::plugin::ParameterIndex index);
    void applySelector(tw::plugin::ParameterIndex index);
    void applyVoiceCount(tw::plugin::ParameterIndex index);
    void applyVoiceMode(tw::plugin::ParameterIndex index);
    void applyDetune(tw::plugin::ParameterIndex index);
    void applyGlide(tw::plugin::ParameterIndex index);
    void applyBendRange(tw::plugin::ParameterIndex index);
    void applyPitchBend(tw::plugin::ParameterIndex index);
    void applyWheel(tw::plugin::ParameterIndex index);
    void applyPads(tw::plugin::ParameterIndex index);
    void applyReferenceTone(tw::plugin::ParameterIndex index);
    void applyMasterTuneVolume(tw::plugin::ParameterIndex index);
    void sendSpread(bool monoMode);

    // Members, in the order of the plug-in's data model where they have one.
    std::int32_t outputChannelCount = kOutputChannels;
    std::unique_ptr<tw::plugin::ProgramRecord> programs;
    tw::plugin::ProgramRecord chunkSnapshot{};
    std::atomic<float> engineSampleRate{44100.0f};
    std::int32_t ready = 0;
    // Written by the processing calls, read by the module handlers on any thread.
    std::atomic<double> hostTempo{120.0};
    std::int32_t lastBeat = -1;
    std::int32_t transportRunning = 0;
    std::atomic<std::int32_t> midiActivity{0};
    // The module handlers' messages: each keeps the words its codes do not write, so calls
    // that overlap must not share one. The audio thread (the thread of the processing calls)
    // has its own; every other thread takes uiMessageMutex_ for the other.
    engine::EngineMessage audioMessage_{};
    engine::EngineMessage uiMessage_{};
    std::mutex uiMessageMutex_;
    std::atomic<std::thread::id> audioThread_{};
    tw::plugin::SequencerButtonMemory sequencerButtonState{};
    // The editor object. One that registered as the SDK's editor is deleted by the base, after
    // every member; any other lives in ownedEditor until the engine is gone (declared before it).
    tw::plugin::EditorLink* editorObject = nullptr;
    std::unique_ptr<tw::plugin::EditorLink> ownedEditor;
    tw::plugin::EditorFactory makeEditor_ = nullptr;
    engine::SynthEngine engine;
    EngineSwitchboard switchboard{engine};
    tw::plugin::PresetSelection selection{};
    std::recursive_mutex selectionMutex_;
    tw::plugin::ParameterTextBuffer textBuffer;
    tw::plugin::MidiControlMap controllerMap;
    std::atomic<std::int32_t> sampleRateChanging{0};
    std::atomic<std::int32_t> processingMark{0};
    std::atomic<std::int32_t> midiChannel{-1};
    // The coming block's notes (note -1: all notes off; velocity 0: note off). A note-on is
    // refused once kNoteOnLimit entries wait; releases are kept up to the capacity, and beyond it
    // the last entry becomes an all-notes-off, so that no key is left sounding.
    struct QueuedNote {
        std::int32_t note;
        std::int32_t velocity;
        std::int32_t channel;
        std::int32_t offset;
    };
    // A selection change waits in the queue as note kSelectionNote, velocity its event's index.
    static constexpr std::int32_t kSelectionNote = -2;
    static constexpr std::int32_t kNoteQueueCapacity = 1024;
    static constexpr std::int32_t kNoteOnLimit = 127;
    std::array<QueuedNote, kNoteQueueCapacity> noteQueue{};
    std::int32_t noteCount = 0;
    std::int32_t noteReadIndex = 0;
    static constexpr std::int32_t kScratchFrames = 256;
    // The audio input reaches the engine in parts of at most this many frames, each fed just
    // before the frames it covers are rendered: the engine's input FIFO then never holds more
    // than one part and two blocks, whatever the host's block length.
    static constexpr std::int32_t kInputPartFrames = engine::SynthEngine::kInputFifoCapacity / 2;
    std::array<float, kScratchFrames> scratchLeft{};
    std::array<float, kScratchFrames> scratchRight{};
    // Smoothed controller values; controller -1 marks a finished entry.
    struct ControllerRamp {
        float target;
        float current;
        std::int32_t controller;
    };
    static constexpr std::int32_t kRampLimit = 127;
    std::array<ControllerRamp, 128> ramps{};
    std::int32_t rampCount = 0;
    float rampFastCoefficient = 0.0224206f;
    float rampSlowCoefficient = 0.0037722f;
    // The formant vowel last sent to the engine, and whether that message loaded a vowel (the
    // engine loads one only when the setting changes; it starts at 0).
    std::atomic<float> formantVowelSent{0.0f};
    std::atomic<bool> formantVowelLoaded{false};
    std::int32_t editorX = 0;
    std::int32_t editorY = 0;
    PresetLibrarySettings* settings = nullptr;
    std::unique_ptr<PresetLibrarySettings> ownSettings;
    PresetManager* presetManager = nullptr;
    const tw::plugin::PluginIdentity identity;
    std::recursive_mutex programMutex_;
    std::atomic<tw::plugin::WeaverTap*> tap_{nullptr};
    // MIDI selection. The audio thread's own state, its queue of selection changes, its
    // requests while no images exist yet (per level: index + 2, 0 not asked; and a load).
    MidiSelectionState midi_{};
    static constexpr std::int32_t kSelectionEvents = 64;
    std::array<SelectionEvent, kSelectionEvents> selectionEvents_{};
    std::int32_t selectionEventCount_ = 0;
    std::array<std::int32_t, 3> waitingLevels_{};
    bool waitingLoad_ = false;
    bool offlineWaitDone_ = false;
    std::uint32_t midiAdopted_ = 0;
    // The frame of the MIDI event processEvents is handling (bank selects take effect there).
    std::int32_t eventFrame_ = 0;
    // Between the threads: the selection published to the audio thread (written holding
    // selectionMutex_) and the audio thread's report; which publication it saw and took; the
    // images it holds and the ones it is taking; odd while it applies a selection change.
    tw::plugin::SeqSlot<MidiSelectionState> published_;
    tw::plugin::SeqSlot<MidiSelectionState> reported_;
    std::atomic<std::uint32_t> seenPublication_{0};
    std::atomic<std::uint32_t> adoptedPublication_{0};
    std::atomic<const tw::plugin::PresetImages*> imagesHeld_{nullptr};
    std::atomic<const tw::plugin::PresetImages*> imagesTaking_{nullptr};
    // The count of selection changes applied (read holding the program's writer).
    std::atomic<std::uint32_t> selectionsApplied_{0};
    // The program's writer (ProgramWrite), its depth on the thread holding it (guarded by
    // programMutex_), the selection changes waiting for it on the audio thread and the
    // program that thread composes a load in.
    std::atomic<int> programWriter_{kWriterFree};
    int programWriteDepth_ = 0;
    // Whether the engine's cables are the record's (a whole program has been applied since the
    // instance started); written by the program's writer.
    bool cablesApplied_ = false;
    std::array<SelectionEvent, kSelectionEvents> deferred_{};
    std::int32_t deferredCount_ = 0;
    std::unique_ptr<tw::plugin::ProgramRecord> composed_ =
        std::make_unique<tw::plugin::ProgramRecord>();
    // Holding selectionMutex_: the newest images, every set a thread may still read, the
    // serial of the last publication, the last report and load folded.
    std::shared_ptr<const tw::plugin::PresetImages> images_;
    std::vector<std::shared_ptr<const tw::plugin::PresetImages>> imagesKept_;
    std::uint32_t publishSerial_ = 0;
    std::uint32_t foldedReport_ = 0;
    std::uint32_t foldedLoads_ = 0;
    // Set by the tree's listeners: the selection is found again by its names when next read.
    std::atomic<bool> selectionStale_{false};
    // Set while savePatch writes the program it snapshot with the selection then folded.
    bool foldsHeld_ = false;
    // The loader's wake-up (the tree changed, or the instance closes) and what it last told.
    std::counting_semaphore<> loaderWake_{0};
    std::atomic<bool> loaderStop_{false};
    std::uint32_t loadsTold_ = 0;
    std::thread loader_;
};

namespace tw::plugin {

// The factory behind the entry points: null when the host answers version 0, when
// construction fails now or failed earlier in the process. Thread: UI.
AudioEffect* createWeaver(audioMasterCallback audioMaster, const PluginIdentity& identity,
                          EditorFactory makeEditor = nullptr);

} // namespace tw::plugin
