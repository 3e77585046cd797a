/*
 * Hosts one plug-in instrument: it loads the library, calls its entry point, and passes editor,
 * state and parameter calls to the effect record it returns. MIDI arrives through receiveMidi, is
 * filtered and moved, and waits in a queue that the render empties by one message per slice. The
 * settings are atomics, so the MIDI and render code can read them while they are changed
 * elsewhere. The effect pointer is the switch for everything: it is published last when loading
 * and taken away first when closing, and without it calls do nothing or answer a default.
 */
#include "standalone/vst_instrument.h"

#include "platform/dialogs/dialogs.h"
#include "platform/fs/fs.h"
#include "standalone/installed_products.h"
#include "standalone/standalone_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>

namespace standalone {
namespace {

// Bounds the channel counts a plug-in may report, which size the pointer and map arrays in load.
constexpr int kMaxPluginChannels = 256;
// Packed like the queued messages, status in the low byte. OR-ing in a channel index of 0 to 15
// gives status 0xB0 to 0xBF.
constexpr std::int32_t kAllNotesOff = 0x7BB0; // control change 123 on channel 1

int statusOf(std::int32_t message) {
    return message & 0xFF;
}

// The three kinds whose first data byte is a key: note off, note on and key pressure. Key range
// and transposition apply to these alone.
bool isNoteMessage(int status) {
    const int kind = status >> 4;
    return kind == 0x8 || kind == 0x9 || kind == 0xA;
}

// hostCallback is a plain function, so the record's user field, set in load, is its way back to
// the object.
VstInstrument* instrumentOf(AEffect* effect) {
    return effect != nullptr ? static_cast<VstInstrument*>(effect->user) : nullptr;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A record the host can drive: the entry points it calls and channel counts it can size.
bool usable(const AEffect* effect) {
    // The parameter functions are not required here because getParameter and setParameter test
    // them at the call. Negative counts must be refused, since load casts them to size_t for its
    // arrays.
    return effect->magic == kEffectMagic && effect->dispatcher != nullptr &&
           effect->process != nullptr && effect->numInputs >= 0 &&
           effect->numInputs <= kMaxPluginChannels && effect->numOutputs >= 0 &&
           effect->numOutputs <= kMaxPluginChannels;
}

} // namespace

// Requests that need the instrument go to handleHostRequest; the others are answered from
// constants, so they also work while the plug-in's entry point is still running and no instrument
// is attached.
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) {
    switch (opcode) {
    case audioMasterAutomate:
    case audioMasterGetTime:
    case audioMasterSizeWindow:
    case audioMasterUpdateDisplay:
        // No record, or its user field still empty while `main` runs: nothing to ask.
        if (VstInstrument* instrument = instrumentOf(effect))
            return instrument->handleHostRequest(opcode, index, value, ptr, opt);
        return 0;
    case audioMasterVersion:
        return 7;
    case audioMasterCurrentId:
        return vstFourCC('K', 'X', 'H', 'S');
    case audioMasterGetVendorString:
        // The extra byte copies the terminating zero. The plug-in's buffer must have room for it,
        // as no length is passed.
        if (ptr != nullptr) std::memcpy(ptr, kHostVendor, std::strlen(kHostVendor) + 1);
        return 0;
    case audioMasterGetProductString:
        // The plug-in's editor keeps its knob-mode preference under the host product's name.
        if (ptr == nullptr) return 0;
        std::memcpy(ptr, kHostProduct, std::strlen(kHostProduct) + 1);
        return 1;
    default:
        return 0;
    }
}

// On failure module stays null and an alert shows the cause as a Windows error number. The caller
// finds out by testing module and entry, since nothing is returned.
void InstrumentLibrary::load(const std::string& absolutePath) {
    const auto slash = absolutePath.find_last_of('/');
    // The install directory and the file first: dlopen itself reports no error code.
    struct stat st {};
    int err = ENOENT;
    // A file directly under the root has its slash at 0, so one character is kept to test "/"
    // instead of an empty path. A path without a slash is refused, because dlopen would search the
    // system's library directories for it.
    if (slash != std::string::npos && isDirectory(absolutePath.substr(0, slash == 0 ? 1 : slash))) {
        if (::stat(absolutePath.c_str(), &st) != 0) {
            err = errno;
        } else {
            // RTLD_NOW makes unresolved symbols fail here and not in the middle of a render.
            // RTLD_LOCAL keeps this library's symbols, `main` among them, from serving libraries
            // loaded later.
            module = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
            // Set whether or not dlopen worked; it is read only when module is null.
            err = ENOEXEC;
        }
    }
    if (module == nullptr) {
        platform::dialogs::showAlert(std::to_string(platform::fs::windowsErrorFromErrno(err)),
                                     "Could not load dll");
        return;
    }
    void* symbol = ::dlsym(module, "main");
    static_assert(sizeof entry == sizeof symbol);
    // Copying the bytes avoids a direct cast from an object pointer to a function pointer. A
    // missing symbol leaves entry null, which VstInstrument::load reports.
    std::memcpy(&entry, &symbol, sizeof entry);
}

// Type and size are the same for each event, so they are set once here and sendNextMidiEvent fills
// in only the MIDI bytes.
VstInstrument::VstInstrument(int slot, Clock& clock) : slot_(slot), clock_(clock) {
    for (int c = 0; c < kChannels; ++c) {
        VstMidiEvent& e = events_[c];
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
    }
}

VstInstrument::~VstInstrument() {
    // Members are destroyed after this body, so library_ still exists while the plug-in handles
    // its closing calls.
    close();
}

// Every early return leaves effect_ unset, so a failed load acts like an instrument with no
// plug-in. The entry point may call hostCallback before it returns.
int VstInstrument::load(std::string_view productName) {
    const InstalledProduct* product = findInstalledProduct(productName);
    if (product == nullptr) return kNoSuchProduct;
    library_.load(productLibraryPath(*product));
    if (library_.module == nullptr || library_.entry == nullptr) return kLibraryMissing;
    AEffect* effect = library_.entry(&hostCallback);
    if (effect == nullptr) return kNoEffectRecord;
    if (!usable(effect)) {
        // Released when it can be: the record is not driven otherwise.
        if (effect->magic == kEffectMagic && effect->dispatcher != nullptr)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return kNoEffectRecord;
    }
    effect->user = this;
    numOutputs_ = effect->numOutputs;
    numInputs_ = effect->numInputs;
    outputPointers_ = std::make_unique<float*[]>(static_cast<std::size_t>(numOutputs_));
    inputPointers_ = std::make_unique<float*[]>(static_cast<std::size_t>(numInputs_));
    outputAdvances_ = std::make_unique<bool[]>(static_cast<std::size_t>(numOutputs_));
    inputAdvances_ = std::make_unique<bool[]>(static_cast<std::size_t>(numInputs_));
    outputMap_ = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(numOutputs_));
    inputMap_ = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(numInputs_));
    // Outputs and inputs alternate between device channels 0 and 1, so four outputs get 0, 1, 0,
    // 1. The maps are written directly and not through VstInstrument::store, so loading does not
    // mark the instrument as modified.
    for (int i = 0; i < numOutputs_; ++i)
        outputMap_[static_cast<std::size_t>(i)].store(i % 2);
    for (int i = 0; i < numInputs_; ++i)
        inputMap_[static_cast<std::size_t>(i)].store(i % 2);
    // Must stay last: the release pairs with the acquire in process, so a render that sees the
    // effect also sees the finished arrays and counts.
    effect_.store(effect, std::memory_order_release);
    return 0;
}

