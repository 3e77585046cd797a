// A display that passes its clients' connections on to another display and counts the bytes
// the clients send to the server: what a program sends to the X server is measured by giving
// it this display's name. It listens on the abstract socket of a free display number.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw::test {

// One background thread relays all the connections. The constructor sets up the listening socket
// and the wake pipe before starting it, and the destructor wakes and joins it before closing them.
// The byte count is atomic because it is read while that thread adds to it.
class XTrafficCounter {
public:
    // target: the display passed on to, ":N".
    explicit XTrafficCounter(const std::string& target) : target_(std::stoi(target.substr(1))) {
        // For target 20 the numbers 120 to 219 are tried in turn; a number already taken fails in
        // bind and the next one follows.
        for (int number = target_ + 100; number < target_ + 200 && listen_ < 0; ++number) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto [address, length] = abstractAddress(number);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                ::listen(fd, 8) == 0) {
                listen_ = fd;
                name_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
        if (listen_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { run(); });
    }
    ~XTrafficCounter() {
        if (thread_.joinable()) {
            // The thread polls without a timeout, so this byte is what ends its wait; its value
            // does not matter.
            const char c = 0;
            (void)::write(wake_[1], &c, 1);
            thread_.join();
        }
        for (int fd : {listen_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    // The thread holds this object's address, so the object must stay in place.
    XTrafficCounter(const XTrafficCounter&) = delete;
    XTrafficCounter& operator=(const XTrafficCounter&) = delete;

    // ":M", or empty when no display could be opened.
    const std::string& name() const { return name_; }
    // The bytes every client has sent to the server so far.
    std::uint64_t clientBytes() const { return sent_.load(); }

private:
    static std::pair<sockaddr_un, socklen_t> abstractAddress(int number) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(a.sun_path + 1, path.data(), path.size()); // sun_path[0] 0: abstract
        // An abstract name is exactly as long as the length says, zeros included, so the unused
        // tail must be left out: on Linux, display 120 gives 2 + 1 + 19 = 22.
        return {a, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())};
    }

    int connectTarget() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto [address, length] = abstractAddress(target_);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
        // A server without the abstract socket may still listen on the socket file. Here the path
        // starts at sun_path[0] and is copied with its terminator.
        sockaddr_un path{};
        path.sun_family = AF_UNIX;
        const std::string file = "/tmp/.X11-unix/X" + std::to_string(target_);
        std::memcpy(path.sun_path, file.c_str(), file.size() + 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&path), sizeof path) == 0) return fd;
        ::close(fd);
        return -1;
    }

    // Passes bytes both ways until woken; pairs are (client, server).
    void run() {
        std::vector<std::pair<int, int>> pairs;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            // The order fixes the indexes used below: 0 is the wake pipe, 1 the listener, and pair
            // i has its client at 2 + 2i and its server at 3 + 2i, so pair 1 sits at 4 and 5. The
            // list is rebuilt each round because pairs come and go.
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            for (const auto& [client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents != 0) break;
            std::vector<std::pair<int, int>> open;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                bool alive = true;
                for (int side = 0; side < 2 && alive; ++side) {
                    // A hang-up or an error also sets revents; once no data is left, the read
                    // gives 0 or less and the pair ends.
                    if (fds[2 + 2 * i + side].revents == 0) continue;
                    const int from = side == 0 ? pairs[i].first : pairs[i].second;
                    const int to = side == 0 ? pairs[i].second : pairs[i].first;
                    const ssize_t n = ::read(from, buffer.data(), buffer.size());
                    alive = n > 0 && writeAll(to, buffer.data(), static_cast<std::size_t>(n));
                    // Counted only after the whole chunk has been passed on, and only in the
                    // client's direction.
                    if (alive && side == 0) sent_ += static_cast<std::uint64_t>(n);
                }
                if (alive) {
                    open.push_back(pairs[i]);
                } else {
                    ::close(pairs[i].first);
                    ::close(pairs[i].second);
                }
            }
            // New connections join after the loop, since pairs has to match the descriptors polled
            // in this round.
            pairs = std::move(open);
            if (fds[1].revents != 0) {
                const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connectTarget() : -1;
                if (server >= 0) {
                    pairs.emplace_back(client, server);
                } else if (client >= 0) {
                    ::close(client);
                }
            }
        }
        for (const auto& [client, server] : pairs) {
            ::close(client);
            ::close(server);
        }
    }

    static bool writeAll(int fd, const char* data, std::size_t size) {
        // write may take less than asked: if 40000 of 65536 bytes go, the next turn sends the
        // other 25536.
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int target_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::string name_;
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

} // namespace tw::test
