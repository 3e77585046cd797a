/*
 * Presents a JACK client through the asio::Driver interface, so that a double-buffer host runs on
 * JACK's process cycle. A caller loads a server by name, initialises, creates the buffers and then
 * starts. createBuffers fills ports_ and halves_, which process() reads on JACK's thread without a
 * lock, so it refuses to run while active_ is set. stop() notes the port connections that the next
 * start() restores, and lost_ is how JACK's thread tells the other methods that the server is
 * gone.
 */
#include "standalone/jack_asio_driver.h"

#include <jack/jack.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace standalone {
namespace {

constexpr const char* kClientName = "Tarn Weave 2";
// Where the JACK server of this user keeps its sockets: "jack_<server>_<uid>_0".
constexpr const char* kServerDir = "/dev/shm";

// Finds servers by their socket names. For uid 1000 the suffix is "_1000_0" (7 characters), so
// "jack_default_1000_0" (19) yields substr(5, 19 - 5 - 7), which is "default". An unreadable
// directory gives an empty list.
std::vector<std::string> runningServers() {
    std::vector<std::string> servers;
    const std::string suffix = "_" + std::to_string(::getuid()) + "_0";
    DIR* dir = ::opendir(kServerDir);
    if (dir == nullptr) return servers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test comes first: it rules out an empty server name and keeps the compare of
        // the suffix from starting before the string's beginning.
        if (name.size() <= 5 + suffix.size() || name.compare(0, 5, "jack_") != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // Other files can match the name pattern too; only a socket counts as a server.
        struct stat st {};
        const std::string path = std::string(kServerDir) + "/" + name;
        if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        servers.push_back(name.substr(5, name.size() - 5 - suffix.size()));
    }
    ::closedir(dir);
    return servers;
}

class JackAsioDriver final : public asio::Driver {
public:
    ~JackAsioDriver() override { exit(); }

    int driverNames(char (*names)[kNameBytes], int max) override {
        int n = 0;
        for (const auto& server : runningServers()) {
            if (n == max) break;
            // A name that would not fit is left out, not cut, since loadDriver() needs the exact
            // server name to reach it.
            if (server.size() >= kNameBytes) continue;
            std::strncpy(names[n++], server.c_str(), kNameBytes - 1);
        }
        return n;
    }

    // Any earlier client is closed first, so the object holds one at most. JackServerName makes
    // JACK read the extra `name` argument, and JackNoStartServer makes the open fail, leaving
    // client_ null, when that server isn't running.
    bool loadDriver(const char* name) override {
        exit();
        jack_status_t status{};
        client_ = jack_client_open(kClientName,
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, name);
        return client_ != nullptr;
    }

    // The callbacks are set here because JACK wants them registered before the client is activated
    // in start(). The port directions look swapped but are JACK's view: a physical capture port
    // puts out signal, so it is an output port there, and a playback port is an input. The two
    // lists are taken once, and a channel number is an index into them.
    asio::Error init(void*) override {
        if (client_ == nullptr) return asio::kNotPresent;
        jack_set_process_callback(client_, &JackAsioDriver::process, this);
        jack_set_buffer_size_callback(client_, &JackAsioDriver::bufferSizeChanged, this);
        jack_on_info_shutdown(client_, &JackAsioDriver::serverGone, this);
        capture_ = physicalPorts(JackPortIsOutput);
        playback_ = physicalPorts(JackPortIsInput);
        return asio::kOk;
    }

    // Closing comes before the clearing because it ends the callbacks that read ports_ and
    // halves_. The noted connections go too, so a newly loaded server starts with the default
    // channel pairing. A call without a client does nothing, which lets loadDriver() and the
    // destructor call it freely.
    asio::Error exit() override {
        if (client_ == nullptr) return asio::kOk;
        // After the server went away the client only needs its memory freed.
        jack_client_close(client_);
        client_ = nullptr;
        ports_.clear();
        halves_.clear();
        connections_.clear();
        active_ = false;
        lost_.store(false);
        return asio::kOk;
    }

    asio::Error getChannels(long& inputs, long& outputs) override {
        if (client_ == nullptr) return asio::kNotPresent;
        inputs = static_cast<long>(capture_.size());
        outputs = static_cast<long>(playback_.size());
        return asio::kOk;
    }

    asio::Error getBufferSize(long& minimum, long& maximum, long& preferred,
                              long& granularity) override {
        if (client_ == nullptr) return asio::kNotPresent;
        // The server dictates the size, so minimum, maximum and preferred are equal and there is
        // no step between them.
        minimum = maximum = preferred = static_cast<long>(jack_get_buffer_size(client_));
        granularity = 0;
        return asio::kOk;
    }