void VstInstrument::close() {
    // Taking the pointer out first makes a second close harmless and turns later calls away. It
    // does not wait for a process call already under way, so the caller must have ended that
    // before.
    AEffect* effect = effect_.exchange(nullptr);
    if (effect == nullptr) return;
    // The editor is closed before the effect, because effClose ends the record's life. This is
    // sent whether or not an editor was opened.
    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// Answers 0 without a plug-in, so most callers need no test of their own.
VstIntPtr VstInstrument::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    AEffect* effect = effect_.load(std::memory_order_acquire);
    return effect != nullptr ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

// After opening, the editor's size goes to the listener under audioMasterSizeWindow, with width as
// index and height as value, so the window handles it like a resize asked for by the plug-in. The
// result is 0 even when there is no plug-in.
int VstInstrument::openEditor(void* window) {
    if (effect_.load() == nullptr) return 0;
    dispatch(effEditOpen, 0, 0, window, 0.0f);
    int width = 0;
    int height = 0;
    if (getEditorRect(width, height) == 0 && listener_ != nullptr)
        listener_(slot_, audioMasterSizeWindow, width, height, listenerUser_);
    return 0;
}

VstIntPtr VstInstrument::editIdle() {
    return dispatch(effEditIdle, 0, 0, nullptr, 0.0f);
}

// Without a plug-in the width and height are left untouched. A plug-in that gives no rectangle
// counts as success with a size of 0 by 0.
int VstInstrument::getEditorRect(int& width, int& height) {
    if (effect_.load() == nullptr) return kNoPlugin;
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect, 0.0f);
    width = rect != nullptr ? rect->right - rect->left : 0;
    height = rect != nullptr ? rect->bottom - rect->top : 0;
    return 0;
}

