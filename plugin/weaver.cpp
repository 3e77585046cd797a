// CWeaver: construction and destruction, identity, host checks, sample rate, edit gestures and
// the minimal processing path.
#include "plugin/weaver.h"

#include "engine/message_limits.h"
#include "platform/vst/vst_text.h"
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/parameter_display.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace tw::plugin {
namespace {

std::atomic<bool> gConstructionFailed{false};

// Joining and leaving the preset library, and keeping alive the settings record of the
// instance that created the manager for as long as the manager lives. No destructor runs for
// either at exit: a host that exits with instances open leaves their loaders reading the record.
std::mutex gLibraryMutex;
PresetLibrarySettings* gManagerSettings = nullptr;

constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

constexpr const char* kCanDoYes[] = {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames",
                                     "1in2out"};

} // namespace

bool constructionFailed() noexcept {
    return gConstructionFailed.load();
}

AudioEffect* createWeaver(audioMasterCallback audioMaster, const PluginIdentity& identity,
                          EditorFactory makeEditor) {
    if (audioMaster == nullptr || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0)
        return nullptr;
    CWeaver* weaver = nullptr;
    try {
        weaver = new CWeaver(audioMaster, identity, makeEditor);
    } catch (...) {
        gConstructionFailed.store(true);
        return nullptr;
    }
    if (gConstructionFailed.load()) {
        delete weaver;
        return nullptr;
    }
    return weaver;
}

} // namespace tw::plugin

using namespace tw::plugin;

CWeaver::CWeaver(audioMasterCallback audioMaster, const PluginIdentity& id,
                 EditorFactory makeEditor)
    : AudioEffectX(audioMaster, kPrograms, kHostParameters),
      programs(std::make_unique<ProgramRecord>()), makeEditor_(makeEditor), identity(id) {
    // Settings of the preset library for this instance.
    ownSettings = std::make_unique<PresetLibrarySettings>("TarnWeave2", "TARN");
    settings = ownSettings.get();
    settings->setInstallLookup("Software\\Velmora\\Tarn Weave 2",
                               "Your Tarn Weave is not correcty installed");
    settings->creatorCode = fourCC('V', 'l', 't', 'w');
    settings->fileTypeCode = fourCC('T', 't', 'w', 'b');
    settings->thirdCode = 0;
    settings->setFileFilter(".twb", "Tarn Weave Preset File (*.twb)|*.twb||");
    settings->preferencesCode = fourCC('p', 'r', 'e', 'f');

    bool failed = !joinPresetLibrary();
    try {
        constructAfterJoining(failed);
    } catch (...) {
        failed = true;
    }
    if (failed) gConstructionFailed.store(true);
}

void CWeaver::constructAfterJoining(bool& failed) {
    // The editor object (no window yet). An SDK editor registered itself with the base.
    if (!failed) {
        editorObject =
            makeEditor_ != nullptr ? makeEditor_(*this) : new (std::nothrow) HeadlessEditor();
        if (editorObject != nullptr && getEditor() == nullptr) ownedEditor.reset(editorObject);
        failed = editorObject == nullptr;
    }

    // The record was allocated with the object, all zero. The default program leaves the four
    // LFO cable inputs as they are, and 0 would name an output: they start unplugged.
    for (const ParameterIndex lfoInput : {714, 715, 716, 717})
        store(lfoInput, static_cast<float>(kNoOutput));
    engineSampleRate.store(44100.0f);
    outputChannelCount = kOutputChannels;

    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing();
    hasVu(false);
    hasClip(false);
    canMono();
    programsAreChunks();
    isSynth(identity.synthesizer);
    // The effect's output follows its input by the engine's input delay; notes do not wait for it.
    setInitialDelay(identity.synthesizer ? 0 : engine::SynthEngine::kInputDelay);
    setUniqueID(identity.uniqueId);

    initRuntimeState();
    storeWord(ProgramRecord::kMidiChannelWord, 0.0f);

    if (!failed) failed = loadMidiControlMap() != 0;

    if (!failed) {
        selection.currentBank = selection.currentSubBank = selection.currentPreset = 0;
        selection.newBankPending = selection.newSubBankPending = selection.newPresetPending = 0;
        storeWord(695, 0.0f);
        storeWord(696, 0.0f);
        storeWord(697, 0.0f);
        curProgram = 0;
        selection.keepParameters = 0;
        controllerMap.cancelLearn();
        {
            SelectionLock lock(*this);
            moveSelection(0, 0, 0);
        }
        // Another process held the store while the library was made: the tree the selection
        // was made in may have been empty, and the load then read the store; the first preset
        // is selected again. A store still locked, or never read, leaves no preset to load: the
        // instance opens with the default program and catches up with the store later.
        if (loadPatch() != 0) {
            {
                SelectionLock lock(*this);
                moveSelection(0, 0, 0);
            }
            if (loadPatch() != 0) {
                failed = !presetManager->storeBusy() && presetManager->treeRead();
                if (!failed) {
                    initDefaultProgram();
                    setProgram(0);
                }
            }
        }
        // An effect inserted on a track must not silence it before a preset is chosen.
        if (!failed && !identity.synthesizer) passInputThrough();
    }
    if (!failed) startLoader();
}

