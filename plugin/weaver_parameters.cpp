// CWeaver's parameter path: store by the storage map, apply through the handler of the
// parameter's index, tell the editor. Handlers are found in one table indexed by parameter.
#include "plugin/weaver.h"

#include "engine/modules/formant_filter.h"
#include "plugin/apply/parameter_application_table.h"
#include "plugin/saturating_cast.h"
#include "plugin/value_tapers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

using namespace tw::plugin;

namespace {

// Parameter indexes of the voice and global settings.
constexpr ParameterIndex kPortamento = 160;
constexpr ParameterIndex kPitchBend = 243;
constexpr ParameterIndex kModWheel = 244;
constexpr ParameterIndex kPad1X = 245;
// The pads are four indexes in a row, 245 to 248; handlerTable and applyPads both count through
// them.
constexpr ParameterIndex kPad2Y = 248;
constexpr ParameterIndex kDetuneVoices = 315;
constexpr ParameterIndex kMasterVolume = 342;
constexpr ParameterIndex kMasterTune = 343;
constexpr ParameterIndex kBenderOsc = 344;
constexpr ParameterIndex kBenderFilter = 345;
constexpr ParameterIndex kReferenceTone = 356;
constexpr ParameterIndex kPortamentoOn = 357;
constexpr ParameterIndex kPolyphonyMode = 381;
constexpr ParameterIndex kLegato = 382;
constexpr ParameterIndex kRetrigger = 383;
constexpr ParameterIndex kReleaseNotes = 523;
constexpr ParameterIndex kBankSelector = 696;
constexpr ParameterIndex kSubBankSelector = 697;
constexpr ParameterIndex kVoiceCount = 798;

// Engine codes sent by these handlers.
constexpr int kCodeGlide = 31;
constexpr int kCodeBendRange = 34;
constexpr int kCodePitchBend = 36;
constexpr int kCodeWheel = 37;
constexpr int kCodePads = 38;
constexpr int kCodeReferenceTone = 105;
constexpr int kCodeSpreadPoly = 121;
constexpr int kCodeSpreadMono = 128;
constexpr int kCodeMaster = 136;

// The lower bounds of the second and third thirds, as single-precision values.
constexpr float kOneThird = 0.33333334f;
constexpr float kTwoThirds = 0.6666667f;
// Sent to the spread code that the current voice mode does not use; see sendSpread.
constexpr float kSpreadRest = 0.1f;

// Exactly 0.5 counts as the upper half here and in atLeast; NaN gives 0 in both.
std::int32_t below(float p) {
    return p < 0.5f ? 1 : 0;
}
std::int32_t atLeast(float p) {
    return p >= 0.5f ? 1 : 0;
}

// 0 mono, 1 unison, 2 poly; NaN counts as mono.
int voiceMode(float p) {
    // NaN is tested by name because both comparisons are false for it, and it would come out as 2.
    if (std::isnan(p) || p < kOneThird) return 0;
    return p < kTwoThirds ? 1 : 2;
}

// Set while this thread re-applies a whole program (setProgram); a single change otherwise.
thread_local int reapplyDepth = 0;

} // namespace

// --- the record -------------------------------------------------------------------------------

void CWeaver::storeWord(std::size_t word, float value) noexcept {
    // Relaxed order keeps a single word whole but promises nothing between words; a thread that
    // needs a whole program must claim programWriter_.
    std::atomic_ref<float>(programs->words[word]).store(value, std::memory_order_relaxed);
}

float CWeaver::loadWord(std::size_t word) const noexcept {
    return std::atomic_ref<float>(const_cast<float&>(programs->words[word]))
        .load(std::memory_order_relaxed);
}

// Copied word by word, so a write during the copy can leave a mix. applyProgramImage calls it with
// the program claimed, which keeps other whole-program writers out.
void CWeaver::snapshotProgram(ProgramRecord& out) const noexcept {
    for (std::size_t w = 0; w < ProgramRecord::kWordCount; ++w)
        out.words[w] = loadWord(w);
}

// Only the record changes: no limits, no handlers, no word to the editor. The engine follows when
// the settings are applied afterwards.
void CWeaver::storeProgram(const ProgramRecord& in) noexcept {
    for (std::size_t w = 0; w < ProgramRecord::kWordCount; ++w)
        storeWord(w, in.words[w]);
}