    asio::Error getChannelInfo(asio::ChannelInfo& info) override {
        const auto& list = info.isInput ? capture_ : playback_;
        if (info.channel < 0 || info.channel >= static_cast<long>(list.size()))
            return asio::kInvalidParameter;
        const std::string& full = list[static_cast<std::size_t>(info.channel)];
        // Drops the client part of the port name: "system:capture_1" is shown as "capture_1". A
        // name without a colon is used whole.
        const auto colon = full.find(':');
        std::strncpy(info.name, full.c_str() + (colon == std::string::npos ? 0 : colon + 1),
                     sizeof info.name - 1);
        info.type = asio::kFloat32LSB;
        return asio::kOk;
    }

    // Registers one JACK port per requested channel and gives it one block of 2 * frames floats:
    // with 256 frames, buffers[0] starts at sample 0 and buffers[1] at sample 256. The caller's
    // `callbacks` is kept as a pointer and must stay valid until disposeBuffers().
    asio::Error createBuffers(asio::BufferInfo* infos, long count, long frames,
                              const asio::Callbacks* callbacks) override {
        if (client_ == nullptr || active_) return asio::kInvalidMode;
        disposeBuffers();
        // Sized once for all channels, because the raw pointers handed out below point into these
        // vectors and would dangle if one were resized.
        halves_.assign(static_cast<std::size_t>(count),
                       std::vector<float>(static_cast<std::size_t>(2 * frames), 0.0f));
        for (long k = 0; k < count; ++k) {
            asio::BufferInfo& b = infos[k];
            // Channel 0 becomes "in_1" or "out_1". The name depends only on direction and channel,
            // so connections noted under it are found again after the buffers are recreated.
            const std::string name = (b.isInput ? "in_" : "out_") + std::to_string(b.channel + 1);
            jack_port_t* port =
                jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                   b.isInput ? JackPortIsInput : JackPortIsOutput, 0);
            if (port == nullptr) {
                // Unregisters the ports made so far, so a failure leaves no half-built set behind.
                disposeBuffers();
                return asio::kNoMemory;
            }
            float* memory = halves_[static_cast<std::size_t>(k)].data();
            b.buffers[0] = memory;
            b.buffers[1] = memory + frames;
            ports_.push_back({port, b.isInput, b.channel, memory});
        }
        frames_ = static_cast<jack_nframes_t>(frames);
        callbacks_ = callbacks;
        return asio::kOk;
    }

    asio::Error disposeBuffers() override {
        if (client_ == nullptr) return asio::kNotPresent;
        // Stopping comes first: it notes the connections while the ports still exist and ends the
        // process callback before its ports and memory go. If the caller has already stopped,
        // active_ is false and the earlier notes stay.
        if (active_) stop();
        if (!lost_.load())
            for (const Port& p : ports_)
                jack_port_unregister(client_, p.port);
        ports_.clear();
        halves_.clear();
        callbacks_ = nullptr;
        return asio::kOk;
    }

    // Connections are made after activation, since JACK refuses to connect the ports of an
    // inactive client.
    asio::Error start() override {
        if (client_ == nullptr || callbacks_ == nullptr || lost_.load()) return asio::kNotPresent;
        if (jack_activate(client_) != 0) return asio::kHWMalfunction;
        active_ = true;
        for (const Port& p : ports_) {
            const std::string name = jack_port_short_name(p.port);
            const auto kept = connections_.find(name);
            // A port noted with an empty list is still found here, so one the user had fully
            // disconnected stays disconnected instead of getting its default partner.
            if (kept != connections_.end()) {
                // A restart (a new buffer size): every connection the port had, the other
                // clients' and those the user made or removed, comes back as it was.
                for (const std::string& other : kept->second)
                    connect(p, other);
                continue;
            }
            const auto& list = p.isInput ? capture_ : playback_;
            // A channel beyond the physical ports simply stays unconnected.
            if (p.channel < static_cast<long>(list.size()))
                connect(p, list[static_cast<std::size_t>(p.channel)]);
        }
        return asio::kOk;
    }

    asio::Error stop() override {
        if (client_ == nullptr || !active_) return asio::kOk;
        active_ = false;
        // With the server gone there is nothing to ask or deactivate, and the connections noted at
        // an earlier stop are kept.
        if (lost_.load()) return asio::kOk;
        // Deactivating drops every connection of the client's ports: they are noted first so
        // that the next start, with ports of the same names, makes them again.
        connections_.clear();
        for (const Port& p : ports_) {
            std::vector<std::string>& kept = connections_[jack_port_short_name(p.port)];
            // The array is null when the port has no connection; otherwise it belongs to the
            // caller and is released with jack_free.
            const char** found = jack_port_get_all_connections(client_, p.port);
            for (const char** c = found; c != nullptr && *c != nullptr; ++c)
                kept.emplace_back(*c);
            if (found != nullptr) jack_free(found);
        }
        jack_deactivate(client_);
        return asio::kOk;
    }

    bool serverLost() override { return lost_.load(); }

