/*
 * Turns each dialog request into a zenity argument list, runs it as a child process and reads the
 * answer from what the child leaves behind. Both kinds of dialog go through runZenity, which looks
 * for a display first and then hands the list to spawnAndCollect; messages are decoded from exit
 * status and output, files from the printed path. Nothing is kept between dialogs, and the calling
 * thread is held until the child has exited.
 */
#include "platform/dialogs/zenity_backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::dialogs {
namespace {

// Either display system is enough; a variable that is set but empty counts as unset.
bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

void reportUnshown(const std::string& why, const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "dialog not shown (%s): %s: %s\n", why.c_str(), caption.c_str(),
                 text.c_str());
}

// Runs zenity, or says on standard error why it could not be run.
std::optional<SpawnResult> runZenity(const std::vector<std::string>& args,
                                     const std::string& caption, const std::string& text) {
    if (!haveDisplay()) {
        reportUnshown("no display", caption, text);
        return std::nullopt;
    }
    SpawnResult result = spawnAndCollect(args);
    if (!result.started) {
        reportUnshown("zenity cannot be started", caption, text);
        return std::nullopt;
    }
    // Here zenity did start, but the display named in the environment refused it. Without this
    // check the failure would pass for a user's cancel and the dialog's text would be lost.
    if (result.exitStatus != 0 && result.errors.find("cannot open display") != std::string::npos) {
        reportUnshown("the display cannot be opened", caption, text);
        return std::nullopt;
    }
    return result;
}

std::string stripLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

// Every early return leaves the result at its defaults, started false and exitStatus -1, so
// callers need only test started.
SpawnResult spawnAndCollect(const std::vector<std::string>& arguments) {
    SpawnResult result;
    if (arguments.empty()) return result;
    int out[2];
    int err[2];
    // Close-on-exec keeps these pipe ends out of programs started elsewhere in the process; the
    // dup2 actions below give the child copies on 1 and 2 without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's other descriptors (audio devices, sockets) stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The exec family finds the end of the arguments by this null. The other entries point into
    // the caller's strings, which outlive the spawn.
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // Once the child has its copies, the parent must close its own write ends: while one stays
    // open, the reads below never see end of file and the loop never ends.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }

    // Both streams are drained together, so a full pipe never stalls the child.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    // Counts the streams not yet at end of file; the loop runs until both have closed.
    int open = 2;
    char buffer[1024];
    while (open > 0) {
        // No timeout: the dialog may stay up as long as the user likes. A signal only restarts the
        // wait.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up with no data left arrives as
            // POLLHUP, and the read then returns 0, which closes the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone; the check
                // above and the final clean-up rely on the same mark.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);

    int status = 0;
    pid_t waited;
    // Reaps the child so that no zombie is left; a signal during the wait must not end it early.
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // glibc's posix_spawnp reports a program missing from PATH as exit status 127.
    result.started = waited == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    // A child ended by a signal has no exit code and gives -1, which messageAnswer turns into
    // cancelButton.
    result.exitStatus = (waited == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

// Button 0 becomes the OK button, button 1 the cancel button and the rest extra buttons;
// messageAnswer relies on this mapping. With fewer than two buttons an info box is enough, and an
// empty list still gets "OK".
std::vector<std::string> ZenityBackend::messageArguments(const MessageRequest& request) {
    std::vector<std::string> args{"zenity"};
    const std::size_t count = request.buttons.size();
    args.push_back(count >= 2 ? "--question" : "--info");
    // Shows the text literally; otherwise characters such as < and & would be read as Pango
    // markup.
    args.push_back("--no-markup");
    args.push_back("--title=" + request.caption);
    args.push_back("--text=" + request.text);
    args.push_back("--ok-label=" + (count >= 1 ? request.buttons[0] : std::string("OK")));
    if (count >= 2) {
        args.push_back("--cancel-label=" + request.buttons[1]);
        if (request.defaultButton == 1) args.push_back("--default-cancel");
    }
    for (std::size_t i = 2; i < count; ++i)
        args.push_back("--extra-button=" + request.buttons[i]);
    return args;
}

// With buttons Yes, No, Later: status 0 gives 0, status 1 with "Later\n" gives 2, and status 1
// with no output gives cancelButton, or 1 when that is negative. Any other status, or a label that
// matches no extra button, gives cancelButton.
int ZenityBackend::messageAnswer(const MessageRequest& request, int exitStatus,
                                 const std::string& output) {
    if (exitStatus == 0) return 0;
    if (exitStatus == 1) {
        // An extra button prints its label and exits with 1, as the cancel button and
        // Escape do (those two cannot be told apart).
        const std::string label = stripLineEnd(output);
        for (std::size_t i = 2; i < request.buttons.size(); ++i)
            if (!label.empty() && request.buttons[i] == label) return static_cast<int>(i);
        if (request.buttons.size() >= 2 && label.empty())
            return request.cancelButton >= 0 ? request.cancelButton : 1;
    }
    return request.cancelButton;
}

std::vector<std::string> ZenityBackend::fileArguments(const FileRequest& request) {
    std::vector<std::string> args{"zenity", "--file-selection"};
    if (request.save) {
        args.push_back("--save");
        if (request.confirmOverwrite) args.push_back("--confirm-overwrite");
    }
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    std::string start = request.directory;
    // The slash joins folder and name, and marks a folder when no name follows: "/tmp" with
    // "a.wav" gives "/tmp/a.wav", with "*.wav" just "/tmp/".
    if (!start.empty() && start.back() != '/') start += '/';
    // A proposed name with wildcards is a filter, not a name: the filter option covers it.
    if (request.fileName.find_first_of("*?") == std::string::npos) start += request.fileName;
    if (!start.empty()) args.push_back("--filename=" + start);
    if (!request.filterPattern.empty()) {
        // zenity takes a filter as "name | patterns", so a filter without a name shows its pattern
        // instead.
        const std::string name =
            request.filterName.empty() ? request.filterPattern : request.filterName;
        args.push_back("--file-filter=" + name + " | " + request.filterPattern);
    }
    return args;
}

int ZenityBackend::message(const MessageRequest& request) {
    const auto run = runZenity(messageArguments(request), request.caption, request.text);
    if (!run) return request.cancelButton;
    return messageAnswer(request, run->exitStatus, run->output);
}

std::optional<std::string> ZenityBackend::file(const FileRequest& request) {
    const auto run = runZenity(fileArguments(request), request.title,
                               request.save ? "save a file" : "open a file");
    if (!run || run->exitStatus != 0) return std::nullopt;
    std::string path = stripLineEnd(run->output);
    // Only an absolute path counts as a choice; empty or other output is treated as cancelled.
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

} // namespace platform::dialogs