void CWeaver::storePresetPath(std::string_view path) noexcept {
    // The joined names and their terminator; the bytes after it keep their values.
    const std::size_t length = std::min(path.size(), ProgramRecord::kPresetPathSize - 1);
    // The bound includes length itself so that the terminator is written. With 5 characters the
    // second round takes the fifth one and the zero, giving mask 0x0000FFFF.
    for (std::size_t b = 0; b <= length; b += 4) {
        // The byte positions inside the word match k only while kPresetPathOffset is a multiple of
        // four.
        const std::size_t word = (ProgramRecord::kPresetPathOffset + b) / 4;
        std::uint32_t mask = 0;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4 && b + k <= length; ++k) {
            mask |= 0xFFu << (8 * k);
            const char c = b + k < length ? path[b + k] : '\0';
            // Going through unsigned char stops a negative char from spreading its sign over the
            // higher bytes. Character k lands in bits 8k and up, which is memory order on a
            // little-endian machine, as loadPresetPath reads it.
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << (8 * k);
        }
        storeWordBytes(word, mask, std::bit_cast<float>(value));
    }
}

std::string CWeaver::loadPresetPath() const {
    std::array<float, ProgramRecord::kPresetPathSize / 4> words;
    for (std::size_t w = 0; w < words.size(); ++w)
        words[w] = loadWord(ProgramRecord::kPresetPathOffset / 4 + w);
    const auto bytes = std::bit_cast<std::array<char, ProgramRecord::kPresetPathSize>>(words);
    // strnlen ends the name at the array's size if the record holds no terminator.
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}

void CWeaver::storeWordBytes(std::size_t word, std::uint32_t mask, float value) noexcept {
    if (mask == 0xFFFFFFFFu) {
        storeWord(word, value);
        return;
    }
    // Bits outside the mask come from the word as held: held 0x44434241 with mask 0x0000FFFF and
    // value 0x00000045 becomes 0x44430045. Load and store are two steps, so nobody else may write
    // this word in between.
    const auto held = std::bit_cast<std::uint32_t>(loadWord(word));
    storeWord(word,
              std::bit_cast<float>((held & ~mask) | (std::bit_cast<std::uint32_t>(value) & mask)));
}

// A parameter without a storage word has a negative word index; it reads as 0 here, and store
// drops its value.
float CWeaver::stored(ParameterIndex index) const noexcept {
    const std::int32_t word = storageWord(index);
    return word < 0 ? 0.0f : loadWord(static_cast<std::size_t>(word));
}

float CWeaver::setting(ParameterIndex index) const noexcept {
    return unitSetting(stored(index));
}

void CWeaver::store(ParameterIndex index, float value) noexcept {
    const std::int32_t word = storageWord(index);
    if (word >= 0) storeWord(static_cast<std::size_t>(word), value);
}

float CWeaver::getParameter(VstInt32 index) {
    return stored(index);
}

// --- the handler table ------------------------------------------------------------------------

const CWeaver::Handler* CWeaver::handlerTable() noexcept {
    static const std::array<Handler, kParameterCount> table = [] {
        // Entries start as null member pointers and setParameter calls them unchecked, so a new
        // parameter kind needs a case in the switch below.
        std::array<Handler, kParameterCount> t{};
        for (ParameterIndex p = 0; p < kParameterCount; ++p) {
            switch (parameterKind(p)) {
            case ParameterKind::Module:
                t[p] = &CWeaver::applyModuleSetting;
                break;
            case ParameterKind::Cable:
                t[p] = &CWeaver::applyCable;
                break;
            case ParameterKind::Selector:
                t[p] = &CWeaver::applySelector;
                break;
            case ParameterKind::Global:
            case ParameterKind::None:
                t[p] = &CWeaver::applyNothing;
                break;
            }
        }
        // The voice and global settings, each with its own handler.
        t[kVoiceCount] = &CWeaver::applyVoiceCount;
        t[kPolyphonyMode] = &CWeaver::applyVoiceMode;
        t[kDetuneVoices] = &CWeaver::applyDetune;
        // One engine message carries all four glide settings, so a change of any of them runs the
        // same handler. These assignments must follow the loop, since they replace what it chose
        // by kind.
        for (ParameterIndex p : {kPortamento, kPortamentoOn, kLegato, kRetrigger})
            t[static_cast<std::size_t>(p)] = &CWeaver::applyGlide;
        t[kBenderOsc] = t[kBenderFilter] = &CWeaver::applyBendRange;
        t[kPitchBend] = &CWeaver::applyPitchBend;
        t[kModWheel] = &CWeaver::applyWheel;
        for (ParameterIndex p = kPad1X; p <= kPad2Y; ++p)
            t[p] = &CWeaver::applyPads;
        t[kReferenceTone] = &CWeaver::applyReferenceTone;
        t[kMasterVolume] = t[kMasterTune] = &CWeaver::applyMasterTuneVolume;
        return t;
    }();
    return table.data();
}

