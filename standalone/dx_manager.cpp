/*
 * Plays two FIFOs as one 16-bit stereo stream through a looping sound buffer, paced by a periodic
 * timer. Output 0 owns the device, the timer and the write position; passive output 1 only holds
 * the right channel's FIFO, which output 0 drains. A tick tops the buffer up when less than the
 * latency is queued, then runs the render pump to refill the FIFOs.
 */
#include "standalone/dx_manager.h"

#include "standalone/standalone_error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace standalone {

// --- channel ----------------------------------------------------------------------------------

DXAudioOut::DXAudioOut(DXManager& manager, int index, bool passive, std::string identifier,
                       std::string name)
    : AudioOut(index, std::move(name)), manager_(manager), passive_(passive),
      identifier_(std::move(identifier)) {}

DXAudioOut::~DXAudioOut() {
    // The timer callback uses the buffers that release frees, so it has to be stopped first.
    stop();
    release();
}

int DXAudioOut::setBufferSize(int /*frames*/) {
    if (!fifo().allocate(kBufferFrames, manager_.latency())) return kDsNoSecondaryBuffer;
    if (passive_) return 0;
    writePosition_ = 0;
    device_ = manager_.system().createDevice(identifier_);
    if (!device_) return kDsNoDevice;
    if (!device_->setCooperativeLevel(manager_.window())) return kDsNoCooperativeLevel;
    primary_ = device_->createPrimaryBuffer();
    if (!primary_) return kDsNoPrimaryBuffer;
    secondary_ = device_->createSecondaryBuffer(kBufferFrames * ds::kFrameBytes);
    if (!secondary_) return kDsNoSecondaryBuffer;
    void* first = nullptr;
    void* second = nullptr;
    int firstBytes = 0;
    int secondBytes = 0;
    // The looping buffer plays before the first write reaches it, so it is filled with silence.
    if (secondary_->lock(0, kBufferFrames * ds::kFrameBytes, &first, &firstBytes, &second,
                         &secondBytes)) {
        if (first != nullptr) std::memset(first, 0, static_cast<std::size_t>(firstBytes));
        if (second != nullptr) std::memset(second, 0, static_cast<std::size_t>(secondBytes));
        secondary_->unlock();
    }
    return 0;
}

int DXAudioOut::release() {
    fifo().release();
    if (passive_) return 0;
    secondary_.reset();
    if (device_ && primary_) device_->releasePrimaryBuffer();
    primary_ = false;
    device_.reset();
    return 0;
}

int DXAudioOut::start() {
    if (passive_) return 0;
    busy_.store(false);
    if (!manager_.system().beginPeriod()) return kDsNoTimer;
    if (!secondary_) {
        // Each successful beginPeriod needs its endPeriod, and stop does nothing while
        // timerRunning_ is false, so the failure paths give it back themselves.
        manager_.system().endPeriod();
        return kDsNotPrepared;
    }
    timer_ = manager_.system().startTimer(1, &DXAudioOut::timerCallback, this);
    if (timer_ == 0) {
        manager_.system().endPeriod();
        return kDsNoTimer;
    }
    timerRunning_ = true;
    // A refused play is no error: the flag stays set and the ticks try again until the device
    // accepts.
    playPending_.store(true);
    if (secondary_->play()) playPending_.store(false);
    return 0;
}

int DXAudioOut::stop() {
    if (passive_ || !timerRunning_) return 0;
    manager_.system().killTimer(timer_);
    timer_ = 0;
    manager_.system().endPeriod();
    timerRunning_ = false;
    if (secondary_) secondary_->stop();
    return 0;
}

int DXAudioOut::writableFrames() noexcept {
    if (passive_) return 0;
    // Keeps the FIFO filled up to the latency. With a latency of 1000, 700 filled and 200
    // contiguous free, the answer is 200; when setLatency goes below the fill, the negative
    // difference becomes 0.
    return std::max(0, std::min(manager_.latency() - fifo().fillCount(), fifo().contiguousFree()));
}