void VstInstrument::setKnobMode(int mode) {
    dispatch(effSetEditKnobMode, 0, mode, nullptr, 0.0f);
}

int VstInstrument::setSampleRate(float rate) {
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    return 0;
}

// The block is the plug-in's own memory and is not copied here. Pointer and size are made to
// agree: if either is unusable, the caller gets null and 0.
VstIntPtr VstInstrument::getChunk(void** block) {
    void* answer = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &answer, 0.0f);
    const bool valid = answer != nullptr && size > 0;
    if (block != nullptr) *block = valid ? answer : nullptr;
    return valid ? size : 0;
}

// The size travels in the value argument and the data in the pointer. Empty data is held back, so
// the plug-in keeps its current state.
VstIntPtr VstInstrument::setChunk(void* block, VstIntPtr size) {
    if (block == nullptr || size <= 0) return 0;
    return dispatch(effSetChunk, 0, size, block, 0.0f);
}

// The plug-in is not told the buffer's length, so the caller must supply enough room for a program
// name and its zero.
VstIntPtr VstInstrument::getProgramName(char* buffer) {
    return buffer != nullptr ? dispatch(effGetProgramName, 0, 0, buffer, 0.0f) : 0;
}

VstIntPtr VstInstrument::setProgramName(char* buffer) {
    return buffer != nullptr ? dispatch(effSetProgramName, 0, 0, buffer, 0.0f) : 0;
}

int VstInstrument::getNumParams() {
    AEffect* effect = effect_.load();
    return effect != nullptr ? effect->numParams : 0;
}

float VstInstrument::getParameter(int index) {
    AEffect* effect = effect_.load();
    return effect != nullptr && effect->getParameter != nullptr
               ? effect->getParameter(effect, index)
               : 0.0f;
}

void VstInstrument::setParameter(int index, float value) {
    AEffect* effect = effect_.load();
    if (effect != nullptr && effect->setParameter != nullptr)
        effect->setParameter(effect, index, value);
}

bool VstInstrument::programsAreChunks() {
    AEffect* effect = effect_.load();
    return effect != nullptr && (effect->flags & effFlagsProgramChunks) != 0;
}

// --- settings ---------------------------------------------------------------------------------

template <class T> int VstInstrument::store(std::atomic<T>& field, T value) {
    // exchange returns the old value, so storing the same value again does not mark the instrument
    // as modified. Relaxed order is enough because no other data is published through a setting.
    if (field.exchange(value, std::memory_order_relaxed) != value) setModified(true);
    return 0;
}

// A negative port accepts messages from every port, as receiveMidi tests it.
int VstInstrument::setMidiPort(int port) {
    return store(port_, port);
}

// Channel 0 accepts all channels; 1 to 16 select one.
int VstInstrument::setMidiChannel(int channel) {
    return store(channel_, channel);
}

int VstInstrument::setKeyRangeEnabled(bool on) {
    return store(keyRangeEnabled_, on);
}

// Both bounds are inclusive and are compared with the key as played, before transposition.
int VstInstrument::setKeyRange(int low, int high) {
    store(lowKey_, low);
    return store(highKey_, high);
}

int VstInstrument::setTranspose(int octaves) {
    return store(transpose_, octaves);
}

// Reaches only the first two outputs; any others keep the channel given in load. A plug-in with
// one output ignores b.
int VstInstrument::setOutputPair(int a, int b) {
    if (numOutputs_ > 0) store(outputMap_[0], a);
    if (numOutputs_ > 1) store(outputMap_[1], b);
    return 0;
}

int VstInstrument::setInputPair(int a, int b) {
    if (numInputs_ > 0) store(inputMap_[0], a);
    if (numInputs_ > 1) store(inputMap_[1], b);
    return 0;
}

int VstInstrument::outputChannel(int output) const {
    return output >= 0 && output < numOutputs_
               ? outputMap_[static_cast<std::size_t>(output)].load(std::memory_order_relaxed)
               : -1;
}