void CWeaver::setParameter(VstInt32 index, float value) {
    // NaN and infinities are refused: the parameter keeps its value. Other values are limited
    // to what the parameter can mean before anything converts them.
    if (!std::isfinite(value)) return;
    // As an unsigned number a negative index becomes huge (-1 is 4294967295), so one comparison
    // refuses both ends.
    const auto u = static_cast<std::uint32_t>(index);
    if (u < static_cast<std::uint32_t>(kParameterCount)) {
        value = tw::plugin::limitParameterValue(index, value);
        // Stored before the handler runs: handlers get only the index and read the value back from
        // the record.
        store(index, value);
        (this->*handlerTable()[u])(index);
    } else if (u == static_cast<std::uint32_t>(kResetFilterBank) && value > 0.5f) {
        // This index lies outside the table and has no word: the value is only a trigger.
        resetFilterBank();
    }
    notifyEditor(index, value);
}

void CWeaver::setProgram(VstInt32 program) {
    if (program != 0) return;
    std::lock_guard guard(programMutex_);
    // Taken after the mutex: the depth in ProgramWrite is counted per instance, not per thread, so
    // a second thread without the mutex would pass as a nested writer. While it is held, the audio
    // thread defers its program changes.
    ProgramWrite write(*this);
    curProgram = 0;
    reapplyProgram();
    // From here the engine holds every cable of the record, so writeProgram may skip the unchanged
    // ones.
    cablesApplied_ = true;
}

// The caller must have claimed the program, as applySelectionEvent does through
// tryAudioProgramWrite.
void CWeaver::writeProgram(const ProgramRecord& program) noexcept {
    silenceEngine();
    // The words that change are stored (the editor hears of their parameters); then the cables
    // that changed are connected again (the engine holds the others), and every setting is
    // applied in index order, each module once after all its words are in place: a module's
    // message carries all its settings, and the messages share words, so each module is sent
    // whether or not it changed.
    std::array<bool, kParameterCount> changed{};
    for (std::size_t w = 0; w < ProgramRecord::kWordCount; ++w) {
        const ParameterIndex p = parameterOfWord(static_cast<std::int32_t>(w));
        float value = program.words[w];
        // Words of no parameter can hold other bytes, such as text, whose bits may look like NaN;
        // they are copied without checks.
        if (p >= 0) {
            if (!std::isfinite(value)) continue; // refused, as setParameter refuses it
            value = tw::plugin::limitParameterValue(p, value);
        }
        // Bits are compared rather than floats: a NaN pattern equals itself, and text compares
        // exactly. Limiting comes first, so a value limited to the one held is no change.
        if (std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(loadWord(w)))
            continue;
        storeWord(w, value);
        if (p >= 0) changed[static_cast<std::size_t>(p)] = true;
    }
    std::array<bool, apply::kHandlerCount * 32> modulesSent{};
    // While raised, applySelector does nothing on this thread, so loading a program does not
    // select another preset. Being thread_local, it leaves single changes made by other threads
    // alone.
    ++reapplyDepth;
    for (ParameterIndex p = 0; p < kParameterCount; ++p) {
        const ParameterKind kind = parameterKind(p);
        if (kind == ParameterKind::Module) {
            const apply::Slot slot = apply::slotOf(p);
            // One flag per module: handler 2, instance 5 is flag 69. An instance of 32 or more
            // would run into the next handler's flags.
            const std::size_t module = static_cast<std::size_t>(slot.handler) * 32 + slot.instance;
            if (!modulesSent[module]) applyModuleSetting(p);
            modulesSent[module] = true;
        } else if (kind != ParameterKind::Cable || changed[static_cast<std::size_t>(p)] ||
                   !cablesApplied_) {
            (this->*handlerTable()[static_cast<std::size_t>(p)])(p);
        }
        if (changed[static_cast<std::size_t>(p)]) notifyEditor(p, getParameter(p));
    }
    --reapplyDepth;
    cablesApplied_ = true;
}

