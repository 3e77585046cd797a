/*
 * Ties the audio device, the MIDI inputs and a table of instrument slots together in one object
 * for the whole program. The device and MIDI callbacks walk the table inside a pass of the gate,
 * while creating and removing instruments swap pointers and wait for those passes to end before
 * freeing anything. Changes to the table are not locked against each other, so they must stay on
 * one thread. start wires up the callbacks and the idle thread, idleAll does the periodic work,
 * and stop undoes it all. The remaining calls forward to an instrument or the audio object, with a
 * neutral answer when there is none.
 */
#include "standalone/application.h"

#include "standalone/standalone_error.h"
#include "standalone/vst_instrument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sys/resource.h>
#include <unistd.h>

namespace standalone {

// The instrument table: a fixed array replaced whole when it grows.
struct Application::Table {
    // make_unique value-initializes the array, so every slot starts out null, meaning free.
    explicit Table(int size)
        : capacity(size),
          entries(std::make_unique<std::atomic<VstInstrument*>[]>(static_cast<std::size_t>(size))) {
    }
    int capacity;
    std::unique_ptr<std::atomic<VstInstrument*>[]> entries;
    std::atomic<VstInstrument*>& at(int i) { return entries[static_cast<std::size_t>(i)]; }
};

namespace {

std::unique_ptr<Application>& theApplication() {
    static std::unique_ptr<Application> application;
    return application;
}

} // namespace

// The object is built on first use. A call after shutdown would therefore build a fresh one that
// has not been started.
Application& Application::instance() {
    auto& application = theApplication();
    if (!application) application = std::make_unique<Application>();
    return *application;
}

int Application::shutdown() {
    auto& application = theApplication();
    // Stopping comes before the reset because reset clears the pointer before it destroys the
    // object. Code that calls instance() while instruments close thus still reaches this object
    // instead of creating another.
    if (application) application->stop();
    application.reset();
    return 0;
}

Application::Application(Clock& clock) : table_(new Table(kInitialCapacity)), clock_(clock) {}

Application::~Application() {
    // Returns at once if stop has already run. The table is deleted afterwards because stop walks
    // it.
    stop();
    delete table_.load();
}

// The back ends are moved into new audio and MIDI objects, and the render callback is set before
// the MIDI ports open. A null poster means no idle thread; idleAll then has to be driven by the
// caller.
int Application::start(void* mainWindow, Backends backends, IdlePoster poster) {
    audio_ = std::make_unique<Audio>();
    midi_ = std::make_unique<MidiDirectX>(std::move(backends.midi));
    audio_->init(std::move(backends.audio));
    audio_->setRenderCallback(&Application::audioCallback, this);
    midi_->openAll();
    midi_->setCallback(&Application::midiCallback, this);
    stopped_ = false;
    if (poster != nullptr) {
        idleRunning_.store(true);
        // The poster runs on this extra thread, about 20 times a second. Linux keeps the nice
        // value per thread, so passing the thread's own id leaves the other threads' priority
        // alone.
        idleThread_ = std::thread([this, poster, mainWindow] {
            // Below normal priority: the idle only posts a message.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
            while (idleRunning_.load()) {
                poster(mainWindow);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    return 0;
}

int Application::stop() {
    if (stopped_) return 0;
    // Set before the teardown so that a nested or repeated call returns at once.
    stopped_ = true;
    // The sources of callbacks go first, then the instruments, and the audio and MIDI objects
    // last. The instruments can so still be closed while those objects exist.
    if (midi_) midi_->closeAll();
    if (audio_) audio_->detachRender();
    Table* table = table_.load();
    // Walks the full capacity instead of the highest slot, since removeInstrument skips empty
    // slots and lowers the highest one as it goes.
    for (int slot = 0; slot < table->capacity; ++slot)
        removeInstrument(slot);
    // The idle thread would post to a window that is going away.
    idleRunning_.store(false);
    // The thread notices the flag only after its sleep, so the join may take about 50 ms.
    if (idleThread_.joinable()) idleThread_.join();
    audio_.reset();
    midi_.reset();
    return 0;
}

void Application::setHostListener(HostListener listener, void* user) {
    hostListener_ = listener;
    hostUser_ = user;
}

void Application::setDeviceLostListener(DeviceLostListener listener, void* user) {
    deviceLostListener_ = listener;
    deviceLostUser_ = user;
}

// --- instruments ------------------------------------------------------------------------------

int Application::capacity() const {
    return table_.load(std::memory_order_acquire)->capacity;
}

// Gives null for a slot out of range or empty. It takes no gate pass, so the pointer is good only
// while nobody can remove that instrument; the callback threads read the table inside their own
// pass instead.
VstInstrument* Application::instrumentAt(int slot) const {
    Table* table = table_.load(std::memory_order_acquire);
    return slot >= 0 && slot < table->capacity ? table->at(slot).load(std::memory_order_acquire)
                                               : nullptr;
}

// Takes the lowest free slot, so numbers of removed instruments are used again. It returns the
// slot, or the code of load unchanged when that is not 0; the failed instrument is then freed and
// never enters the table.
int Application::createInstrument(std::string_view productName) {
    Table* table = table_.load();
    int slot = 0;
    while (slot < table->capacity && table->at(slot).load() != nullptr)
        ++slot;
    if (slot == table->capacity) {
        // A full table of 4 becomes one of 8, and the new instrument gets slot 4. The copy is
        // complete before it is published, so a callback sees either the old table or the whole
        // new one.
        auto grown = std::make_unique<Table>(table->capacity * 2);
        for (int i = 0; i < table->capacity; ++i)
            grown->at(i).store(table->at(i).load());
        table_.store(grown.release(), std::memory_order_release);
        // A callback may have fetched the old table just before the swap. Deleting it without this
        // wait would pull it away under that pass.
        gate_.waitForReaders();
        delete table;
        table = table_.load();
    }
    auto instrument = std::make_unique<VstInstrument>(slot, clock_);
    if (const int result = instrument->load(productName); result != 0) return result;
    instrument->setListener(&Application::instrumentCallback, this);
    VstInstrument* stored = instrument.release();
    // The release store pairs with the callbacks' acquire load, so they see a fully loaded
    // instrument. The highest slot is raised after it; a callback that still reads the old bound
    // merely leaves the new instrument out of that pass.
    table->at(slot).store(stored, std::memory_order_release);
    if (slot > highest_.load()) highest_.store(slot, std::memory_order_release);
    stored->setKnobMode(knobMode_);
    // The rate is 0 when there is no audio object, and such a value must not reach the instrument.
    if (const double rate = getSampleRate(); rate > 0.0)
        stored->setSampleRate(static_cast<float>(rate));
    return slot;
}

// The order is unpublish, wait, close, delete. New passes no longer find the pointer once it is
// exchanged for null, and the wait outlasts those that already hold it.
void Application::removeInstrument(int slot) {
    Table* table = table_.load();
    if (slot < 0 || slot >= table->capacity) return;
    VstInstrument* instrument = table->at(slot).exchange(nullptr);
    if (instrument == nullptr) return;
    if (slot == highest_.load()) {
        // Searches down for the next used slot: with 0 and 2 in use, removing 2 passes the empty 1
        // and ends at 0. The bound is also 0 when nothing is left, so walkers must still check
        // slot 0 for null.
        int lower = slot - 1;
        while (lower > 0 && table->at(lower).load() == nullptr)
            --lower;
        highest_.store(std::max(lower, 0), std::memory_order_release);
    }
    gate_.waitForReaders();
    instrument->close();
    delete instrument;
}

int Application::openEditor(int slot, void* window) {
    VstInstrument* i = instrumentAt(slot);
    return i != nullptr ? i->openEditor(window) : 0;
}

VstIntPtr Application::dispatchToInstrument(int slot, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt) {
    VstInstrument* i = instrumentAt(slot);
    return i != nullptr ? i->dispatch(opcode, index, value, ptr, opt) : 0;
}

// Expands to a declaration and a return, so it must form the whole body of a function that has a
// parameter named slot. The call's arguments are evaluated only when the instrument exists.
#define TW_FORWARD(call, empty)                                                                    \
    VstInstrument* i = instrumentAt(slot);                                                         \
    return i != nullptr ? i->call : empty

int Application::setMidiPort(int slot, int port) {
    TW_FORWARD(setMidiPort(port), 0);
}
int Application::setMidiChannel(int slot, int channel) {
    TW_FORWARD(setMidiChannel(channel), 0);
}
int Application::setKeyRangeEnabled(int slot, bool on) {
    TW_FORWARD(setKeyRangeEnabled(on), 0);
}
int Application::setKeyRange(int slot, int low, int high) {
    TW_FORWARD(setKeyRange(low, high), 0);
}
int Application::setTranspose(int slot, int octaves) {
    TW_FORWARD(setTranspose(octaves), 0);
}
int Application::setOutputPair(int slot, int a, int b) {
    TW_FORWARD(setOutputPair(a, b), 0);
}
int Application::setInputPair(int slot, int a, int b) {
    TW_FORWARD(setInputPair(a, b), 0);
}
int Application::getNumParams(int slot) {
    TW_FORWARD(getNumParams(), 0);
}
float Application::getParameter(int slot, int index) {
    TW_FORWARD(getParameter(index), 0.0f);
}
void Application::setParameter(int slot, int index, float value) {
    if (VstInstrument* i = instrumentAt(slot)) i->setParameter(index, value);
}
bool Application::programsAreChunks(int slot) {
    TW_FORWARD(programsAreChunks(), false);
}
VstIntPtr Application::getChunk(int slot, void** block) {
    TW_FORWARD(getChunk(block), 0);
}
VstIntPtr Application::setChunk(int slot, void* block, VstIntPtr size) {
    TW_FORWARD(setChunk(block, size), 0);
}
VstIntPtr Application::getProgramName(int slot, char* buffer) {
    TW_FORWARD(getProgramName(buffer), 0);
}
VstIntPtr Application::setProgramName(int slot, char* buffer) {
    TW_FORWARD(setProgramName(buffer), 0);
}
bool Application::isModified(int slot) {
    TW_FORWARD(modified(), false);
}
#undef TW_FORWARD

void Application::setModified(int slot, bool flag) {
    if (VstInstrument* i = instrumentAt(slot)) i->setModified(flag);
}

void Application::setKnobMode(int mode) {
    // Kept so that createInstrument can give the same mode to instruments made later.
    knobMode_ = mode;
    for (int slot = 0; slot <= highestSlot(); ++slot)
        if (VstInstrument* i = instrumentAt(slot)) i->setKnobMode(mode);
}

void Application::setInstrumentsSampleRate(float rate) {
    for (int slot = 0; slot <= highestSlot(); ++slot)
        if (VstInstrument* i = instrumentAt(slot)) i->setSampleRate(rate);
}

void Application::allNotesOff() {
    for (int slot = 0; slot <= highestSlot(); ++slot)
        if (VstInstrument* i = instrumentAt(slot)) i->allNotesOff();
}

// Serves the audio object's requests first, then passes on a changed sample rate, and gives the
// editors their time last.
void Application::idleAll() {
    // A plug-in's idle may run a modal loop that delivers the next idle message.
    if (inIdle_) return;
    inIdle_ = true;
    if (audio_) {
        std::string lost;
        const int result = audio_->serviceRequests(&lost);
        // A device name filled in by the call is the sign of a loss; the result then travels along
        // as the error code.
        if (!lost.empty() && deviceLostListener_ != nullptr)
            deviceLostListener_(lost, result, deviceLostUser_);
        followSampleRate();
    }
    // The bound and the pointer are looked up afresh at each step, so a slot emptied during an
    // earlier editIdle is skipped.
    for (int slot = 0; slot <= highestSlot(); ++slot)
        if (VstInstrument* i = instrumentAt(slot)) i->editIdle();
    inIdle_ = false;
}

VstIntPtr Application::instrumentCallback(int slot, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* user) {
    auto* self = static_cast<Application*>(user);
    return self->hostListener_ != nullptr
               ? self->hostListener_(slot, opcode, index, value, self->hostUser_)
               : 0;
}

// --- device and MIDI threads ------------------------------------------------------------------

void Application::audioCallback(float** inputs, int inputCount, float** outputs, int outputCount,
                                int frames, void* user) {
    static_cast<Application*>(user)->processAudio(inputs, inputCount, outputs, outputCount, frames);
}

int Application::midiCallback(int port, std::int32_t message, void* user) {
    static_cast<Application*>(user)->routeMidi(port, message);
    return 0;
}

void Application::processAudio(float** inputs, int inputCount, float** outputs, int outputCount,
                               int frames) noexcept {
    const std::int64_t begin = clock_.nowUs();
    {
        // The pass covers just the part that uses table and instrument pointers. The clipping
        // below runs outside it, so a waiting removal is not held up by that work.
        QuiescentGate::Pass pass(gate_);
        Table* table = table_.load(std::memory_order_acquire);
        // The table and the bound are read separately. If the table grows from 4 to 8 between the
        // two reads, the bound may be 4 while this pass still holds the old table; the minimum
        // keeps the index at 3.
        const int highest = std::min(highest_.load(std::memory_order_acquire), table->capacity - 1);
        for (int slot = 0; slot <= highest; ++slot)
            if (VstInstrument* i = table->at(slot).load(std::memory_order_acquire))
                i->process(inputs, inputCount, outputs, outputCount, frames);
    }
    // Limits the finished output to the range -1.0 to 1.0 once every instrument has run: 1.3
    // becomes 1.0. Null channel buffers are passed over.
    for (int c = 0; c < outputCount && outputs != nullptr; ++c) {
        float* out = outputs[c];
        if (out == nullptr) continue;
        for (int k = 0; k < frames; ++k) {
            const float x = out[k];
            // NaN fails both comparisons; it would otherwise reach the device as noise.
            out[k] = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x == x ? x : 0.0f;
        }
    }
    measureLoad(clock_.nowUs() - begin, frames);
}

// Gathers blocks until they cover more than 50 ms, then stores render time over playing time. At
// 44100 Hz, blocks of 512 frames last 11.61 ms, so five make 58.05 ms; at 2 ms of rendering each
// the stored load is 10 / 58.05, about 0.17.
void Application::measureLoad(std::int64_t renderUs, int frames) noexcept {
    const double rate = audio_ ? audio_->sampleRate() : 0.0;
    if (rate <= 0.0) return;
    renderUs_ += renderUs;
    blockMs_ += static_cast<double>(frames) * 1000.0 / rate;
    if (blockMs_ > 50.0) {
        // Relaxed order is enough because each load is a number on its own and announces no other
        // data.
        loads_[loadIndex_].store(
            static_cast<float>(static_cast<double>(renderUs_) / 1000.0 / blockMs_),
            std::memory_order_relaxed);
        renderUs_ = 0;
        blockMs_ = 0.0;
        loadIndex_ = (loadIndex_ + 1) % kLoadWindows;
    }
}

// Hands each message to every instrument together with its port; no selection by port or channel
// happens here. It takes its own gate pass, so a removal waits for MIDI delivery as well as for
// audio.
void Application::routeMidi(int port, std::int32_t message) noexcept {
    QuiescentGate::Pass pass(gate_);
    Table* table = table_.load(std::memory_order_acquire);
    const int highest = std::min(highest_.load(std::memory_order_acquire), table->capacity - 1);
    for (int slot = 0; slot <= highest; ++slot)
        if (VstInstrument* i = table->at(slot).load(std::memory_order_acquire))
            i->receiveMidi(port, message);
}

// The mean of the last windows, where 1.0 means rendering took as long as playing. A sudden change
// shows fully only after every window has been replaced, and the value stands still while no audio
// is rendered.
float Application::getCpuLoad() const {
    float sum = 0.0f;
    for (const auto& load : loads_)
        sum += load.load(std::memory_order_relaxed);
    return sum / static_cast<float>(kLoadWindows);
}

// --- audio and MIDI facade --------------------------------------------------------------------

std::string Application::getProtocolName(int i) const {
    return i == 0 ? "Direct X" : i == 1 ? "Asio" : "";
}

// 0 is a real protocol number, so the absence of an audio object, as after stop, is told by -1.
int Application::getProtocolIndex() const {
    return audio_ ? audio_->protocol() : -1;
}

int Application::selectProtocol(int i) {
    return audio_ ? audio_->selectProtocol(i) : 0;
}

int Application::getDeviceCount() {
    return audio_ ? audio_->deviceCount() : 0;
}

std::string Application::getDeviceName(int i) {
    return audio_ ? audio_->deviceName(i) : std::string();
}

int Application::getDeviceIndex() const {
    return audio_ ? audio_->device() : -1;
}

int Application::scanDevices() {
    return audio_ ? audio_->scanDevices() : 0;
}

int Application::openDevice(int i) {
    if (!audio_) return 0;
    const int result = audio_->openDevice(i);
    // Done whatever the result, because followSampleRate itself ignores a missing or unchanged
    // rate.
    followSampleRate();
    return result;
}

void Application::followSampleRate() {
    const double rate = getSampleRate();
    // Instruments are told just once per change: going from 44100 to 48000 reaches them, and later
    // calls at 48000 end here.
    if (rate <= 0.0 || rate == toldRate_) return;
    toldRate_ = rate;
    setInstrumentsSampleRate(static_cast<float>(rate));
}

int Application::getOutputCount() const {
    return audio_ ? audio_->outputCount() : 0;
}

std::string Application::getOutputName(int i) const {
    return audio_ ? audio_->outputName(i) : std::string();
}

int Application::getInputCount() const {
    return audio_ ? audio_->inputCount() : 0;
}

std::string Application::getInputName(int i) const {
    return audio_ ? audio_->inputName(i) : std::string();
}

void Application::getBufferSizeLimits(int& minimum, int& maximum, int& granularity) const {
    // Zeroed first so that the caller gets defined values even without an audio object.
    minimum = maximum = granularity = 0;
    if (audio_) audio_->bufferSizeLimits(minimum, maximum, granularity);
}

int Application::getLatency() const {
    return audio_ ? audio_->latency() : 0;
}

int Application::setLatency(int frames) {
    return audio_ ? audio_->setLatency(frames) : 0;
}

// Unlike the neighbouring calls, it answers with a refusal instead of 0 when there is no audio
// object.
int Application::canSampleRate(double rate) {
    return audio_ ? audio_->canSampleRate(rate) : kSampleRateRefused;
}

// Changes the device only. The instruments learn the new rate from followSampleRate, at the next
// idleAll or openDevice.
int Application::setSampleRate(double rate) {
    return audio_ ? audio_->setSampleRate(rate) : 0;
}

double Application::getSampleRate() const {
    return audio_ ? audio_->sampleRate() : 0.0;
}

bool Application::hasControlPanel() {
    return audio_ && audio_->hasControlPanel();
}

int Application::showControlPanel() {
    return audio_ ? audio_->showControlPanel() : 0;
}

int Application::getMidiInputCount() const {
    return midi_ ? midi_->portCount() : 0;
}

std::string Application::getMidiInputName(int i) const {
    return midi_ ? midi_->portName(i) : std::string("none");
}

} // namespace standalone
