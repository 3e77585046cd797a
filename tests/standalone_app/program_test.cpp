// The installed program end to end: under a private X server, with a dummy JACK server as its
// "Asio" device, the program starts with the real instrument, shows the editor in its window
// (a screenshot is kept), plays a note from a test MIDI source into JACK at its pitch, saves its
// document from its menu, quits from its menu, and opens the document again with the same
// sound. The note needs the ALSA sequencer; without it that part is skipped with a message.
// With the pointer over the editor, Ctrl+S still saves while the editor's own keys reach it; the
// window carries the program's icon and the About box shows it (screenshots are kept). Started
// before its X server is up, the program waits for it; with no server it ends with status 1.
#include "tests/plugin/weaver_fixture.h"
#include "tests/standalone/jack_server.h"
#include "tests/support/signal/signal_measure.h"
#include "tests/support/xvfb/virtual_display.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A JACK client that records what reaches its two inputs into fixed storage.
class Capture {
public:
    static constexpr std::size_t kFrames = 44100 * 4;
    bool open(const std::string& server) {
        jack_status_t status{};
        client_ = jack_client_open("tw-capture",
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, server.c_str());
        if (client_ == nullptr) return false;
        port_ = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Capture::process, this);
        return port_ != nullptr && jack_activate(client_) == 0;
    }
    ~Capture() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    bool connect(const std::string& source) {
        return jack_connect(client_, source.c_str(), jack_port_name(port_)) == 0;
    }
    // The next `frames` frames that arrive.
    std::vector<float> record(std::size_t frames) {
        written_.store(0);
        recording_.store(true);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (written_.load() < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        recording_.store(false);
        return {buffer_.begin(),
                buffer_.begin() + static_cast<long>(std::min(frames, written_.load()))};
    }

private:
    static int process(jack_nframes_t frames, void* user) {
        auto* self = static_cast<Capture*>(user);
        if (!self->recording_.load()) return 0;
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->port_, frames));
        std::size_t at = self->written_.load();
        for (jack_nframes_t i = 0; i < frames && at < kFrames; ++i)
            self->buffer_[at++] = in[i];
        self->written_.store(at);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<float> buffer_ = std::vector<float>(kFrames);
    std::atomic<std::size_t> written_{0};
    std::atomic<bool> recording_{false};
};

// An ALSA sequencer client with one readable port: the test's MIDI keyboard.
class MidiSource {
public:
    bool open() {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return false;
        snd_seq_set_client_name(seq_, "tw-test-keys");
        port_ = snd_seq_create_simple_port(seq_, "keys",
                                           SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC);
        return port_ >= 0;
    }
    ~MidiSource() {
        if (seq_ != nullptr) snd_seq_close(seq_);
    }
    void note(int key, int velocity) {
        snd_seq_event_t e;
        snd_seq_ev_clear(&e);
        snd_seq_ev_set_source(&e, port_);
        snd_seq_ev_set_subs(&e);
        snd_seq_ev_set_direct(&e);
        snd_seq_ev_set_noteon(&e, 0, key, velocity);
        snd_seq_event_output_direct(seq_, &e);
    }

private:
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
};

// The pixels that differ between two screenshots.
long differingPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string command =
        "compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    return std::strtol(out.c_str(), nullptr, 10);
}

// Runs a program with arguments and the environment given; answers its output.
std::string run(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& a : args)
        command += "'" + a + "' ";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    return out;
}

