// Two processes sharing one directory store: an edit made through a tree read before the other
// process changed the store reaches the entry its user chose or is refused, concurrent
// creations all land, and a renumbering cut short by a kill is completed by the next reader.
// An idle poll notices the other process's change.
#include "install_fixture.h"
#include "presets/preset_manager.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace presets_test {
namespace {

// A child's start signal: it says it has read its tree on ready, then waits for start.
struct Gate {
    int ready = -1;
    int start = -1;
};

// The names of what was opened in a folder, "." for the folder itself (a listing opens it).
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool watching() const { return fd_ >= 0; }
    // What was opened since the last call.
    std::multiset<std::string> opened() {
        std::multiset<std::string> out;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                out.insert(e->len > 0 ? std::string(e->name) : std::string("."));
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return out;
    }

private:
    int fd_;
};

class StoreProcessesTest : public InstallFixture {
protected:
    // Runs body in a child process with a manager of its own; its result is the exit status.
    pid_t spawn(const std::function<int(PresetManager&)>& body, Gate gate = {}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int r = 91;
            {
                PresetManager m(&settings);
                char c = 'r';
                if (gate.ready >= 0 &&
                    (::write(gate.ready, &c, 1) != 1 || ::read(gate.start, &c, 1) != 1))
                    ::_exit(90);
                r = body(m);
            }
            ::_exit(r);
        }
        return pid;
    }
    static int wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
    int inChild(const std::function<int(PresetManager&)>& body) { return wait(spawn(body)); }
    // Two children that both read their trees before either is released; their statuses.
    std::pair<int, int> together(const std::function<int(PresetManager&)>& a,
                                 const std::function<int(PresetManager&)>& b) {
        int ready[2], start[2];
        if (::pipe(ready) != 0 || ::pipe(start) != 0) return {-1, -1};
        const pid_t first = spawn(a, {ready[1], start[0]});
        const pid_t second = spawn(b, {ready[1], start[0]});
        char c[2];
        const bool released = ::read(ready[0], c, 1) == 1 && ::read(ready[0], c + 1, 1) == 1 &&
                              ::write(start[1], "xx", 2) == 2;
        const std::pair<int, int> out{wait(first), wait(second)};
        for (const int fd : {ready[0], ready[1], start[0], start[1]})
            ::close(fd);
        return released ? out : std::pair<int, int>{-1, -1};
    }

    // Names and patches of every preset: "bank/sub/preset=patch;".
    std::string contents(PresetManager& m) {
        std::string out;
        for (int i = 0; i < m.bankCount(); ++i)
            for (int j = 0; j < m.getSubBankCount(i); ++j)
                for (int k = 0; k < m.getPresetCount(i, j); ++k) {
                    out += m.getBankName(i) + "/" + m.getSubBankName(i, j) + "/" +
                           m.getPresetName(i, j, k) + "=";
                    if (auto f = m.openParametersForRead(i, j, k)) {
                        char word[512] = "";
                        if (f->readWord(word) == kFileOk) out += word;
                        f->close();
                    } else {
                        out += "?";
                    }
                    out += ";";
                }
        return out;
    }
    void writePatches() {
        for (const char* p : {"I0", "I1", "I2"})
            writeFile(std::string("save/P0/B0/") + p + "/Parametres",
                      "patch-" + readFile(std::string("save/P0/B0/") + p + "/NomInstrument"));
    }
    static int addPreset(PresetManager& m, const char* request) {
        char name[256];
        std::strcpy(name, request);
        return m.addPreset(name, 0, 0);
    }
};

