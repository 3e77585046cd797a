// An offline render host plays the instrument build: each render is a fresh process with a
// fresh instance (offline_render_host) in a temporary install with the factory banks, choosing a
// preset by bank select, sub-bank select and program change a few milliseconds in and playing at
// once, as an export of a region does. Renders run two at a time pinned to one core that a busy
// loop also occupies, so the loader thread that reads the presets is starved: every render must
// still come out the same, bit for bit, with the chord sounding from its own frame; also with a
// large library, and when another program holds the preset store locked while a render starts. A
// program change and a note in the same frame: the note sounds as the new preset, by band levels
// measured with sox against a render where that preset was chosen long before.
#include "presets/factory/factory_banks.h"
#include "tests/integration/octave_bands.h"
#include "tests/plugin/test_install.h"
#include "tests/plugin/user_bank.h"
#include "tests/support/ardour/ardour_scanner.h"
#include "tests/support/process/spawn_in_group.h"
#include "tests/support/signal/wav_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ardour_scan::readFile;
using ardour_scan::RunResult;
using ardour_scan::TempDir;

constexpr double kRate = 44100.0;
constexpr const char* kLength = "2.5";

// A program in PATH, or empty.
fs::path inPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return fs::path(dir) / name;
    return {};
}

// The last core this process may run on.
int lastCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) last = c;
    return last;
}

