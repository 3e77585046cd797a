/*
 * Runs one ASIO driver as an audio device: it lists and loads drivers, builds a channel object for
 * each input and output, creates the driver's double buffers and renders whenever the driver
 * switches halves. A device goes through openDevice, prepare and start, and is taken down in the
 * reverse order by closeDevice. The driver's callbacks are static and reach the manager through a
 * global pointer; they store the current half, which the channels use to pick the buffer they
 * convert. Reset requests are only flagged there and carried out later by serviceRequests.
 */
#include "standalone/asio_manager.h"

#include "platform/dialogs/dialogs.h"
#include "standalone/asio_convert.h"
#include "standalone/standalone_error.h"

#include <algorithm>
#include <cstring>

namespace standalone {
namespace {

// The driver callbacks carry no user pointer, so they find the manager here and return at once
// while it is null. It holds one manager at a time.
std::atomic<AsioManager*> gAsioManager{nullptr};

constexpr int kBlock = 44;

} // namespace

// --- channels ---------------------------------------------------------------------------------

AsioAudioIn::AsioAudioIn(AsioManager& manager, int index, asio::ChannelInfo& info,
                         asio::BufferInfo& buffer)
    : AudioIn(index, info.name), manager_(manager), info_(info), buffer_(buffer) {}

int AsioAudioIn::setBufferSize(int frames) {
    frames_ = frames;
    // Rounded up to a whole number of blocks: 256 frames become 264, and the FIFO is allocated
    // with 1056.
    block_ = (frames + kBlock - 1) / kBlock * kBlock;
    return fifo().allocate(4 * block_, block_) ? 0 : kAsioNoMemory;
}

int AsioAudioIn::release() {
    fifo().release();
    return 0;
}

void AsioAudioIn::fromDevice() noexcept {
    // The region may come in two pieces where the FIFO wraps; the conversion fills them in order
    // from one half-buffer.
    const FifoRegion r = fifo().writeRegion(frames_);
    asio::convertFromDevice(buffer_.buffers[manager_.currentHalf() & 1], info_.type, r.first,
                            r.firstLength, r.second, r.secondLength);
}

AsioAudioOut::AsioAudioOut(AsioManager& manager, int index, asio::ChannelInfo& info,
                           asio::BufferInfo& buffer)
    : AudioOut(index, info.name), manager_(manager), info_(info), buffer_(buffer) {}

int AsioAudioOut::setBufferSize(int frames) {
    frames_ = frames;
    return fifo().allocate(4 * frames, 0) ? 0 : kAsioNoMemory;
}

int AsioAudioOut::release() {
    fifo().release();
    return 0;
}

int AsioAudioOut::writableFrames() noexcept {
    // Though the FIFO is allocated for four buffers, rendering may only top it up to one: with 256
    // frames and 100 waiting, at most 156 are writable, fewer if the contiguous space is shorter.
    return std::max(0, std::min(frames_ - fifo().fillCount(), fifo().contiguousFree()));
}

void AsioAudioOut::toDevice() noexcept {
    // Never past what was rendered: the rest of the half stays as it was.
    const FifoRegion r = fifo().readRegion(std::min(frames_, fifo().fillCount()));
    void* half = buffer_.buffers[manager_.currentHalf() & 1];
    // When the FIFO wraps after 200 of 256 frames, the first piece fills frames 0 to 199 of the
    // half and the second continues at frame 200.
    asio::convertToDevice(r.first, 0, info_.type, half, r.firstLength);
    asio::convertToDevice(r.second, r.firstLength, info_.type, half, r.secondLength);
}

// --- manager ----------------------------------------------------------------------------------

AsioManager::AsioManager(std::unique_ptr<asio::Driver> driver, void* window)
    : driver_(std::move(driver)), window_(window) {
    gAsioManager.store(this);
    scanDevices();
}

AsioManager::~AsioManager() {
    // The driver is stopped and exited while the callbacks can still find the manager; only then
    // is the pointer cleared.
    closeDevice();
    gAsioManager.store(nullptr);
}

int AsioManager::mapAsioError(asio::Error error) {
    switch (error) {
    case asio::kOk:
    case asio::kSuccess:
        return 0;
    case asio::kNotPresent:
        return kAsioNotPresent;
    case asio::kHWMalfunction:
        return kAsioHardware;
    case asio::kInvalidParameter:
        return kAsioInvalidParameter;
    case asio::kInvalidMode:
        return kAsioInvalidMode;
    case asio::kSPNotAdvancing:
        return kAsioNotAdvancing;
    case asio::kNoClock:
        return kAsioNoClock;
    case asio::kNoMemory:
        return kAsioNoMemory;
    // A code outside the list still becomes an error, so an unknown failure is never taken for
    // success.
    default:
        return kAsioOther;
    }
}

int AsioManager::scanDevices() {
    // The loaded driver stays loaded and listed, and open_ follows it: openDevice(open_) must
    // not load another. A server that ended still shows until the idle notices its loss.
    const bool keep = loaded_ && open_ >= 0;
    char kept[asio::Driver::kNameBytes] = {};
    // Copied before the driver overwrites names_ with the new list.
    if (keep) std::memcpy(kept, names_[open_], sizeof kept);
    driverCount_ = std::clamp(driver_->driverNames(names_, kMaxDrivers), 0, kMaxDrivers);
    for (auto& name : names_)
        name[asio::Driver::kNameBytes - 1] = '\0';
    if (!keep) return 0;
    int at = 0;
    while (at < driverCount_ && std::strcmp(names_[at], kept) != 0)
        ++at;
    // A loaded driver missing from the new list is appended, or replaces the last entry when the
    // list is full. With three names found it becomes entry 3 and the count 4.
    if (at == driverCount_) {
        at = std::min(driverCount_, kMaxDrivers - 1);
        std::memcpy(names_[at], kept, sizeof kept);
        driverCount_ = at + 1;
    }
    open_ = at;
    return 0;
}

std::string AsioManager::deviceName(int i) {
    if (i < 0 || i >= driverCount_) return "none (index error)";
    const std::string name = names_[i];
    if (name.find("Asio") != std::string::npos || name.find("ASIO") != std::string::npos)
        return name;
    return "Asio " + name;
}

int AsioManager::openDevice(int i) {
    // Opening the device that is already loaded changes nothing; restart relies on this.
    if (i == open_ && loaded_) return 0;
    closeDevice();
    setBufferLimits(0, 0, 0, 0);
    // -1 means no latency chosen yet, which lets createChannels take the new driver's preferred
    // size instead of keeping the previous device's.
    latencyFrames_ = -1;
    storeLatency(-1);
    if (driverCount_ == 0) scanDevices();
    if (i < 0 || i >= driverCount_) return kAsioCannotLoad;
    if (!loadDriver(names_[i])) return kAsioCannotLoad;
    // Set only after a successful load; on failure open_ keeps the -1 from closeDevice.
    open_ = i;
    return 0;
}

bool AsioManager::loadDriver(const char* name) {
    bool loaded = driver_->loadDriver(name);
    // A failed load is tried once more after an exit.
    if (!loaded) {
        driver_->exit();
        loaded = driver_->loadDriver(name);
    }
    inputs_ = outputs_ = bufferCount_ = 0;
    bufferSize_ = 0;
    // Half 1 is the current one until the first buffer switch stores its own index.
    half_.store(1);
    if (!loaded || driver_->init(window_) != asio::kOk) {
        driver_->exit();
        loaded_ = false;
        return false;
    }
    loaded_ = true;
    double rate = 0.0;
    // A driver that cannot tell its rate stays loaded and the user only sees a message. A rate of
    // zero or less, or above 96000, is moved to 44100 if the driver agrees; 192000 is such a case.
    if (const asio::Error e = driver_->getSampleRate(rate); e != asio::kOk) {
        platform::dialogs::showMessage(
            {"Error", "ASIO cannot get sample rate\n(Error " + std::to_string(e) + ")", {"OK"}});
    } else if ((rate <= 0.0 || rate > 96000.0) && driver_->setSampleRate(44100.0) == asio::kOk) {
        rate = 44100.0;
    }
    // The answer shows whether the driver supports this call; if so, it is repeated after every
    // rendered half.
    outputReady_ = driver_->outputReady() == asio::kOk;
    callbacks_.bufferSwitch = &AsioManager::asioBufferSwitch;
    callbacks_.sampleRateDidChange = &AsioManager::asioSampleRateDidChange;
    callbacks_.asioMessage = &AsioManager::asioMessage;
    callbacks_.bufferSwitchTimeInfo = &AsioManager::asioBufferSwitchTimeInfo;
    createChannels();
    return true;
}

void AsioManager::createChannels() {
    long inputs = 0;
    long outputs = 0;
    if (driver_->getChannels(inputs, outputs) != asio::kOk) return;
    driver_->getBufferSize(minimum_, maximum_, preferred_, granularity_);
    setBufferLimits(static_cast<int>(minimum_), static_cast<int>(maximum_),
                    static_cast<int>(preferred_), static_cast<int>(granularity_));
    // A latency already set is kept; otherwise the driver's preferred size becomes the latency.
    if (latencyFrames_ == -1) {
        latencyFrames_ = static_cast<int>(preferred_);
        storeLatency(latencyFrames_);
    }
    inputs_ = std::clamp(inputs, 0L, static_cast<long>(kMaxChannelsPerSide));
    outputs_ = std::clamp(outputs, 0L, static_cast<long>(kMaxChannelsPerSide));
    // Inputs come first in channels_ and buffers_, outputs follow, and channel numbers restart at
    // 0 for each side. With two inputs and four outputs, k = 3 is output channel 1.
    for (long k = 0; k < inputs_ + outputs_; ++k) {
        const bool input = k < inputs_;
        const long channel = input ? k : k - inputs_;
        asio::ChannelInfo& info = channels_[k];
        info = asio::ChannelInfo{};
        info.channel = channel;
        info.isInput = input;
        // Both buffer pointers stay null until createBuffers fills them in prepare.
        buffers_[k] = asio::BufferInfo{};
        buffers_[k].isInput = input;
        buffers_[k].channel = channel;
        driver_->getChannelInfo(info);
        info.name[sizeof info.name - 1] = '\0';
        info.isActive = true;
        ++bufferCount_;
        if (input)
            addInput(
                std::make_unique<AsioAudioIn>(*this, static_cast<int>(channel), info, buffers_[k]));
        else
            addOutput(std::make_unique<AsioAudioOut>(*this, static_cast<int>(channel), info,
                                                     buffers_[k]));
    }
}

// The argument is ignored: the size comes from the driver's limits and latencyFrames_. On any
// error buffersCreated_ stays false, so start refuses to run.
int AsioManager::prepare(int /*frames*/) {
    if (!loaded_ || open_ < 0) return kAsioNoDriver;
    if (buffersCreated_) {
        driver_->disposeBuffers();
        buffersCreated_ = false;
    }
    double driverRate = 0.0;
    // The driver is first asked to take the program's rate. If it runs at 48000 and refuses 44100,
    // 48000 becomes the stored rate.
    if (driver_->getSampleRate(driverRate) == asio::kOk && driverRate > 0.0 &&
        driverRate != sampleRate()) {
        // A driver that keeps its own rate (a JACK server) is followed.
        if (driver_->canSampleRate(sampleRate()) != asio::kOk ||
            driver_->setSampleRate(sampleRate()) != asio::kOk)
            storeSampleRate(driverRate);
    }
    // A driver whose three sizes are equal offers no choice: with all of them 512, a latency of
    // 256 still gives 512.
    bufferSize_ = (minimum_ == maximum_ && maximum_ == preferred_) || latencyFrames_ == -1
                      ? static_cast<int>(preferred_)
                      : latencyFrames_;
    if (const int r = AudioManager::prepare(bufferSize_); r != 0) return r;
    if (const asio::Error e =
            driver_->createBuffers(buffers_, bufferCount_, bufferSize_, &callbacks_);
        e != asio::kOk)
        return mapAsioError(e);
    buffersCreated_ = true;
    driver_->getLatencies(inputLatency_, outputLatency_);
    return 0;
}

int AsioManager::releaseBuffers() {
    // The driver must stop switching halves before their memory is disposed of. The flags let this
    // run again without a second stop or dispose.
    if (started_) stop();
    if (buffersCreated_) {
        driver_->disposeBuffers();
        buffersCreated_ = false;
    }
    return AudioManager::releaseBuffers();
}

int AsioManager::start() {
    if (open_ < 0 || !buffersCreated_) return kAsioNotPrepared;
    // The output FIFOs are filled before the first buffer switch.
    renderPump();
    const int result = mapAsioError(driver_->start());
    // Records success only, so stop never reaches a driver that did not start.
    started_ = result == 0;
    return result;
}

int AsioManager::stop() {
    if (started_) driver_->stop();
    started_ = false;
    return 0;
}

void AsioManager::closeDevice() {
    // Buffers go before the driver that owns them exits, and open_ is cleared last.
    releaseBuffers();
    AudioManager::closeDevice();
    if (loaded_) driver_->exit();
    loaded_ = false;
    open_ = -1;
}

int AsioManager::showControlPanel() {
    return mapAsioError(driver_->controlPanel());
}

int AsioManager::canSampleRate(double rate) {
    if (!loaded_) return kAsioRateWithoutDriver;
    return driver_->canSampleRate(rate) == asio::kOk ? 0 : kSampleRateRefused;
}

int AsioManager::setSampleRate(double rate) {
    if (!loaded_) return kAsioNoDriver;
    if (driver_->canSampleRate(rate) != asio::kOk) return kSampleRateRefused;
    const double old = sampleRate();
    // The new rate is stored before the driver is told, and the old one is put back if the driver
    // fails to set it.
    storeSampleRate(rate);
    if (const asio::Error e = driver_->setSampleRate(rate); e != asio::kOk) {
        storeSampleRate(old);
        return mapAsioError(e);
    }
    return 0;
}

int AsioManager::restart() {
    stop();
    releaseBuffers();
    // The driver is still loaded, so this returns at once and the channel objects survive the
    // restart.
    openDevice(open_);
    // The request may come from a new buffer size: it is read again.
    driver_->getBufferSize(minimum_, maximum_, preferred_, granularity_);
    setBufferLimits(static_cast<int>(minimum_), static_cast<int>(maximum_),
                    static_cast<int>(preferred_), static_cast<int>(granularity_));
    // The driver's preferred size replaces any latency chosen earlier.
    latencyFrames_ = static_cast<int>(preferred_);
    storeLatency(latencyFrames_);
    if (const int r = prepare(0); r != 0) return r;
    return start();
}

int AsioManager::serviceRequests() {
    // Reading and clearing in one step merges several requests into one restart, while a request
    // arriving during that restart stays set for the next call.
    if (!resetRequested_.exchange(false)) return 0;
    // With the server gone a restart has nothing to talk to: the request is dropped and deviceLost
    // reports the loss.
    if (!loaded_ || driver_->serverLost()) return 0;
    return restart();
}

int AsioManager::deviceLost() {
    // Only reports the loss; closing the device is left to the caller.
    return loaded_ && driver_->serverLost() ? mapAsioError(asio::kNotPresent) : 0;
}

// --- driver callbacks -------------------------------------------------------------------------

void AsioManager::asioBufferSwitch(long half, bool processNow) {
    AsioManager* m = gAsioManager.load(std::memory_order_acquire);
    if (m == nullptr) return;
    // Wraps the plain callback into the one with time information, so both render the same way. If
    // the position cannot be read, flags stay 0 and mark the times as not valid.
    asio::Time time;
    if (m->driver_->getSamplePosition(time.samplePosition, time.systemTime) == asio::kOk)
        time.flags = asio::kSystemTimeValid | asio::kSamplePositionValid;
    asioBufferSwitchTimeInfo(&time, half, processNow);
}

asio::Time* AsioManager::asioBufferSwitchTimeInfo(asio::Time* time, long half, bool /*now*/) {
    AsioManager* m = gAsioManager.load(std::memory_order_acquire);
    if (m == nullptr) return nullptr;
    // Stored before rendering because the channels choose their buffer by it. The driver is told
    // that output is ready only after the pump has run.
    m->half_.store(static_cast<int>(half & 1), std::memory_order_release);
    m->renderPump();
    if (m->outputReady_) m->driver_->outputReady();
    return time;
}

long AsioManager::asioMessage(long selector, long value, void* /*message*/, double* /*opt*/) {
    AsioManager* m = gAsioManager.load(std::memory_order_acquire);
    if (m == nullptr) return 0;
    switch (selector) {
    case asio::kSelectorSupported:
        // Buffer size change, selector 4, falls outside both tests and is reported as unsupported.
        return value == asio::kEngineVersion || value == asio::kResetRequest ||
                       (value >= asio::kResyncRequest && value <= asio::kMmcCommand)
                   ? 1
                   : 0;
    case asio::kEngineVersion:
        return 2;
    case asio::kResetRequest:
        // Carried out on the user-interface thread (serviceRequests), never on the driver's.
        m->resetRequested_.store(true);
        return 1;
    // Resync and latency changes are acknowledged without any work. The 1 for time info tells the
    // driver it may call bufferSwitchTimeInfo.
    case asio::kResyncRequest:
    case asio::kLatenciesChanged:
    case asio::kSupportsTimeInfo:
        return 1;
    default:
        return 0;
    }
}

// Nothing happens at the moment of a rate change; prepare compares the driver's rate with the
// stored one the next time it runs.
void AsioManager::asioSampleRateDidChange(double /*rate*/) {}

} // namespace standalone
