/*
 * Connects MIDI callers to the ALSA sequencer: the caller's side opens, starts and closes devices
 * by index, while a reader thread polls the sequencer and calls their receivers. The device list
 * is complete before that thread starts and does not change afterwards, so indices stay valid and
 * the thread searches the list without a lock. What does change goes through atomics in the device
 * entries, and a gate around each delivery lets closing wait for one in progress. The factory
 * returns a back end without devices when either the sequencer or its input port cannot be made.
 */
#include "standalone/alsa_midi_system.h"

#include "standalone/midi_stream_decoder.h"
#include "standalone/quiescent_gate.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

namespace standalone {
namespace {

// Shared by the caller and the reader thread, hence the atomics. Their presence makes the type
// immovable, so the list holds it by pointer. The decoder keeps its state between bytes and needs
// no lock while the reader thread alone feeds it.
struct Device {
    int client = 0;
    int port = 0;
    std::string name;
    std::atomic<MidiSystem::Receiver> receiver{nullptr};
    std::atomic<void*> instance{nullptr};
    std::atomic<bool> started{false};
    MidiStreamDecoder decoder; // reader thread
};

class NoMidiSystem final : public MidiSystem {
public:
    int deviceCount() override { return 0; }
    std::string deviceName(int) override { return {}; }
    bool open(int, Receiver, void*) override { return false; }
    bool start(int) override { return false; }
    void stop(int) override {}
    void close(int) override {}
};

class AlsaMidiSystem final : public MidiSystem {
public:
    // The thread starts last: it reads the device list and the parser without a lock, so both have
    // to be finished first.
    AlsaMidiSystem(snd_seq_t* seq, int inPort) : seq_(seq), inPort_(inPort) {
        listReadablePorts();
        snd_midi_event_new(256, &parser_);
        // Makes the decoder write the status byte with every message instead of leaving out a
        // repeated one.
        if (parser_ != nullptr) snd_midi_event_no_status(parser_, 1);
        reader_ = std::thread([this] { readLoop(); });
    }
    // The reader is joined before the parser and the sequencer go, because it uses both. It sees
    // the flag after its current poll, which waits 50 ms at most.
    ~AlsaMidiSystem() override {
        stopping_.store(true);
        reader_.join();
        if (parser_ != nullptr) snd_midi_event_free(parser_);
        snd_seq_close(seq_);
    }

    int deviceCount() override { return static_cast<int>(devices_.size()); }
    std::string deviceName(int device) override {
        return valid(device) ? devices_[static_cast<std::size_t>(device)]->name : std::string();
    }
    bool open(int device, Receiver receiver, void* instance) override {
        if (!valid(device) || receiver == nullptr) return false;
        Device& d = *devices_[static_cast<std::size_t>(device)];
        if (snd_seq_connect_from(seq_, inPort_, d.client, d.port) < 0) return false;
        // The instance is stored before the receiver, and the reader loads them the other way
        // round, so a receiver newly seen there already has its instance.
        d.instance.store(instance);
        d.receiver.store(receiver);
        return true;
    }
    bool start(int device) override {
        if (!valid(device)) return false;
        devices_[static_cast<std::size_t>(device)]->started.store(true);
        return true;
    }
    void stop(int device) override {
        if (valid(device)) devices_[static_cast<std::size_t>(device)]->started.store(false);
    }
    void close(int device) override {
        if (!valid(device)) return;
        Device& d = *devices_[static_cast<std::size_t>(device)];
        snd_seq_disconnect_from(seq_, inPort_, d.client, d.port);
        d.started.store(false);
        // Cleared before the wait: the reader loads the receiver inside its gate pass, so a
        // delivery that begins later finds null, and the wait is for those that may still hold the
        // old pointer.
        d.receiver.store(nullptr);
        gate_.waitForReaders();
    }

private:
    bool valid(int device) const {
        return device >= 0 && device < static_cast<int>(devices_.size());
    }

    void listReadablePorts() {
        const int self = snd_seq_client_id(seq_);
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The query looks for the next client after the given number, so -1 starts before the
        // first; the port query below works the same way.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                // Both capabilities are needed, reading and being subscribed to. Ports that forbid
                // export to other clients are left out.
                if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
                auto d = std::make_unique<Device>();
                d->client = id;
                d->port = snd_seq_port_info_get_port(port);
                d->name = snd_seq_port_info_get_name(port);
                devices_.push_back(std::move(d));
            }
        }
    }

    Device* deviceOf(const snd_seq_event_t& event) {
        for (auto& d : devices_)
            if (d->client == event.source.client && d->port == event.source.port) return d.get();
        return nullptr;
    }

    void deliver(const snd_seq_event_t& event) {
        QuiescentGate::Pass pass(gate_);
        Device* d = deviceOf(event);
        if (d == nullptr || parser_ == nullptr) return;
        unsigned char bytes[64];
        snd_midi_event_reset_decode(parser_);
        const long n = snd_midi_event_decode(parser_, bytes, sizeof bytes,
                                             const_cast<snd_seq_event_t*>(&event));
        // Loaded once, so all messages of this event go to the same receiver. An event that is no
        // MIDI message makes the decode return a negative count, and the loop does not run.
        const Receiver receiver = d->receiver.load();
        for (long i = 0; i < n; ++i) {
            // Bytes are fed even while the device is stopped, so the decoder keeps its place in
            // the stream; a result of 0 means there is nothing to hand on.
            const std::int32_t message = d->decoder.feed(bytes[i]);
            if (message != 0 && receiver != nullptr && d->started.load())
                receiver(d->instance.load(), message);
        }
    }

    void readLoop() {
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0));
        if (count > 0)
            snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
        while (!stopping_.load()) {
            // The timeout lets the loop look at the stop flag when no events come. Without
            // descriptors the call is just a 50 ms pause.
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            snd_seq_event_t* event = nullptr;
            while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr) {
                deliver(*event);
                // Asks only for events already in the library's input buffer; once it is empty,
                // control returns to the poll and the stop flag.
                if (snd_seq_event_input_pending(seq_, 0) <= 0) break;
            }
        }
    }

    snd_seq_t* seq_;
    int inPort_;
    snd_midi_event_t* parser_ = nullptr;
    std::vector<std::unique_ptr<Device>> devices_;
    QuiescentGate gate_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

} // namespace

std::unique_ptr<MidiSystem> makeAlsaMidiSystem() {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
        return std::make_unique<NoMidiSystem>();
    }
    snd_seq_set_client_name(seq, "Tarn Weave 2");
    // Write capability is seen from the other clients: they write into this port, which makes it
    // an input here.
    const int port = snd_seq_create_simple_port(
        seq, "Input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        snd_seq_close(seq);
        return std::make_unique<NoMidiSystem>();
    }
    return std::make_unique<AlsaMidiSystem>(seq, port);
}

} // namespace standalone