void DXAudioOut::onTimer() noexcept {
    if (!secondary_) return;
    if (playPending_.load()) {
        if (!secondary_->play()) return;
        playPending_.store(false);
    }
    // A tick that arrives while an earlier one is still rendering gives up, so the write position
    // has one user at a time.
    if (busy_.exchange(true)) return;
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag.store(false); }
    } clear{busy_};
    int cursorBytes = 0;
    if (!secondary_->playCursor(cursorBytes)) return;
    const int playFrame = cursorBytes / ds::kFrameBytes;
    // The way from the write position round to the play cursor is free room; the rest is queued.
    // In a ring of 8000 frames, writing at 200 and playing at 7900 gives 7700 free and 300 queued.
    // Equal positions count as full, so a new buffer first plays its silence down below the
    // latency.
    int distance = playFrame - writePosition_;
    if (playFrame < writePosition_) distance += kBufferFrames;
    const int queued = kBufferFrames - distance;
    const int latency = manager_.latency();
    if (queued >= latency) return;
    const int count = std::min(latency, fifo().fillCount());
    if (count > 0) {
        void* first = nullptr;
        void* second = nullptr;
        int firstBytes = 0;
        int secondBytes = 0;
        if (!secondary_->lock(writePosition_ * ds::kFrameBytes, count * ds::kFrameBytes, &first,
                              &firstBytes, &second, &secondBytes))
            return;
        AudioOut* right =
            index() + 1 < manager_.outputCount() ? manager_.output(index() + 1) : nullptr;
        const auto move = [&](void* region, int bytes) {
            if (region == nullptr || bytes <= 0) return;
            auto* slots = static_cast<std::int16_t*>(region);
            const int frames = bytes / ds::kFrameBytes;
            fifo().readInt16(slots, 0, frames);
            if (right != nullptr) right->fifo().readInt16(slots, 1, frames);
        };
        move(first, firstBytes);
        move(second, secondBytes);
        secondary_->unlock();
        writePosition_ = (writePosition_ + count) % kBufferFrames;
    }
    // Runs even when the FIFO was empty, since otherwise nothing would fill it; samples rendered
    // now reach the buffer on a later tick.
    manager_.renderPump();
}

// --- manager ----------------------------------------------------------------------------------

DXManager::DXManager(std::unique_ptr<ds::System> system, void* window)
    : system_(std::move(system)), window_(window) {
    setBufferLimits(kMinLatency, kMaxLatency, kMaxLatency, 44);
    storeLatency(kMaxLatency);
    for (auto& entry : system_->enumerate()) {
        if (!entry.hasIdentifier) continue;
        if (devices_.size() == kMaxChannels) break;
        devices_.push_back(std::move(entry));
    }
}

// Members of this class are destroyed before the base's channel list, so without this call the
// channels would stop their timers through a system already gone.
DXManager::~DXManager() {
    // The channels use the system: they go before it.
    AudioManager::closeDevice();
}

std::string DXManager::deviceName(int i) {
    return i >= 0 && i < deviceCount() ? devices_[static_cast<std::size_t>(i)].description
                                       : std::string();
}

int DXManager::openDevice(int i) {
    AudioManager::closeDevice();
    open_ = -1;
    if (i < 0 || i >= deviceCount()) return kDsNoDevice;
    const ds::DeviceEntry& entry = devices_[static_cast<std::size_t>(i)];
    addOutput(std::make_unique<DXAudioOut>(*this, 0, false, entry.identifier, entry.description));
    addOutput(std::make_unique<DXAudioOut>(*this, 1, true, entry.identifier, entry.description));
    open_ = i;
    return 0;
}

int DXManager::setLatency(int frames) {
    // A value out of range is clamped, not refused, and a running channel reads the new latency on
    // its next tick.
    storeLatency(std::clamp(frames, kMinLatency, kMaxLatency));
    return 0;
}

int DXManager::canSampleRate(double rate) {
    return rate == ds::kRate ? 0 : kSampleRateRefused;
}

} // namespace standalone