CWeaver::ProgramWrite::ProgramWrite(CWeaver& weaver) : weaver_(weaver) {
    if (weaver_.programWriteDepth_++ > 0) return;
    for (;;) {
        // Reset on each round because a failed exchange overwrites it with the value found;
        // otherwise the next try would expect the audio thread's mark and could take the program
        // from it.
        int free = kWriterFree;
        if (weaver_.programWriter_.compare_exchange_weak(free, kWriterOther)) return;
        std::this_thread::yield(); // the audio thread applies a program change: microseconds
    }
}

CWeaver::ProgramWrite::~ProgramWrite() {
    // Only the outermost writer gives the program back; nested ones just lower the count.
    if (--weaver_.programWriteDepth_ == 0) weaver_.programWriter_.store(kWriterFree);
}

bool CWeaver::tryAudioProgramWrite() noexcept {
    int free = kWriterFree;
    // The strong form does not fail without cause, which would defer a change needlessly. There is
    // one try and no waiting.
    return programWriter_.compare_exchange_strong(free, kWriterAudio);
}

void CWeaver::endAudioProgramWrite() noexcept {
    // The store is unconditional, so call this only after tryAudioProgramWrite returned true;
    // otherwise it would end another thread's claim.
    programWriter_.store(kWriterFree);
}

void CWeaver::reapplyProgram() {
    ++reapplyDepth;
    // Unlike writeProgram, this sends every cable and runs a module's handler once for each of its
    // parameters. A stored value that is not finite is skipped by setParameter.
    for (ParameterIndex p = 0; p < kParameterCount; ++p)
        setParameter(p, getParameter(p));
    --reapplyDepth;
}

void CWeaver::resetFilterBank() {
    for (ParameterIndex p = 163; p <= 176; ++p)
        setParameter(p, 0.5f);
    setParameter(524, 0.5f);
    for (ParameterIndex p = 177; p <= 188; ++p)
        setParameter(p, 0.5f);
    setParameter(525, 0.5f);
    setParameter(189, 0.5f);
    setParameter(352, 1.0f);
    setParameter(353, 1.0f);
}

// --- handlers ---------------------------------------------------------------------------------

void CWeaver::applyModuleSetting(ParameterIndex index) {
    const bool onAudioThread =
        audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    // The audio thread must not wait, so it builds in its own message without locking; all other
    // threads share uiMessage_ and hold the mutex until the function returns.
    std::unique_lock<std::mutex> guard(uiMessageMutex_, std::defer_lock);
    if (!onAudioThread) guard.lock();
    ApplyContext context{onAudioThread ? audioMessage_ : uiMessage_,
                         *this,
                         sequencerButtonState,
                         hostTempo.load(std::memory_order_relaxed),
                         static_cast<double>(getEngineSampleRate()),
                         reapplyDepth > 0};
    applyModuleParameter(index, *programs, context);
}

// Until a vowel has loaded this returns false and leaves the three outputs untouched.
bool CWeaver::vowelBand(int band, float& frequency, float& gain, float& resonance) noexcept {
    // Asked right after a vowel message: a vowel that loaded gives its bands from the filter's
    // own table at once, whether or not the engine has rendered since.
    if (!formantVowelLoaded.load()) return false;
    engine::FormantFilter::vowelFormant(formantVowelSent.load(), band, frequency, gain, resonance);
    return true;
}

void CWeaver::applyCable(ParameterIndex index) {
    setInputSource(stored(index), tw::plugin::inputPortOfParameter(index));
}

void CWeaver::setInputSource(float value, InputPortId input) noexcept {
    // The qualification is needed: inside the class the plain name finds the member first.
    tw::plugin::setInputSource(switchboard, value, input);
}

OutputPortId CWeaver::getInputSource(InputPortId input) const noexcept {
    return tw::plugin::getInputSource(switchboard, input);
}

InputPortId CWeaver::inputPortOfParameter(ParameterIndex index) noexcept {
    return tw::plugin::inputPortOfParameter(index);
}

void CWeaver::applySelector(ParameterIndex index) {
    // A whole program re-applied: whoever re-applies it has set the selection.
    if (reapplyDepth > 0) return;
    // The audio thread reads no tree: it selects in its preset images.
    if (onAudioThread()) {
        // This only queues a selection event; applySelectionEvent later writes the selector words
        // to match.
        midiSelectFromWords(index);
        return;
    }
    if (presetManager == nullptr) return;
    SelectionLock lock(*this);
    selectFromWords(index == kBankSelector, index == kSubBankSelector);
}