class ProgramTest : public weaver_test::InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!tw::test::onPath(tool)) GTEST_SKIP() << tool << " is not installed";
        if (!standalone_test::JackServer::installed()) GTEST_SKIP() << "jackd is not installed";
        fs::create_symlink(TW_PLUGIN_INSTRUMENT, install / "Tarn Weave 2.so");
        server = "tw-app-" + std::to_string(::getpid());
        ASSERT_TRUE(jack.start(server, (base / "jackd.log").string())) << jack.problem;
        display = std::make_unique<tw::test::VirtualDisplay>("1280x1024x24");
        ASSERT_FALSE(display->name().empty());
        ::setenv("DISPLAY", display->name().c_str(), 1);
        const std::string user = "Software\\Velmora\\Tarn Weave 2\\Settings";
        platform::registry::writeString(platform::registry::Hive::CurrentUser, user, "protocol",
                                        "Asio");
        platform::registry::writeString(platform::registry::Hive::CurrentUser, user, "driver",
                                        "Asio " + server);
        ::setenv("VELMORA_DIALOG_SCRIPT", (base / "dialogs").c_str(), 1);
        ASSERT_TRUE(capture.open(server));
        withMidi = midi.open();
    }
    void TearDown() override {
        stop();
        ::unsetenv("VELMORA_DIALOG_SCRIPT");
        ::unsetenv("DISPLAY");
        InstallFixture::TearDown();
    }
    void startProgram(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> args{TW_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid, TW_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    }
    // The id of the visible window titled "Tarn Weave 2", waited for.
    std::string window() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::string id =
                run({"xdotool", "search", "--onlyvisible", "--name", "^Tarn Weave 2$"});
            if (!id.empty()) return id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(200ms);
        }
        return {};
    }
    // The status the program ended with, or -1000 when it did not end in time.
    int waitForExit() {
        int status = 0;
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1000;
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // Opens the File menu (or the Help menu further right) with a click (there is no window
    // manager to give keys the focus) and chooses the item by its mnemonic.
    void chooseFromFileMenu(const std::string& id, const char* mnemonic, int x = 15) {
        run({"xdotool", "mousemove", "--window", id, std::to_string(x), "8", "click", "1"});
        std::this_thread::sleep_for(500ms);
        run({"xdotool", "key", mnemonic});
    }
    fs::path screenshot(const std::string& name) {
        const fs::path shot = fs::path(TW_SCREENSHOT_DIR) / name;
        run({"import", "-display", display->name(), "-window", "root", shot.string()});
        return shot;
    }
    // What one A4 from the test keyboard sounds like in the capture.
    std::vector<float> playNote() {
        EXPECT_TRUE(capture.connect("Tarn Weave 2:out_1"));
        std::this_thread::sleep_for(300ms);
        midi.note(69, 100);
        std::vector<float> heard = capture.record(44100);
        midi.note(69, 0);
        return heard;
    }

    std::string server;
    standalone_test::JackServer jack;
    std::unique_ptr<tw::test::VirtualDisplay> display;
    Capture capture;
    MidiSource midi;
    bool withMidi = false;
    pid_t pid = -1;
};

TEST_F(ProgramTest, TheProgramPlaysSavesQuitsAndReopensItsDocument) {
    startProgram();
    const std::string id = window();
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::this_thread::sleep_for(3s); // the editor draws its panels
    const fs::path shot = fs::path(TW_SCREENSHOT_DIR) / "standalone_program.png";
    run({"import", "-display", display->name(), "-window", "root", shot.string()});
    EXPECT_TRUE(fs::exists(shot));
    // The editor's window is a child of the program's view, and the program sized itself to it.
    const std::string geometry = run({"xdotool", "getwindowgeometry", id});
    EXPECT_NE(geometry.find("Geometry: 1016x"), std::string::npos) << geometry;
    ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    const std::string ports = run({"jack_lsp"});
    EXPECT_NE(ports.find("Tarn Weave 2:out_1"), std::string::npos) << ports;

    std::vector<float> first;
    if (withMidi) {
        first = playNote();
        EXPECT_GT(test_signal::level(first, 440.0, 44100.0),
                  4.0 * test_signal::level(first, 466.16, 44100.0));
    }

    const fs::path document = base / "song.twc";
    std::ofstream(base / "dialogs") << "file " << document.string() << "\n";
    chooseFromFileMenu(id, "s"); // &Save
    for (int i = 0; i < 100 && !fs::exists(document); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::exists(document)) << "the document was not saved";
    std::ifstream saved(document, std::ios::binary);
    std::string head(23, '\0');
    saved.read(head.data(), 23);
    EXPECT_EQ(head, std::string("1 12 Tarn Weave 24 none"));

    // File, Exit: the last window closes and the program ends with status 0.
    chooseFromFileMenu(id, "x"); // E&xit
    EXPECT_EQ(waitForExit(), 0);
    stop();

    startProgram({document.string()});
    const std::string again = window();
    ASSERT_FALSE(again.empty()) << "the document did not open";
    if (!withMidi) GTEST_SKIP() << "no ALSA sequencer here: the notes were not played";
    const std::vector<float> second = playNote();
    const double a = test_signal::level(first, 440.0, 44100.0);
    const double b = test_signal::level(second, 440.0, 44100.0);
    EXPECT_NEAR(b, a, 0.1 * a);
}