void CWeaver::passInputThrough() {
    const auto index = [](std::string_view identifier) {
        ParameterIndex i = -1;
        findParameter(identifier, i);
        return i;
    };
    if (stored(index("INPUT_VCA1")) >= 0.0f || stored(index("INPUT_VCA2")) >= 0.0f) return;
    // Each amplifier opens while no key is held, panned to its side, at +6 dB: with the
    // output stage's placement that gives each side its input at 0 dB (the master at 0 dB).
    const std::pair<std::string_view, float> settings[] = {
        {"INPUT_VCA1", static_cast<float>(outputPortFromName("OUT_EXTERNE_LEFT"))},
        {"INPUT_VCA2", static_cast<float>(outputPortFromName("OUT_EXTERNE_RIGHT"))},
        {"IN_TRIGG_ADSR_VCA1", static_cast<float>(outputPortFromName("OUT_TRIGG_OFF_CLAVIER"))},
        {"IN_TRIGG_ADSR_VCA2", static_cast<float>(outputPortFromName("OUT_TRIGG_OFF_CLAVIER"))},
        {"TEMPS_ATTAQUE_VCA1", 0.0f},
        {"TEMPS_ATTAQUE_VCA2", 0.0f},
        {"TEMPS_DECAY_VCA1", 0.0f},
        {"TEMPS_DECAY_VCA2", 0.0f},
        {"NIVEAU_SLOP_VCA1", 1.0f},
        {"NIVEAU_SLOP_VCA2", 1.0f},
        {"NIVEAU_SUSTAIN_VCA1", 1.0f},
        {"NIVEAU_SUSTAIN_VCA2", 1.0f},
        {"VOLUME_VCA1", 0.875f},
        {"VOLUME_VCA2", 0.875f},
        {"ROUTAGE_PAN_VCA1", 0.0f},
        {"ROUTAGE_PAN_VCA2", 1.0f},
        {"VOLUME_GENERAL", 0.5f},
    };
    for (const auto& [identifier, value] : settings)
        setParameter(index(identifier), value);
}

CWeaver::~CWeaver() {
    stopLoader();
    if (editorObject) editorObject->close();
    if (controllerMap.changed()) saveMidiControlMap();
    leavePresetLibrary();
    programs.reset();
    engine.releaseAll();
    // The engine member goes next, an owned editor object after it, then the base (which
    // deletes an SDK editor).
}

bool CWeaver::joinPresetLibrary() {
    try {
        std::lock_guard guard(gLibraryMutex);
        const bool creating = gPresetManager == nullptr;
        presetManager = PresetManager::acquire(settings, this);
        if (creating && presetManager != nullptr) gManagerSettings = ownSettings.release();
    } catch (...) {
        presetManager = nullptr;
    }
    return presetManager != nullptr;
}

void CWeaver::leavePresetLibrary() {
    if (presetManager == nullptr) return;
    std::lock_guard guard(gLibraryMutex);
    PresetManager::release(this);
    presetManager = nullptr;
    if (gPresetManager == nullptr) {
        delete gManagerSettings;
        gManagerSettings = nullptr;
        PresetImages::forget();
    }
}

void CWeaver::initRuntimeState() {
    engine::EngineMessage message;
    engineSampleRate.store(44100.0f);
    message.setI(1, outputChannelCount);
    engine.init(message);
    message.setF(0, 44100.0f);
    send(message, engine::code::kSampleRate);
    ready = 1;
    hostTempo.store(120.0);
    lastBeat = -1;
    transportRunning = 0;
    midiActivity = 0;
    sequencerButtonState.fill(0);
    processingMark.store(0);
    midiChannel.store(-1);
}

void CWeaver::send(const engine::EngineMessage& message, int code) noexcept {
    if (code == kFormantVowelCode) {
        // The engine compares the vowel setting as it limits it.
        engine::EngineMessage limited = message;
        engine::limitMessageWords(limited, code);
        const float vowel = limited.f(kFormantVowelWord);
        const bool loads = vowel != formantVowelSent.load();
        if (loads) formantVowelSent.store(vowel);
        formantVowelLoaded.store(loads);
    }
    engine.message(message, code);
    if (WeaverTap* tap = tap_.load()) tap->engineMessage(message, code);
}

void CWeaver::notifyEditor(std::int32_t index, float value) noexcept {
    if (editorObject) editorObject->setParameter(index, value);
    if (WeaverTap* tap = tap_.load()) tap->editorNotice(index, value);
}

// --- host operations --------------------------------------------------------------------------