void CWeaver::applyVoiceCount(ParameterIndex) {
    // The setting is rounded to a step from 0 to 13. Steps 0 to 11 give 1 to 12 voices, step 12
    // gives 16 and step 13 gives 32; a setting of 0.5 is step 7, so 8 voices.
    const std::int32_t n = saturatingTrunc(static_cast<double>(setting(kVoiceCount)) * 13.0 + 0.5);
    std::int32_t voices = 32;
    if (n < 12)
        voices = n < 0 ? 1 : n + 1;
    else if (n == 12)
        voices = 16;
    // Rounds to 1 to 64 release notes: 0 gives 1, 0.5 gives 33, 1 gives 64.
    std::int32_t release =
        saturatingTrunc(static_cast<double>(setting(kReleaseNotes)) * 63.0 + 1.5);
    release = release < 1 ? 1 : (release > 64 ? 64 : release);
    engine::EngineMessage message;
    message.setI(3, voices).setI(2, release);
    send(message, engine::code::kVoiceCount);
}

void CWeaver::sendSpread(bool monoMode) {
    engine::EngineMessage message;
    message.setF(26, setting(kDetuneVoices));
    send(message, monoMode ? kCodeSpreadMono : kCodeSpreadPoly);
    // The other mode's code is set to rest each time, or it would keep the detune from before a
    // mode change. In mono with detune 0.4, code 128 gets 0.4 and code 121 gets 0.1.
    message.setF(26, kSpreadRest);
    send(message, monoMode ? kCodeSpreadPoly : kCodeSpreadMono);
}

void CWeaver::applyVoiceMode(ParameterIndex) {
    const int mode = voiceMode(setting(kPolyphonyMode));
    // Only mode 0 uses the mono spread; unison takes the poly one.
    sendSpread(mode == 0);
    engine::EngineMessage message;
    message.setI(36, mode);
    send(message, engine::code::kVoiceMode);
}

void CWeaver::applyDetune(ParameterIndex) {
    sendSpread(voiceMode(setting(kPolyphonyMode)) == 0);
}

void CWeaver::applyGlide(ParameterIndex) {
    engine::EngineMessage message;
    // Legato is sent inverted: a setting under 0.5 sends 1.
    message.setI(37, below(setting(kLegato)))
        .setI(38, atLeast(setting(kRetrigger)))
        .setI(59, atLeast(setting(kPortamentoOn)))
        .setF(56, expTaper14(setting(kPortamento)));
    send(message, kCodeGlide);
}

void CWeaver::applyBendRange(ParameterIndex) {
    engine::EngineMessage message;
    // The filter range maps 0 to 1 onto 1 to 16, so 0.5 gives 8.5; the oscillator range goes out
    // as it is.
    message.setF(51, setting(kBenderOsc)).setF(52, setting(kBenderFilter) * 15.0f + 1.0f);
    send(message, kCodeBendRange);
}

void CWeaver::applyPitchBend(ParameterIndex) {
    engine::EngineMessage message;
    // Maps 0 to 1 onto -1 to 1, with 0.5 as exactly no bend.
    message.setF(53, 2.0f * setting(kPitchBend) - 1.0f);
    send(message, kCodePitchBend);
}

void CWeaver::applyWheel(ParameterIndex) {
    engine::EngineMessage message;
    message.setF(54, setting(kModWheel));
    send(message, kCodeWheel);
}

void CWeaver::applyPads(ParameterIndex) {
    engine::EngineMessage message;
    // All four positions go out, in slots 65 to 68, whichever one moved.
    for (int k = 0; k < 4; ++k)
        message.setF(65 + k, setting(kPad1X + k));
    send(message, kCodePads);
}

void CWeaver::applyReferenceTone(ParameterIndex) {
    engine::EngineMessage message;
    // Inverted: the lower half of the setting sends 1.
    message.setI(4, below(setting(kReferenceTone)));
    send(message, kCodeReferenceTone);
}

void CWeaver::applyMasterTuneVolume(ParameterIndex) {
    engine::EngineMessage message;
    // Slot 26 carries the tuning here but the detune in sendSpread: a slot's meaning depends on
    // the code it is sent with.
    message.setF(26, ratioTaper(setting(kMasterTune)))
        .setF(61, gainDbTaper(setting(kMasterVolume)));
    send(message, kCodeMaster);
}