int VstInstrument::inputChannel(int input) const {
    return input >= 0 && input < numInputs_
               ? inputMap_[static_cast<std::size_t>(input)].load(std::memory_order_relaxed)
               : -1;
}

void VstInstrument::setListener(Listener listener, void* user) {
    listener_ = listener;
    listenerUser_ = user;
}

// --- host requests ----------------------------------------------------------------------------

VstIntPtr VstInstrument::handleHostRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* /*ptr*/, float /*opt*/) noexcept {
    if (opcode == audioMasterGetTime) {
        const double tempo = clockTempo();
        // Answers null to the plug-in while no tempo is known. Otherwise the answer points to a
        // member, so it stays valid after the return but is overwritten by the next request.
        if (tempo <= 0.0) return 0;
        timeInfo_.flags |= kVstTempoValid;
        timeInfo_.tempo = tempo;
        return reinterpret_cast<VstIntPtr>(&timeInfo_);
    }
    // Automation and display updates (a new chunk or program) tell the window of a change.
    if ((opcode == audioMasterAutomate || opcode == audioMasterSizeWindow ||
         opcode == audioMasterUpdateDisplay) &&
        listener_ != nullptr)
        listener_(slot_, opcode, index, opcode == audioMasterAutomate ? 0 : value, listenerUser_);
    return 0;
}

// --- MIDI -------------------------------------------------------------------------------------

void VstInstrument::countClock() noexcept {
    // MIDI clock sends 24 ticks per quarter note, so timing whole groups gives one beat and evens
    // out the jitter of single ticks.
    if (++clockCount_ < 24) return;
    clockCount_ = 0;
    const std::int64_t now = clock_.nowMs();
    // The first group only sets the starting time; a tempo needs two.
    if (lastClockGroup_ >= 0) {
        // A clock that did not move forward gives no tempo.
        if (now <= lastClockGroup_) return;
        // Milliseconds per beat become beats per minute: 500 ms gives 60000 / 500 = 120.
        clockTempo_.store(60000.0 / static_cast<double>(now - lastClockGroup_),
                          std::memory_order_relaxed);
    }
    lastClockGroup_ = now;
}

void VstInstrument::receiveMidi(int port, std::int32_t message) noexcept {
    const int portFilter = port_.load(std::memory_order_relaxed);
    if (portFilter >= 0 && portFilter != port) return;
    const int status = statusOf(message);
    // Clock is handled before the channel test because its low four bits are no channel: 0xF8
    // would pass as channel 9. It is counted here and not queued.
    if (status == 0xF8) {
        countClock();
        return;
    }
    const int channel = channel_.load(std::memory_order_relaxed);
    // The status holds channels from 0 and the setting counts from 1, so 0x93 matches setting 4.
    if (channel != 0 && channel != (status & 0x0F) + 1) return;
    // Other messages skip the key steps, since their first data byte is a controller number or a
    // value and must not be moved.
    if (!isNoteMessage(status)) {
        queue_.push(message);
        return;
    }
    const int key = (message >> 8) & 0xFF;
    if (keyRangeEnabled_.load(std::memory_order_relaxed) &&
        (key > highKey_.load(std::memory_order_relaxed) ||
         key < lowKey_.load(std::memory_order_relaxed)))
        return;
    if (const int octaves = transpose_.load(std::memory_order_relaxed); octaves != 0) {
        // Keys moved past either end stop at the limit: key 120 up one octave gives 127, not 132.
        const int moved = std::clamp(key + 12 * octaves, 0, 127);
        // Only the key byte is replaced: 0x643C90 up one octave turns key 60 into 72 and gives
        // 0x644890.
        message = (message & ~0xFF00) | (moved << 8);
    }
    queue_.push(message);
}

// Only raises a flag, so it can be called outside the render. The events go out at the next slice,
// and several requests before then become one.
void VstInstrument::allNotesOff() noexcept {
    panic_.store(true, std::memory_order_release);
}