TEST_F(ProgramTest, OverTheEditorCtrlSSavesAndTheEditorsOwnKeysStillReachIt) {
    startProgram();
    const std::string id = window();
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::this_thread::sleep_for(3s); // the editor draws its panels
    // The window carries the program's icon.
    EXPECT_NE(run({"xprop", "-id", id, "_NET_WM_ICON"}).find("Icon ("), std::string::npos);

    // The pointer over the editor: the X server gives the keys to the editor's window.
    run({"xdotool", "mousemove", "--window", id, "500", "400"});
    std::this_thread::sleep_for(300ms);
    const fs::path before = screenshot("standalone_keys_before.png");
    run({"xdotool", "key", "KP_3"}); // the editor shows its keyboard
    std::this_thread::sleep_for(1500ms);
    const fs::path after = screenshot("standalone_keys_after.png");
    EXPECT_GT(differingPixels(before, after), 1000) << "keypad 3 reached the editor";

    const fs::path document = base / "over-editor.twc";
    std::ofstream(base / "dialogs") << "file " << document.string() << "\n";
    run({"xdotool", "key", "ctrl+s"});
    for (int i = 0; i < 100 && !fs::exists(document); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(document)) << "Ctrl+S over the editor did not save";

    // Help, About: the box with the icon, kept as a screenshot.
    chooseFromFileMenu(id, "a", 55); // &About
    std::this_thread::sleep_for(1500ms);
    const fs::path about = screenshot("standalone_about.png");
    EXPECT_TRUE(fs::exists(about));
    run({"xdotool", "key", "Return"});
}

// An X server that is not there yet when the program starts (as while a server resets itself
// after its last client went): the program waits for it instead of ending with an abort, and
// with no server at all it ends with status 1.
TEST_F(ProgramTest, TheProgramWaitsForAServerThatIsNotUpYetAndEndsCleanlyWithoutOne) {
    int number = 300 + ::getpid() % 500;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const std::string late = ":" + std::to_string(number);
    ::setenv("DISPLAY", late.c_str(), 1);
    startProgram();
    std::this_thread::sleep_for(1500ms);
    pid_t server = -1;
    const char* argv[] = {"Xvfb",    late.c_str(), "-nolisten",    "tcp",
                          "-screen", "0",          "1280x1024x24", nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(::posix_spawnp(&server, argv[0], &quiet, nullptr, const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&quiet);
    const std::string id = window();
    EXPECT_FALSE(id.empty()) << "no window on the server that came late";
    stop();
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);

    // The server is gone: after its patience the program says so and ends; so it does with no
    // display named at all.
    startProgram();
    EXPECT_EQ(waitForExit(), 1);
    ::unsetenv("DISPLAY");
    startProgram();
    EXPECT_EQ(waitForExit(), 1);
    ::setenv("DISPLAY", display->name().c_str(), 1);
}

} // namespace