// The other process adds a preset that sorts first, so every later preset's folder moves up
// by one; this process, still on its old tree, then edits "its" preset 0.
TEST_F(StoreProcessesTest, StaleEditsReachTheChosenEntry) {
    struct Case {
        const char* what;
        std::function<int(PresetManager&)> edit; // on the stale tree, meant for "b" at 0
        std::string after;
    };
    const Case cases[] = {
        {"delete", [](PresetManager& m) { return m.deletePreset(0, 0, 0); },
         "A/S/a=patch-new;A/S/c=patch-c;A/S/d=patch-d;"},
        {"rename", [](PresetManager& m) { return m.renamePreset("z", 0, 0, 0); },
         "A/S/a=patch-new;A/S/c=patch-c;A/S/d=patch-d;A/S/z=patch-b;"},
        {"save",
         [](PresetManager& m) {
             // As the plug-in saves: in a session, the preset found by its name, then written.
             const std::string chosen = m.getPresetName(0, 0, 0);
             PresetManager::StoreSession session(m);
             if (session.code() != kFileOk) return session.code();
             const int k = m.bank(0)->subBank(0)->findPreset(chosen.c_str());
             auto f = m.openParametersForWrite(0, 0, k);
             if (!f) return -1;
             f->write("saved", 1, 5);
             return f->close();
         },
         "A/S/a=patch-new;A/S/b=saved;A/S/c=patch-c;A/S/d=patch-d;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(install / "save");
        writeStore({{"A", {{"S", {"b", "c", "d"}}}}});
        writePatches();
        PresetManager m(&settings);
        ChangeLog changes;
        m.addListener(&changes);
        ASSERT_EQ(inChild([&](PresetManager& other) {
                      char name[256] = "a";
                      if (other.addPreset(name, 0, 0) != kFileOk) return 1;
                      auto f = other.openParametersForWrite(0, 0, 0);
                      if (!f || f->write("patch-new", 1, 9) != kFileOk) return 2;
                      return f->close() == kFileOk ? 0 : 3;
                  }),
                  0);
        EXPECT_EQ(c.edit(m), kFileOk);
        EXPECT_EQ(changes.log.substr(0, 3), "BSP") << "the rebuild is told to the listeners";
        EXPECT_EQ(contents(m), c.after);
        PresetManager fresh(&settings);
        EXPECT_EQ(contents(fresh), c.after);
    }
}

// The other process deleted the entry, or gave another one the same name: the edit is refused
// and nothing changes.
TEST_F(StoreProcessesTest, StaleEditsOfAnEntryThatIsGoneAreRefused) {
    writeStore({{"A", {{"S", {"b", "c", "d"}}}}});
    writePatches();
    // Three trees read before the other process's change, one for each edit.
    PresetManager m(&settings), m2(&settings), m3(&settings);
    ASSERT_EQ(inChild([](PresetManager& other) {
                  return other.deletePreset(0, 0, 0) == kFileOk &&
                                 other.renamePreset("d", 0, 0, 0) == kFileOk
                             ? 0
                             : 1;
              }),
              0);
    const std::string after = "A/S/d=patch-c;A/S/d=patch-d;";
    EXPECT_EQ(m.deletePreset(0, 0, 0), kEntryGone) << "b is gone";
    EXPECT_EQ(m2.renamePreset("x", 0, 0, 1), kEntryGone) << "c is gone";
    EXPECT_EQ(m3.deletePreset(0, 0, 2), kEntryGone) << "d is no longer unique";
    EXPECT_EQ(contents(m), after);
    EXPECT_EQ(contents(m2), after);
    EXPECT_EQ(contents(m3), after);
    // The tree is now the store's: the edits take their indexes as given.
    EXPECT_EQ(m.renamePreset("e", 0, 0, 1), kFileOk);
    EXPECT_EQ(contents(m), "A/S/d=patch-c;A/S/e=patch-d;");
}

TEST_F(StoreProcessesTest, TwoProcessesAddFiveHundredPresetsEachIntoOneSubBank) {
    writeStore({{"A", {{"S", {"first"}}}}});
    // Names that sort after the presets made before them keep the renumbering short.
    auto adder = [](const char* suffix) {
        return [suffix](PresetManager& m) {
            for (int n = 0; n < 500; ++n) {
                char name[256];
                std::snprintf(name, sizeof name, "%03d%s", n, suffix);
                if (m.addPreset(name, 0, 0) != kFileOk) return 1 + n / 2;
            }
            return 0;
        };
    };
    EXPECT_EQ(together(adder("a"), adder("b")), std::make_pair(0, 0));
    PresetManager m(&settings);
    ASSERT_EQ(m.getPresetCount(0, 0), 1001);
    for (int k = 0; k < 1001; ++k) {
        EXPECT_TRUE(exists("save/P0/B0/I" + std::to_string(k) + "/NomInstrument")) << k;
        EXPECT_NE(m.openParametersForRead(0, 0, k), nullptr) << k;
    }
    EXPECT_EQ(m.getPresetName(0, 0, 0), "000a");
    EXPECT_EQ(m.getPresetName(0, 0, 999), "499b");
    EXPECT_EQ(m.getPresetName(0, 0, 1000), "first");
}

TEST_F(StoreProcessesTest, TwoBanksCreatedAtOnceBothExist) {
    writeStore({{"A", {{"S", {"p"}}}}});
    auto creator = [](PresetManager& m) {
        char bank[256] = "New";
        char sub[256] = "S";
        char preset[256] = "P";
        return m.createBank(bank, sub, preset) == kFileOk ? 0 : 1;
    };
    EXPECT_EQ(together(creator, creator), std::make_pair(0, 0));
    PresetManager m(&settings);
    EXPECT_EQ(m.bankCount(), 3);
    EXPECT_GE(m.findBank("New"), 0);
    EXPECT_GE(m.findBank("New0"), 0);
    EXPECT_EQ(m.getPresetCount(m.findBank("New0"), 0), 1);
}

// The editor's idle polls the library every 42nd call: with nothing changed a poll loads no
// file-dialog library and lists no folder, while another process's change is seen at the next
// poll, also when it comes right after the previous one.
TEST_F(StoreProcessesTest, AnIdlePollLoadsNothingYetSeesTheOtherProcesssChange) {
    writeStore({{"A", {{"S", {"b"}}}}});
    // Two running markers: the poll's whole check (running count, change marker) applies.
    writeFile("running1", "");
    writeFile("running2", "");
    // A copy of the library in the install directory: only this test's loads open it.
    unlinkLibrary();
    fs::copy_file(TW_VELFFCT_PATH, install / "libVelFfct.so");
    PresetManager m(&settings);
    ChangeLog changes;
    m.addListener(&changes);
    OpenWatch watch(install);
    ASSERT_TRUE(watch.watching());
    ASSERT_EQ(m.countRunningInstances(), 2);
    const auto counted = watch.opened();
    ASSERT_TRUE(counted.count("libVelFfct.so") > 0 && counted.count(".") > 0)
        << "the watch does not see a load and a listing";

    for (const char* name : {"c", "d"}) {
        SCOPED_TRACE(name);
        watch.opened(); // forget the previous round's reload
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ(m.pollForChanges(), kFileOk);
        const auto polled = watch.opened();
        EXPECT_EQ(polled.count("libVelFfct.so"), 0u) << "the poll loaded the library";
        EXPECT_EQ(polled.count("."), 0u) << "the poll listed the install directory";
        EXPECT_EQ(changes.log, "");

        ASSERT_EQ(inChild([name](PresetManager& other) {
                      return other.renamePreset(name, 0, 0, 0) == kFileOk ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(m.pollForChanges(), kFileOk);
        EXPECT_EQ(changes.log, "BSP");
        EXPECT_EQ(m.getPresetName(0, 0, 0), name);
        changes.log.clear();
    }
}

} // namespace
} // namespace presets_test