    asio::Error canSampleRate(double rate) override {
        if (client_ == nullptr) return asio::kNotPresent;
        // An exact comparison works because JACK's rate is a whole number that a double holds
        // exactly: 44100.0 matches a 44100 Hz server and 48000.0 gets kNoClock.
        return rate == static_cast<double>(jack_get_sample_rate(client_)) ? asio::kOk
                                                                          : asio::kNoClock;
    }
    asio::Error getSampleRate(double& rate) override {
        if (client_ == nullptr) return asio::kNotPresent;
        rate = static_cast<double>(jack_get_sample_rate(client_));
        return asio::kOk;
    }
    // The rate can't be changed from here, so setting succeeds only for the rate the server
    // already runs at.
    asio::Error setSampleRate(double rate) override { return canSampleRate(rate); }

    asio::Error getSamplePosition(std::int64_t& position, std::int64_t& systemTime) override {
        // Counts the frames process() has rendered; silent cycles are not included. It is advanced
        // after the buffer switch, so a query from inside the switch gets the position where that
        // block begins.
        position = position_.load(std::memory_order_relaxed);
        systemTime = client_ != nullptr ? static_cast<std::int64_t>(jack_get_time()) : 0;
        return asio::kOk;
    }
    asio::Error getLatencies(long& input, long& output) override {
        // One block each way, as given to createBuffers(); 0 before the first call.
        input = output = static_cast<long>(frames_);
        return asio::kOk;
    }
    asio::Error outputReady() override { return asio::kNotPresent; }
    asio::Error controlPanel() override { return asio::kNotPresent; }

private:
    struct Port {
        jack_port_t* port;
        bool isInput;
        long channel;
        float* halves; // two halves of frames_ samples
    };

    // jack_connect takes the source first and the destination second, so the order depends on the
    // port's direction.
    void connect(const Port& p, const std::string& other) {
        if (p.isInput)
            jack_connect(client_, other.c_str(), jack_port_name(p.port));
        else
            jack_connect(client_, jack_port_name(p.port), other.c_str());
    }

    std::vector<std::string> physicalPorts(unsigned long direction) {
        std::vector<std::string> names;
        const char** found = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsPhysical | direction);
        for (const char** p = found; p != nullptr && *p != nullptr; ++p)
            names.emplace_back(*p);
        if (found != nullptr) jack_free(found);
        return names;
    }

    // One cycle on JACK's real-time thread: inputs are copied into the half, the host renders it,
    // then the outputs are copied out. The order matters, as the host reads and writes the same
    // half within the call.
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        const asio::Callbacks* callbacks = self->callbacks_;
        // Copying with a frame count other than frames_ could run past the halves, so such a cycle
        // never touches them.
        if (frames != self->frames_ || callbacks == nullptr) {
            // A new buffer size awaits its reset: silence until then.
            for (const Port& p : self->ports_)
                if (!p.isInput)
                    std::memset(jack_port_get_buffer(p.port, frames), 0, frames * sizeof(float));
            return 0;
        }
        // half_ starts at 1, so the first cycle uses half 0, then 1, 0 and so on. With 256 frames,
        // half 1 begins at p.halves + 256, the address given out as buffers[1].
        const long half = self->half_ ^= 1;
        for (const Port& p : self->ports_)
            if (p.isInput)
                std::memcpy(p.halves + half * frames, jack_port_get_buffer(p.port, frames),
                            frames * sizeof(float));
        callbacks->bufferSwitch(half, true);
        for (const Port& p : self->ports_)
            if (!p.isInput)
                std::memcpy(jack_port_get_buffer(p.port, frames), p.halves + half * frames,
                            frames * sizeof(float));
        self->position_.fetch_add(frames, std::memory_order_relaxed);
        return 0;
    }

    static int bufferSizeChanged(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        const asio::Callbacks* callbacks = self->callbacks_;
        // Only asks the host for a reset; the buffers keep their old size until the host recreates
        // them, and process() plays silence meanwhile.
        if (frames != self->frames_ && callbacks != nullptr && callbacks->asioMessage != nullptr)
            callbacks->asioMessage(asio::kResetRequest, 0, nullptr, nullptr);
        return 0;
    }

    // JACK's thread, when the server ends or drops the client: only noted here; the manager
    // closes the device on the user-interface thread.
    static void serverGone(jack_status_t, const char*, void* arg) {
        static_cast<JackAsioDriver*>(arg)->lost_.store(true);
    }

    jack_client_t* client_ = nullptr;
    std::vector<std::string> capture_;
    std::vector<std::string> playback_;
    std::vector<Port> ports_;
    // Owns the sample memory that Port::halves and the host's BufferInfo pointers refer to.
    std::vector<std::vector<float>> halves_;
    jack_nframes_t frames_ = 0;
    const asio::Callbacks* callbacks_ = nullptr;
    bool active_ = false;
    long half_ = 1;
    std::atomic<std::int64_t> position_{0};
    // The connections of each port (by its short name) when the client last stopped.
    std::map<std::string, std::vector<std::string>> connections_;
    std::atomic<bool> lost_{false};
};

} // namespace

std::unique_ptr<asio::Driver> makeJackAsioDriver() {
    return std::make_unique<JackAsioDriver>();
}

} // namespace standalone