// Sends at most one queued message per call, so five waiting messages spread over five slices. A
// pending all-notes-off goes first, in a dispatcher call of its own, and the queued message still
// follows in the same slice.
void VstInstrument::sendNextMidiEvent(AEffect* effect) noexcept {
    int count = 0;
    // The exchange reads and clears in one step, so a request raised during this call is kept for
    // the next.
    if (panic_.exchange(false, std::memory_order_acq_rel)) {
        for (int c = 0; c < kChannels; ++c) {
            const std::int32_t m = kAllNotesOff | c;
            events_[c].midiData[0] = static_cast<char>(m & 0xFF);
            events_[c].midiData[1] = static_cast<char>((m >> 8) & 0xFF);
            events_[c].midiData[2] = 0;
            // The list holds generic event pointers; the plug-in recognises the MIDI layout by the
            // type set in the constructor.
            eventList_.events[count++] = reinterpret_cast<VstEvent*>(&events_[c]);
        }
        eventList_.numEvents = count;
        // The null after the last event means the list needs room for kChannels + 1 pointers.
        eventList_.events[count] = nullptr;
        effect->dispatcher(effect, effProcessEvents, 0, 0, &eventList_, 0.0f);
    }
    const std::int32_t message = queue_.pop();
    // A 0 from the queue means it is empty; no real message is 0, because its status byte has the
    // top bit set.
    if (message == 0) return;
    // The panic events are delivered; their slots can carry the next message.
    VstMidiEvent& e = events_[0];
    e.midiData[0] = static_cast<char>(message & 0xFF);
    e.midiData[1] = static_cast<char>((message >> 8) & 0xFF);
    e.midiData[2] = static_cast<char>((message >> 16) & 0xFF);
    e.midiData[3] = 0;
    eventList_.numEvents = 1;
    eventList_.events[0] = reinterpret_cast<VstEvent*>(&e);
    eventList_.events[1] = nullptr;
    effect->dispatcher(effect, effProcessEvents, 0, 0, &eventList_, 0.0f);
}

// --- render -----------------------------------------------------------------------------------

void VstInstrument::process(float** inputs, int inputCount, float** outputs, int outputCount,
                            int frames) noexcept {
    AEffect* effect = effect_.load(std::memory_order_acquire);
    if (effect == nullptr) {
        // Without a plug-in the waiting messages are thrown away, so they do not sound late once
        // one is loaded.
        queue_.drain();
        return;
    }
    // The pointers are rebuilt on each call, because the slices below move them and the channel
    // map may have changed.
    for (int i = 0; i < numOutputs_; ++i) {
        const int m = outputMap_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
        float* device = outputs != nullptr && m >= 0 && m < outputCount ? outputs[m] : nullptr;
        // An output without a device channel still needs somewhere to write. It gets the scratch
        // buffer, whose pointer is not advanced, so each slice reuses it from the start and it
        // need only hold kSlice samples.
        outputPointers_[static_cast<std::size_t>(i)] = device != nullptr ? device : scratchOut_;
        outputAdvances_[static_cast<std::size_t>(i)] = device != nullptr;
    }
    for (int j = 0; j < numInputs_; ++j) {
        const int m = inputMap_[static_cast<std::size_t>(j)].load(std::memory_order_relaxed);
        float* device = inputs != nullptr && m >= 0 && m < inputCount ? inputs[m] : nullptr;
        inputPointers_[static_cast<std::size_t>(j)] = device != nullptr ? device : scratchIn_;
        inputAdvances_[static_cast<std::size_t>(j)] = device != nullptr;
    }
    // With no frames nothing is taken from the queue, so its messages wait for the next call.
    if (frames <= 0) return;
    // Rendering in slices lets a MIDI message take effect inside a long device buffer. A length of
    // 3 * kSlice + 5 gives three slices and a rest of 5.
    const int slices = frames / kSlice;
    const int rest = frames - slices * kSlice;
    for (int s = 0; s < slices; ++s) {
        sendNextMidiEvent(effect);
        effect->process(effect, inputPointers_.get(), outputPointers_.get(), kSlice);
        for (int i = 0; i < numOutputs_; ++i)
            if (outputAdvances_[static_cast<std::size_t>(i)])
                outputPointers_[static_cast<std::size_t>(i)] += kSlice;
        for (int j = 0; j < numInputs_; ++j)
            if (inputAdvances_[static_cast<std::size_t>(j)])
                inputPointers_[static_cast<std::size_t>(j)] += kSlice;
    }
    // The rest gets its own message too, so buffers shorter than a slice still move the queue on.
    // The pointers need no advance afterwards.
    if (rest > 0) {
        sendNextMidiEvent(effect);
        effect->process(effect, inputPointers_.get(), outputPointers_.get(), rest);
    }
}

} // namespace standalone
