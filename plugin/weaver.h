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
// programMutex_; a caller on the audio thread must only try it and defer. Parameter words are
// read and written as relaxed atomics.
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
#include "plugin/preset_selection.h"
#include "plugin/program_record.h"
#include "plugin/vst_inst_interface.h"
#include "presets/preset_manager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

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

    // Builds the instance; a failure sets the process-wide mark (see createWeaver).
    // Thread: UI.
    CWeaver(audioMasterCallback audioMaster, const tw::plugin::PluginIdentity& identity);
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
    // Store, apply, tell the editor. Thread: any.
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
    // The current selection's patch file: 0 read (or kept), 1 when it cannot be opened (then
    // program, engine and editor are as they were). Thread: UI.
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
    // MIDI receive channel (0 all, 1..16), stored without clamping. Thread: UI.
    void setMidiChannel(std::int32_t channel);
    std::int32_t getMidiChannel() const noexcept {
        return midiChannel.load(std::memory_order_relaxed);
    }
    // Preset selection (UI thread).
    void findBank(const char* name);
    void findSubBank(const char* name);
    void findPreset(const char* name);
    void writePresetPath();
    void readPresetPath();
    void presetTreeChanged();
    void setKeepParameters(bool keep) { selection.keepParameters = keep ? 1 : 0; }
    std::int32_t getCurrentBank() const { return selection.currentBank; }
    std::int32_t getCurrentSubBank() const { return selection.currentSubBank; }
    std::int32_t getCurrentPreset() const { return selection.currentPreset; }
    std::int32_t getBankCount();
    std::int32_t getSubBankCount(std::int32_t bank);
    std::int32_t getPresetCount(std::int32_t bank, std::int32_t subBank);
    tw::plugin::PresetSelection& presetSelection() { return selection; }

    // Reverses the four bytes of a word.
    static void swapBytes(std::uint32_t& word) noexcept;

    // Read-outs for tests and diagnostics. Thread: any.
    tw::plugin::EditorLink* editorLink() const { return editorObject.get(); }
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
    bool joinPresetLibrary();
    void leavePresetLibrary();
    // ApplyTarget: what the module handlers need of the plug-in object.
    void send(const engine::EngineMessage& message, int code) noexcept override;
    void notifyEditor(std::int32_t index, float value) noexcept override;
    void formantBand(int band, float& frequency, float& gain, float& resonance) noexcept override;
    float stored(tw::plugin::ParameterIndex index) const noexcept;
    void store(tw::plugin::ParameterIndex index, float value) noexcept;
    void storeWord(std::size_t word, float value) noexcept;
    float loadWord(std::size_t word) const noexcept;
    // The whole record, word by word as relaxed atomics (parameter writers may run meanwhile).
    void snapshotProgram(tw::plugin::ProgramRecord& out) const noexcept;
    void storeProgram(const tw::plugin::ProgramRecord& in) noexcept;
    void silenceEngine() noexcept;
    void refreshSelectionCounts();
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
    std::atomic<std::int32_t> programChangePending{0};
    std::int32_t outputChannelCount = kOutputChannels;
    std::unique_ptr<tw::plugin::ProgramRecord> programs;
    tw::plugin::ProgramRecord chunkSnapshot{};
    std::atomic<float> engineSampleRate{44100.0f};
    std::int32_t ready = 0;
    // Written by the processing calls, read by the module handlers on any thread.
    std::atomic<double> hostTempo{120.0};
    std::int32_t lastBeat = -1;
    std::int32_t transportRunning = 0;
    std::int32_t midiActivity = 0;
    // The module handlers' messages: each keeps the words its codes do not write, so calls
    // that overlap must not share one. The audio thread (the thread of the processing calls)
    // has its own; every other thread takes uiMessageMutex_ for the other.
    engine::EngineMessage audioMessage_{};
    engine::EngineMessage uiMessage_{};
    std::mutex uiMessageMutex_;
    std::atomic<std::thread::id> audioThread_{};
    tw::plugin::SequencerButtonMemory sequencerButtonState{};
    // The editor object lives until the engine is gone (declared before it).
    std::unique_ptr<tw::plugin::EditorLink> editorObject;
    engine::SynthEngine engine;
    EngineSwitchboard switchboard{engine};
    tw::plugin::PresetSelection selection{};
    tw::plugin::ParameterTextBuffer textBuffer;
    tw::plugin::MidiControlMap controllerMap;
    std::atomic<std::int32_t> sampleRateChanging{0};
    std::atomic<std::int32_t> processingMark{0};
    std::atomic<std::int32_t> midiChannel{-1};
    std::int32_t editorX = 0;
    std::int32_t editorY = 0;
    PresetLibrarySettings* settings = nullptr;
    std::unique_ptr<PresetLibrarySettings> ownSettings;
    PresetManager* presetManager = nullptr;
    const tw::plugin::PluginIdentity identity;
    std::recursive_mutex programMutex_;
    std::atomic<tw::plugin::WeaverTap*> tap_{nullptr};
};

namespace tw::plugin {

// The factory behind the entry points: null when the host answers version 0, when
// construction fails now or failed earlier in the process. Thread: UI.
AudioEffect* createWeaver(audioMasterCallback audioMaster, const PluginIdentity& identity);

} // namespace tw::plugin