void CWeaver::resume() {
    wantEvents(1);
    // Processing starts: from its first block a program change applies from the images.
    waitForPresetImages(std::chrono::seconds(2));
}

void CWeaver::setSampleRate(float rate) {
    if (std::isnan(rate)) return;
    AudioEffectX::setSampleRate(rate);
    sampleRateChanging.store(1);
    const float engineRate = rate < 1.0f ? 1.0f : rate;
    engineSampleRate.store(engineRate);
    engine::EngineMessage message;
    message.setF(0, engineRate);
    send(message, engine::code::kSampleRate);
    // Settings that the engine takes in units of its rate are sent again.
    for (const ParameterIndex p : kSampleRateParameters)
        applyModuleSetting(p);
    sampleRateChanging.store(0);
}

void CWeaver::setBlockSize(VstInt32 size) {
    AudioEffectX::setBlockSize(size);
}

void CWeaver::setParameterAutomated(VstInt32 index, float value) {
    if (index >= 0 && index < kHostParameters)
        AudioEffectX::setParameterAutomated(index, value);
    else
        setParameter(index, value);
}

bool CWeaver::beginEdit(VstInt32 index) {
    return AudioEffectX::beginEdit(index);
}
bool CWeaver::endEdit(VstInt32 index) {
    return AudioEffectX::endEdit(index);
}
bool CWeaver::sizeWindow(VstInt32 width, VstInt32 height) {
    return AudioEffectX::sizeWindow(width, height);
}
bool CWeaver::getHostVendorString(char* text) {
    return AudioEffectX::getHostVendorString(text);
}

bool CWeaver::getEffectName(char* name) {
    std::strcpy(name, identity.effectName);
    return true;
}
bool CWeaver::getVendorString(char* text) {
    std::strcpy(text, kVendorName);
    return true;
}
bool CWeaver::getProductString(char* text) {
    std::strcpy(text, kProductName);
    return true;
}

VstInt32 CWeaver::canDo(char* text) {
    if (text == nullptr) return -1;
    for (const char* yes : kCanDoYes)
        if (std::strcmp(text, yes) == 0) return 1;
    return -1;
}

// --- host checks ------------------------------------------------------------------------------

bool CWeaver::hostVendorIs(const char* vendor) {
    char text[128] = {};
    getHostVendorString(text);
    return std::strcmp(text, vendor) == 0;
}

bool CWeaver::isHostFxpansion() {
    return hostVendorIs("FXpansion Audio");
}
bool CWeaver::isHostProTools() {
    return hostVendorIs("ProTools");
}
bool CWeaver::isHostDigitalPerformer() {
    return hostVendorIs("DigitalPerformer");
}
bool CWeaver::isHostImageLine() {
    return hostVendorIs("Image-Line");
}
bool CWeaver::isHostVelmoraAudioUnit() {
    return hostVendorIs("VelmoraAudioUnit");
}
bool CWeaver::isHostLogic() {
    char text[128] = {};
    getHostProductString(text);
    return text[0] == '\0' || std::strncmp(text, "Logic", 5) == 0;
}

bool CWeaver::setEditorPosition(std::int32_t x, std::int32_t y) {
    editorX = x;
    editorY = y;
    return true;
}

// --- editor's interface -----------------------------------------------------------------------

void CWeaver::playNote(std::int32_t note, std::int32_t velocity, std::int32_t /*channel*/) {
    engine::EngineMessage message;
    message.setI(5, note).setI(6, velocity).setI(4, velocity != 0 ? 3 : 4);
    send(message, engine::code::kNoteEvent);
    if (!editorObject) return;
    if (velocity != 0)
        editorObject->showNoteOn(note, velocity);
    else
        editorObject->showNoteOff(note);
}

const char* CWeaver::getParameterValueText(std::int32_t guiIndex) {
    const auto read = [this](ParameterIndex index) noexcept { return stored(index); };
    return tw::plugin::getParameterValueText(textBuffer, guiIndex, StoredValues(read));
}

const char* CWeaver::getParameterLongName(std::int32_t guiIndex) {
    return textBuffer.getParameterLongName(guiIndex);
}

bool CWeaver::isLearnable(std::int32_t parameter) {
    return tw::plugin::isLearnable(parameter);
}

void CWeaver::getParameterLabel(VstInt32 index, char* label) {
    tw::plugin::getParameterLabel(index, label, platform::vst::kTextBufferBytes);
}
void CWeaver::getParameterDisplay(VstInt32 index, char* text) {
    // Only the one word is read, as the parameter writers write it.
    ProgramRecord value;
    value.storeParameter(index, getParameter(index));
    tw::plugin::getParameterDisplay(value, index, text, platform::vst::kTextBufferBytes);
}
void CWeaver::getParameterName(VstInt32 index, char* text) {
    tw::plugin::getParameterName(index, text, platform::vst::kTextBufferBytes);
}

void CWeaver::swapBytes(std::uint32_t& word) noexcept {
    word = __builtin_bswap32(word);
}
