/*
 * Moves blocks of samples between the channel FIFOs and the render callback, and switches
 * protocols and devices around that flow. A device tick enters renderPump, which sizes a block
 * from the FIFOs, gathers one pointer per channel and calls Audio::render through the owner set in
 * init. On the user-interface side, Audio steers the one manager that selected_ names, and open_
 * is an index into that manager's device list.
 */
#include "standalone/audio.h"

#include "standalone/standalone_error.h"

#include <algorithm>
#include <cmath>

namespace standalone {

// --- channels ---------------------------------------------------------------------------------

void AudioOut::writeRegion(int n, float*& pointer, int& length) noexcept {
    // Only the first part is handed out. When the region wraps at the FIFO's end, length is
    // smaller than n and renderPump shortens its block to match.
    const FifoRegion r = fifo_.writeRegion(n);
    pointer = r.first;
    length = r.firstLength;
}

int AudioIn::availableFrames(int max) noexcept {
    return std::min(max, fifo_.contiguousFill());
}

void AudioIn::readRegion(int n, float*& pointer, int& length) noexcept {
    // Wrapped samples are joined first, so that the first part can hold the whole region. When
    // fewer than n are filled, length shows it and renderPump gives up its pass.
    fifo_.ensureContiguous(n);
    const FifoRegion r = fifo_.readRegion(std::min(n, fifo_.fillCount()));
    pointer = r.first;
    length = r.firstLength;
}

void AudioIn::readWithGain(int n, float* buffer) noexcept {
    fifo_.readInto(buffer, n);
    if (buffer == nullptr || n <= 0) return;
    if (currentGain_ == targetGain_) {
        if (currentGain_ != 1.0f) {
            for (int k = 0; k < n; ++k)
                buffer[k] *= currentGain_;
        }
    } else {
        // The ramp starts at the current gain and ends one step short of the target, with which
        // the next block begins. From 1 to 0 over 4 samples the factors are 1, 0.75, 0.5 and 0.25.
        const float step = (targetGain_ - currentGain_) / static_cast<float>(n);
        for (int k = 0; k < n; ++k)
            buffer[k] *= currentGain_ + static_cast<float>(k) * step;
        currentGain_ = targetGain_;
    }
    float blockPeak = 0.0f;
    for (int k = 0; k < n; ++k)
        blockPeak = std::max(blockPeak, std::fabs(buffer[k]));
    // A louder block raises the peak at once; otherwise it falls by a thousandth per call, so the
    // decay speed depends on the block size.
    peak_ = peak_ < blockPeak ? blockPeak : peak_ * 0.999f;
}

// --- manager ----------------------------------------------------------------------------------

void AudioManager::addOutput(std::unique_ptr<AudioOut> out) {
    // A channel beyond kMaxChannels is dropped without an error. The limit keeps every channel
    // index inside the pump's fixed pointer tables.
    if (outputs_.size() < kMaxChannels) outputs_.push_back(std::move(out));
}

void AudioManager::addInput(std::unique_ptr<AudioIn> in) {
    if (inputs_.size() < kMaxChannels) inputs_.push_back(std::move(in));
}

std::string AudioManager::outputName(int i) const {
    return i >= 0 && i < outputCount() ? output(i)->name() : std::string();
}

std::string AudioManager::inputName(int i) const {
    return i >= 0 && i < inputCount() ? input(i)->name() : std::string();
}

namespace {

// Every input, then every output; the first failure is answered.
template <class OnInput, class OnOutput>
int firstFailure(const std::vector<std::unique_ptr<AudioIn>>& inputs,
                 const std::vector<std::unique_ptr<AudioOut>>& outputs, OnInput onInput,
                 OnOutput onOutput) {
    for (const auto& in : inputs)
        if (const int r = onInput(*in); r != 0) return r;
    for (const auto& out : outputs)
        if (const int r = onOutput(*out); r != 0) return r;
    return 0;
}

} // namespace

int AudioManager::prepare(int frames) {
    return firstFailure(
        inputs_, outputs_, [frames](AudioIn& in) { return in.setBufferSize(frames); },
        [frames](AudioOut& out) { return out.setBufferSize(frames); });
}

int AudioManager::releaseBuffers() {
    for (auto& out : outputs_)
        if (const int r = out->release(); r != 0) return r;
    return 0;
}

int AudioManager::start() {
    return firstFailure(
        inputs_, outputs_, [](AudioIn& in) { return in.start(); },
        [](AudioOut& out) { return out.start(); });
}

int AudioManager::stop() {
    return firstFailure(
        inputs_, outputs_, [](AudioIn& in) { return in.stop(); },
        [](AudioOut& out) { return out.stop(); });
}

void AudioManager::closeDevice() {
    inputs_.clear();
    outputs_.clear();
}

// With outputs that answer 200 and 0 and an input that offers 150, the result is 150. Without
// outputs it is 0, since inputs can only lower it.
int AudioManager::framesToRender() noexcept {
    // The largest over the outputs: a protocol may have passive outputs that answer 0.
    int n = 0;
    for (auto& out : outputs_)
        n = std::max(n, out->writableFrames());
    for (auto& in : inputs_)
        n = std::min(n, in->availableFrames(n));
    return n;
}

// Renders block after block until the outputs have no room or an input runs dry, because the room
// may come in more than one contiguous piece. Nothing commits a region after the callback, so
// asking for it must already move the FIFO on.
void AudioManager::renderPump() noexcept {
    inputsFromDevice();
    const int inputs = inputCount();
    const int outputs = outputCount();
    int n = framesToRender();
    while (n > 0) {
        for (int i = 0; i < inputs; ++i) {
            int length = 0;
            input(i)->readRegion(n, inputTable_[static_cast<std::size_t>(i)], length);
            // An input that cannot give the whole region leaves the device buffer as it was.
            if (length != n) return;
        }
        std::fill(inputTable_.begin() + inputs, inputTable_.end(), nullptr);
        for (int i = 0; i < outputs; ++i) {
            int length = 0;
            float*& p = outputTable_[static_cast<std::size_t>(i)];
            output(i)->writeRegion(n, p, length);
            // If 64 frames were wanted and only 40 are contiguous, n becomes 40, so the callback
            // is never told more frames than the shortest output region holds.
            if (length != n) n = length;
            std::fill_n(p, n, 0.0f);
        }
        std::fill(outputTable_.begin() + outputs, outputTable_.end(), nullptr);
        // An output without room would make every later pass render nothing, for ever.
        if (n <= 0) break;
        if (owner_ != nullptr)
            owner_->render(inputTable_.data(), inputs, outputTable_.data(), outputs, n);
        n = framesToRender();
    }
    outputsToDevice();
}

void AudioManager::inputsFromDevice() noexcept {
    for (auto& in : inputs_)
        in->fromDevice();
}

void AudioManager::outputsToDevice() noexcept {
    for (auto& out : outputs_)
        out->toDevice();
}

// --- facade -----------------------------------------------------------------------------------

Audio::~Audio() {
    closeDevice();
    closeProtocol();
}

int Audio::init(AudioProtocols protocols) {
    managers_[0] = std::move(protocols.directX);
    managers_[1] = std::move(protocols.asio);
    for (auto& m : managers_)
        if (m) m->setOwner(this);
    selectProtocol(0);
    return 0;
}

AudioManager* Audio::manager() const {
    const int p = protocol();
    return p >= 0 ? managers_[static_cast<std::size_t>(p)].get() : nullptr;
}

int Audio::selectProtocol(int i) {
    if (i == protocol()) return 0;
    // An unknown or missing protocol is refused before anything is closed, so the current one
    // stays. A failed scan, by contrast, is reported but the new protocol is selected all the
    // same.
    if (i < 0 || i >= kProtocolCount || !managers_[static_cast<std::size_t>(i)]) return -1;
    closeProtocol();
    const int scanned = managers_[static_cast<std::size_t>(i)]->scanDevices();
    selected_.store(i, std::memory_order_release);
    return scanned;
}

void Audio::closeProtocol() {
    AudioManager* m = manager();
    if (m == nullptr) return;
    // The order matters: closeDevice finds the manager through selected_, which is therefore
    // cleared last. It only stops the device and releases buffers; the manager's own closeDevice
    // then drops the channels.
    closeDevice();
    m->closeDevice();
    selected_.store(-1, std::memory_order_release);
}

int Audio::openDevice(int i) {
    if (i == open_) return 0;
    closeDevice();
    if (i < 0) return 0;
    AudioManager* m = manager();
    if (m == nullptr) return -1;
    int result = m->openDevice(i);
    if (result == 0) result = m->prepare(0);
    if (result == 0) result = m->start();
    // open_ is still -1 here, so Audio::closeDevice would do nothing; the steps are undone on the
    // manager directly.
    if (result != 0) {
        // A half-opened device must not keep a timer, a callback, buffers or a driver alive.
        m->stop();
        m->releaseBuffers();
        m->closeDevice();
        return result;
    }
    open_ = i;
    return 0;
}

void Audio::closeDevice() {
    if (open_ < 0) return;
    if (AudioManager* m = manager()) {
        m->stop();
        m->releaseBuffers();
    }
    open_ = -1;
}

void Audio::setRenderCallback(RenderCallback callback, void* user) {
    // The user pointer is stored first, so a render that sees the new callback through its acquire
    // load also sees the pointer that belongs to it.
    user_.store(user, std::memory_order_release);
    callback_.store(callback, std::memory_order_release);
}

void Audio::detachRender() {
    // Clearing comes before waiting: a render that starts later finds null, and one already inside
    // the gate is waited for.
    callback_.store(nullptr);
    renderGate_.waitForReaders();
}

void Audio::render(float** inputs, int inputCount, float** outputs, int outputCount,
                   int frames) noexcept {
    // The gate must be entered before the callback is loaded; in the other order detachRender
    // could return between the load and the call.
    QuiescentGate::Pass pass(renderGate_);
    if (RenderCallback callback = callback_.load(std::memory_order_acquire))
        callback(inputs, inputCount, outputs, outputCount, frames,
                 user_.load(std::memory_order_acquire));
}

int Audio::deviceCount() {
    AudioManager* m = manager();
    return m != nullptr ? m->deviceCount() : 0;
}

std::string Audio::deviceName(int i) {
    AudioManager* m = manager();
    return m != nullptr ? m->deviceName(i) : std::string();
}

int Audio::outputCount() const {
    const AudioManager* m = manager();
    return m != nullptr ? m->outputCount() : 0;
}

std::string Audio::outputName(int i) const {
    const AudioManager* m = manager();
    return m != nullptr ? m->outputName(i) : std::string();
}

int Audio::inputCount() const {
    const AudioManager* m = manager();
    return m != nullptr ? m->inputCount() : 0;
}

std::string Audio::inputName(int i) const {
    const AudioManager* m = manager();
    return m != nullptr ? m->inputName(i) : std::string();
}

void Audio::bufferSizeLimits(int& minimum, int& maximum, int& granularity) const {
    const AudioManager* m = manager();
    minimum = m != nullptr ? m->minBufferSize() : 0;
    maximum = m != nullptr ? m->maxBufferSize() : 0;
    granularity = m != nullptr ? m->bufferGranularity() : 0;
}

int Audio::latency() const {
    const AudioManager* m = manager();
    return m != nullptr ? m->latency() : 0;
}

int Audio::setLatency(int frames) {
    AudioManager* m = manager();
    return m != nullptr ? m->setLatency(frames) : 0;
}

int Audio::canSampleRate(double rate) {
    AudioManager* m = manager();
    return m != nullptr ? m->canSampleRate(rate) : kSampleRateRefused;
}

int Audio::setSampleRate(double rate) {
    AudioManager* m = manager();
    return m != nullptr ? m->setSampleRate(rate) : 0;
}

double Audio::sampleRate() const {
    const AudioManager* m = manager();
    return m != nullptr ? m->sampleRate() : 0.0;
}

bool Audio::hasControlPanel() {
    AudioManager* m = manager();
    return m != nullptr && m->hasControlPanel();
}

int Audio::scanDevices() {
    AudioManager* m = manager();
    if (m == nullptr) return 0;
    // The name identifies the open device, since a new list may shift the indexes: a device that
    // moves from 2 to 0 sets open_ to 0. Of several equal names the first match is taken; without
    // a match open_ stays.
    const std::string open = open_ >= 0 ? m->deviceName(open_) : std::string();
    const int result = m->scanDevices();
    // The manager keeps the open device listed, perhaps at another index.
    if (open_ >= 0 && m->deviceName(open_) != open) {
        for (int i = 0; i < m->deviceCount(); ++i) {
            if (m->deviceName(i) != open) continue;
            open_ = i;
            break;
        }
    }
    return result;
}

int Audio::serviceRequests(std::string* lostDevice) {
    AudioManager* m = manager();
    if (m == nullptr) return 0;
    if (const int lost = open_ >= 0 ? m->deviceLost() : 0; lost != 0) {
        // The name must be read before closing, which sets open_ to -1. The manager is closed
        // before the scan because a scan keeps an open device listed.
        if (lostDevice != nullptr) *lostDevice = m->deviceName(open_);
        closeDevice();
        m->closeDevice();
        m->scanDevices();
        return lost;
    }
    return m->serviceRequests();
}

int Audio::showControlPanel() {
    AudioManager* m = manager();
    return m != nullptr ? m->showControlPanel() : 0;
}

} // namespace standalone