// A shell loop spinning on one core for as long as it lives.
class BusyCore {
public:
    BusyCore(const fs::path& taskset, int core, const fs::path& log) {
        test_support::spawnInOwnGroup(
            {taskset.string(), "-c", std::to_string(core), "/bin/sh", "-c", "while :; do :; done"},
            log.string(), pid_);
    }
    ~BusyCore() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Events of offline_render_host: seconds, status, data bytes in hex.
using Events = std::vector<std::string>;
Events join(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Bank 2 is the instrument's factory bank; sub-bank 1 Basses, 2 Bells; preset 2 of each is
// Sync_Bass and Tubular_Bells (name order).
const Events kTubularBellsEarly = {"0.005:b0:00:02", "0.005:b0:20:02", "0.005:c0:02"};
const Events kSyncBassEarly = {"0.005:b0:00:02", "0.005:b0:20:01", "0.005:c0:02"};
const Events kChord = {"0.3:90:3c:64", "0.3:90:40:64", "0.3:90:43:64",
                       "0.9:80:3c:00", "0.9:80:40:00", "0.9:80:43:00"};
const Events kSyncBassAtTheNote = {"1.0:b0:20:01", "1.0:c0:02"};
const Events kBassNote = {"1.0:90:30:64", "1.6:80:30:00"};

class OfflineRender : public ::testing::Test {
protected:
    void SetUp() override {
        taskset = inPath("taskset");
        sox = inPath("sox");
        if (taskset.empty() || sox.empty()) {
            GTEST_SKIP() << "taskset (util-linux) or sox is missing; install them to run this "
                            "check";
        }
        ASSERT_FALSE(temp.path().empty());
        const fs::path registry = temp.path() / "registry";
        install = temp.path() / "Tarn Weave 2";
        fs::create_directories(registry);
        fs::create_directories(temp.path() / "home");
        ::setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
        const std::string problem = weaver_test::makeTestInstall(install, TW_VELFFCT_PATH);
        ::unsetenv("VELMORA_REGISTRY_DIR");
        ASSERT_EQ(problem, "");
        std::string error;
        factory = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
        ASSERT_FALSE(factory.empty()) << error;
        std::vector<std::string> added;
        ASSERT_EQ(presets::addFactoryBanks(install.string(), factory, added, error), 0) << error;
        env = {"HOME=" + (temp.path() / "home").string(),
               "VELMORA_REGISTRY_DIR=" + registry.string(), "PATH=/usr/bin:/bin", "LC_ALL=C"};
    }

    // Renders the events into `name`.wav in the temporary folder, on `core` when it is >= 0;
    // the rendered file, or empty after a failure that the test has reported.
    fs::path render(const std::string& name, const Events& events, int core = -1) {
        const fs::path wav = temp.path() / (name + ".wav");
        std::vector<std::string> args;
        if (core >= 0) args = {taskset.string(), "-c", std::to_string(core)};
        for (const char* a : {TW_OFFLINE_RENDER_HOST, TW_PLUGIN_INSTRUMENT})
            args.push_back(a);
        args.push_back(wav.string());
        args.push_back(kLength);
        args.insert(args.end(), events.begin(), events.end());
        const RunResult ran =
            ardour_scan::run(args, env, temp.path() / (name + ".txt"), std::chrono::seconds(120));
        EXPECT_EQ(ran.status, 0) << name << ":\n" << ran.output;
        return ran.status == 0 ? wav : fs::path();
    }

    // Octave-band levels of the left channel of a stretch of a render.
    std::vector<double> octaveBands(const fs::path& wav, double from, double length) {
        std::string problem;
        const auto levels =
            octave_bands::levels(sox, wav, from, length, env, temp.path() / "sox.txt", problem);
        EXPECT_FALSE(levels.empty()) << problem;
        return levels;
    }

    // A bank of `count` user presets after the factory banks (the factory patches again, under
    // their own names, 128 to a sub-bank): a library whose images take long to build.
    void addUserPresets(long count) {
        const presets::FactoryBank user = weaver_test::userBank(factory, count);
        std::string error;
        std::vector<std::string> added;
        ASSERT_EQ(presets::addFactoryBanks(install.string(), {user}, added, error), 0) << error;
    }

    // Six renders of a fresh instance each, two at a time on one core that a busy loop also
    // occupies: all the same, bit for bit, silent (the default preset) until the chord, which
    // sounds from its frame.
    void rendersTheSameTwoAtATimeOnABusyCore() {
        const Events events = join({kTubularBellsEarly, kChord, kSyncBassAtTheNote, kBassNote});
        const int core = lastCore();
        BusyCore busy(taskset, core, temp.path() / "busy.txt");
        ASSERT_TRUE(busy.running());
        std::vector<fs::path> renders(6);
        for (std::size_t pair = 0; pair < renders.size(); pair += 2) {
            std::thread other([&] {
                renders[pair + 1] = render("render" + std::to_string(pair + 1), events, core);
            });
            renders[pair] = render("render" + std::to_string(pair), events, core);
            other.join();
        }
        if (HasFailure()) return;

        const std::string first = readFile(renders[0]);
        for (std::size_t r = 1; r < renders.size(); ++r)
            EXPECT_TRUE(readFile(renders[r]) == first)
                << renders[r] << " differs from " << renders[0];

        const std::vector<float> left = test_signal::firstChannelOf(first);
        ASSERT_GE(left.size(), static_cast<std::size_t>(2.0 * kRate));
        const auto chordFrame = static_cast<std::size_t>(0.3 * kRate);
        float before = 0.0f, peak = 0.0f;
        for (std::size_t i = 0; i < chordFrame; ++i)
            before = std::max(before, std::fabs(left[i]));
        for (std::size_t i = chordFrame; i < chordFrame + static_cast<std::size_t>(0.5 * kRate);
             ++i)
            peak = std::max(peak, std::fabs(left[i]));
        EXPECT_LT(before, 1e-5f);
        EXPECT_GT(peak, 0.01f) << "the chord is not heard";
        std::size_t onset = chordFrame;
        while (onset < left.size() && std::fabs(left[onset]) < 0.01f * peak)
            ++onset;
        EXPECT_LE(static_cast<double>(onset - chordFrame) / kRate, 0.005)
            << "the chord sounds from " << static_cast<double>(onset) / kRate << " s";
    }

    TempDir temp;
    std::vector<presets::FactoryBank> factory;
    fs::path taskset, sox, install;
    std::vector<std::string> env;
};

TEST_F(OfflineRender, AFreshInstanceRendersTheSameEveryTimeTwoAtATimeOnABusyCore) {
    rendersTheSameTwoAtATimeOnABusyCore();
}

// The same with 4096 user presets more in the library, whose images take seconds to build on a
// busy core: the render waits for them however long that takes.
TEST_F(OfflineRender, AFreshInstanceWithALargeLibraryRendersTheSameEveryTime) {
    addUserPresets(4096);
    if (HasFatalFailure()) return;
    rendersTheSameTwoAtATimeOnABusyCore();
}

// Another program holds the preset store locked for a second while a fresh instance opens and
// renders: the render waits for the library and comes out as one made with the store free.
TEST_F(OfflineRender, ARenderStartedWhileAnotherProgramHoldsTheStoreComesOutTheSame) {
    const Events events = join({kTubularBellsEarly, kChord, kSyncBassAtTheNote, kBassNote});
    const fs::path free = render("free", events);
    const int fd = ::open((install / "twbt.dat.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::thread release([fd] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::flock(fd, LOCK_UN);
    });
    const fs::path held = render("held", events);
    release.join();
    ::close(fd);
    if (HasFailure()) return;
    EXPECT_TRUE(readFile(held) == readFile(free));
    float peak = 0.0f;
    for (float v : test_signal::readWav(held))
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f) << "the render is silent";
}

TEST_F(OfflineRender, ANoteInTheFrameOfAProgramChangeSoundsAsTheNewPreset) {
    const fs::path atTheNote =
        render("at_the_note", join({kTubularBellsEarly, kChord, kSyncBassAtTheNote, kBassNote}));
    const fs::path longBefore = render("long_before", join({kSyncBassEarly, kBassNote}));
    const fs::path unchanged = render("unchanged", join({kTubularBellsEarly, kChord, kBassNote}));
    if (HasFailure()) return;

    // The note's first half second, in octave bands that the reference holds within 40 dB of
    // its loudest.
    const auto expected = octaveBands(longBefore, 1.0, 0.5);
    const auto heard = octaveBands(atTheNote, 1.0, 0.5);
    const auto asTheOldPreset = octaveBands(unchanged, 1.0, 0.5);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(heard.size(), expected.size());
    ASSERT_EQ(asTheOldPreset.size(), expected.size());
    const double loudest = *std::max_element(expected.begin(), expected.end());
    EXPECT_GT(loudest, -40.0) << "the note is not heard";
    double oldApart = 0.0;
    for (std::size_t b = 0; b < expected.size(); ++b) {
        if (expected[b] < loudest - 40.0) continue;
        EXPECT_NEAR(heard[b], expected[b], 3.0) << "octave band " << b << " (from 63 Hz)";
        oldApart = std::max(oldApart, std::fabs(asTheOldPreset[b] - expected[b]));
    }
    // The measure tells the presets apart: the note played by the bells preset is far off.
    EXPECT_GT(oldApart, 6.0);
}

} // namespace
