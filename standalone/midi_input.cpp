/*
 * Opens the system's MIDI inputs and passes each message from the back end's thread to one
 * callback. MidiInDx::receive gets the port as its instance pointer and goes through the owner to
 * Midi::onMessage, which loads the callback from atomics without a lock. Ports hold a reference to
 * their owner and use its back end even when closing, so they must be destroyed before it.
 */
#include "standalone/midi_input.h"

#include "standalone/standalone_error.h"

#include <new>

namespace standalone {

Midi::~Midi() {
    for (auto& port : ports_)
        port->close();
    ports_.clear();
}

int Midi::onMessage(int port, std::int32_t message) noexcept {
    const Callback callback = callback_.load(std::memory_order_acquire);
    return callback != nullptr ? callback(port, message, user_.load(std::memory_order_acquire)) : 0;
}

// The user pointer is stored first, so a thread that sees the first callback registered also sees
// its user pointer.
void Midi::setCallback(Callback callback, void* user) {
    user_.store(user, std::memory_order_release);
    callback_.store(callback, std::memory_order_release);
}

std::string Midi::portName(int i) const {
    return i >= 0 && i < portCount() ? ports_[static_cast<std::size_t>(i)]->name()
                                     : std::string("none");
}

MidiDirectX::MidiDirectX(std::unique_ptr<MidiSystem> system) : system_(std::move(system)) {
    const int count = system_ ? system_->deviceCount() : 0;
    for (int i = 0; i < count; ++i)
        ports_.push_back(std::make_unique<MidiInDx>(*this, i));
}

// system_ would otherwise be destroyed before the base class's ports_, whose close() calls into
// it.
MidiDirectX::~MidiDirectX() {
    // The ports use the back end: they go before it.
    closeAll();
    ports_.clear();
}

int MidiDirectX::openAll() {
    int first = 0;
    for (auto& port : ports_) {
        const int result = port->open();
        // A failure doesn't stop the loop: results 0, -402, -403 open what they can and answer
        // -402.
        if (result != 0 && first == 0) first = result;
    }
    return first;
}

int MidiDirectX::closeAll() {
    for (auto& port : ports_)
        port->close();
    return 0;
}

MidiInDx::MidiInDx(MidiDirectX& owner, int index)
    : MidiIn(index, owner.system().deviceName(index)), owner_(owner) {}

MidiInDx::~MidiInDx() {
    close();
}

int MidiInDx::open() {
    if (opened_) return 0;
    buffer_.reset(new (std::nothrow) int[512]());
    if (!buffer_) return kMidiNoBuffer;
    if (!owner_.system().open(index(), &MidiInDx::receive, this)) {
        buffer_.reset();
        return kMidiOpenFailed;
    }
    opened_ = true;
    // The port stays open here; close() then skips the stop but still closes it and frees the
    // buffer.
    if (!owner_.system().start(index())) return kMidiStartFailed;
    started_ = true;
    return 0;
}

int MidiInDx::close() {
    if (started_) {
        owner_.system().stop(index());
        started_ = false;
    }
    if (opened_) {
        owner_.system().close(index());
        opened_ = false;
    }
    buffer_.reset();
    return 0;
}

void MidiInDx::receive(void* instance, std::int32_t message) {
    auto* port = static_cast<MidiInDx*>(instance);
    port->owner_.onMessage(port->index(), message);
}

} // namespace standalone
