// Starting a helper program for a test in a process group of its own, so that the test can stop
// it together with whatever it starts: standard input from /dev/null, standard output and error
// into one log file. Header-only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_support {

// Starts args[0] (a path) with args and the environment envp (nullptr: this process's own).
// Returns posix_spawn's answer (0 on success) and the child's process id (also its group's).
inline int spawnInOwnGroup(const std::vector<std::string>& args, const std::string& logFile,
                           pid_t& pid, const std::vector<std::string>* env = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (env != nullptr) {
        for (const auto& e : *env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                                    env != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) pid = -1;
    return spawned;
}

} // namespace test_support
