// A JACK server for one test: `jackd --no-realtime -n <name> -d dummy` started in its own
// process group and stopped (the whole group) when the object goes. Skips the test with a
// message when jackd is not installed.
#pragma once

#include "tests/support/process/spawn_in_group.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace standalone_test {

inline constexpr const char* kJackd = "/usr/bin/jackd";

class JackServer {
public:
    // False (with the reason in `problem`) when the server did not come up.
    bool start(const std::string& serverName, const std::string& logFile, int period = 256) {
        name = serverName;
        std::vector<std::string> args{
            kJackd, "--no-realtime",       "-n", name, "-d", "dummy", "-r", "44100",
            "-p",   std::to_string(period)};
        const int spawned = test_support::spawnInOwnGroup(args, logFile, pid_);
        if (spawned != 0) {
            problem = "jackd could not be started";
            return false;
        }
        const std::string socket =
            "/dev/shm/jack_" + name + "_" + std::to_string(::getuid()) + "_0";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat st {};
        while (::stat(socket.c_str(), &st) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                problem = "jackd did not come up";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The server answers clients shortly after its socket appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    }
    ~JackServer() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 250 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    static bool installed() { return ::access(kJackd, X_OK) == 0; }

    std::string name;
    std::string problem;

private:
    pid_t pid_ = -1;
};

} // namespace standalone_test
