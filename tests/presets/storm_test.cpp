// Several processes, each with two threads standing for two plug-in instances, save, save as new
// presets, rename and create entries, export banks and import them again on one store while the
// parent kills them (at random moments, inside a session, inside a renumbering) and starts them
// again. Inside every session a child checks that its tree is the store's. After each round a fresh
// reader opens the store (completing what a kill cut short) and every preset's patch must be one
// that the preset had when the round started or one that an operation wrote for exactly its names,
// renames carrying patches with their entries; no preset that existed may be missing.
//
// TW_STORM_ROUNDS sets the number of rounds (6 by default).
#include "install_fixture.h"
#include "presets/bank_file.h"
#include "presets/bank_transfer.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace presets_test {
namespace {

constexpr int kProcesses = 4;
constexpr int kThreads = 2;
constexpr int kOps = 6;
constexpr int kKillsPerRound = 3;
constexpr int kMaxBanks = 9;

using Names = std::tuple<std::string, std::string, std::string>; // bank, sub-bank, preset
using Tree = std::map<Names, std::string>;                       // names -> patch

std::string describe(const Names& n) {
    return std::get<0>(n) + "/" + std::get<1>(n) + "/" + std::get<2>(n);
}

// What the children meant to do, one line per operation, written before the operation: a kill
// may land before or after the change, so each counts as maybe done.
//   W bank sub preset patch    a patch written for these names
//   C bank sub preset          a preset made with an empty patch
//   R level bank sub preset new   an entry renamed (level 0 bank, 1 sub-bank, 2 preset)
//   I bank                     the bank exported and imported as a new bank
//   S what                     a session's tree that differed from the store
struct Intents {
    std::multimap<std::string, Names> written; // patch -> names it was written for
    std::set<Names> created;
    struct Rename {
        int level;
        Names from;
        std::string to;
    };
    std::vector<Rename> renames;
    std::set<std::string> imported;
    std::vector<std::string> stale;
};

Intents readIntents(const fs::path& log) {
    Intents in;
    std::ifstream f(log);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string kind, b, sb, p;
        s >> kind;
        if (kind == "W") {
            std::string patch;
            s >> b >> sb >> p;
            std::getline(s >> std::ws, patch);
            in.written.emplace(patch, Names{b, sb, p});
        } else if (kind == "C") {
            s >> b >> sb >> p;
            in.created.insert({b, sb, p});
        } else if (kind == "I") {
            s >> b;
            in.imported.insert(b);
        } else if (kind == "S") {
            in.stale.push_back(line);
        } else if (kind == "R") {
            int level = 0;
            std::string to;
            s >> level >> b >> sb >> p >> to;
            in.renames.push_back({level, {b, sb, p}, to});
        }
    }
    return in;
}

// Every name an entry may carry after any of the renames, in any order.
std::set<Names> reachable(const Names& start, const std::vector<Intents::Rename>& renames) {
    std::set<Names> seen{start};
    std::vector<Names> todo{start};
    while (!todo.empty()) {
        const Names n = todo.back();
        todo.pop_back();
        for (const auto& r : renames) {
            Names next = n;
            const auto& [b, sb, p] = r.from;
            if (r.level == 0 && std::get<0>(n) == b)
                std::get<0>(next) = r.to;
            else if (r.level == 1 && std::get<0>(n) == b && std::get<1>(n) == sb)
                std::get<1>(next) = r.to;
            else if (r.level == 2 && n == r.from)
                std::get<2>(next) = r.to;
            else
                continue;
            if (seen.insert(next).second) todo.push_back(next);
        }
    }
    return seen;
}

class StormTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        resetStore();
    }
    // Four banks of two sub-banks of three presets, each patch naming its preset.
    void resetStore() {
        for (const auto& e : fs::directory_iterator(install))
            if (e.path().filename() != "libVelFfct.so") fs::remove_all(e.path());
        std::vector<BankLayout> banks;
        for (const char* b : {"Bass", "Keys", "Pads", "Leads"}) {
            BankLayout bank{b, {}};
            for (const char* s : {"First", "Second"}) {
                SubBankLayout sub{std::string(b) + s, {}};
                for (const char* p : {"a", "b", "c"})
                    sub.presets.push_back(sub.name + p);
                bank.subs.push_back(sub);
            }
            banks.push_back(bank);
        }
        writeStore(banks);
        for (std::size_t i = 0; i < banks.size(); ++i)
            for (std::size_t j = 0; j < banks[i].subs.size(); ++j)
                for (std::size_t k = 0; k < banks[i].subs[j].presets.size(); ++k)
                    writeFile(fs::path("save") / ("P" + std::to_string(i)) /
                                  ("B" + std::to_string(j)) / ("I" + std::to_string(k)) /
                                  "Parametres",
                              "start " + banks[i].subs[j].presets[k]);
    }

    // The store as a fresh reader finds it; an unreadable patch reads "?".
    static Tree read(PresetManager& m, std::vector<std::string>& duplicates) {
        Tree out;
        for (int i = 0; i < m.bankCount(); ++i)
            for (int j = 0; j < m.getSubBankCount(i); ++j)
                for (int k = 0; k < m.getPresetCount(i, j); ++k) {
                    std::string patch = "?";
                    if (auto f = m.openParametersForRead(i, j, k)) {
                        patch.clear();
                        char c;
                        while (f->read(&c, 1, 1) == 1)
                            patch += c;
                        f->close();
                        // An imported patch is written again from its parameters.
                        while (!patch.empty() &&
                               std::isspace(static_cast<unsigned char>(patch.back())))
                            patch.pop_back();
                    }
                    const Names n{m.getBankName(i), m.getSubBankName(i, j),
                                  m.getPresetName(i, j, k)};
                    if (!out.emplace(n, patch).second) duplicates.push_back(describe(n));
                }
        return out;
    }

    // What differs between the tree and the store's folders, or nothing.
    static std::string differences(PresetManager& m, const PresetLibrarySettings& settings) {
        const presets::DirectoryStore store(&settings);
        std::string name;
        auto named = [&](const std::string& file, const char* fallback, const std::string& want,
                         bool* user) {
            return store.readName(file, fallback, name, user) == kFileOk && name == want;
        };
        for (int i = 0; i <= m.bankCount(); ++i) {
            const std::string bank = store.bankFolder(i);
            bool user = true;
            const std::string nameFile = store.entry(bank, presets::kBankNameFile);
            if (i == m.bankCount()) {
                if (store.readName(nameFile, "", name, &user) == kFileOk) return bank + " extra";
                break;
            }
            if (!named(nameFile, presets::kDefaultBankName, m.getBankName(i), &user))
                return bank + " is not " + m.getBankName(i);
            if (store.countSubBanks(bank) != m.getSubBankCount(i)) return bank + " sub-banks";
            for (int j = 0; j < m.getSubBankCount(i); ++j) {
                const std::string sub = store.subBankFolder(bank, j);
                if (!named(store.entry(sub, presets::kSubBankNameFile),
                           presets::kDefaultSubBankName, m.getSubBankName(i, j), nullptr))
                    return sub + " is not " + m.getSubBankName(i, j);
                if (store.countPresets(sub) != m.getPresetCount(i, j)) return sub + " presets";
                for (int k = 0; k < m.getPresetCount(i, j); ++k)
                    if (!named(
                            store.entry(store.presetFolder(bank, j, k), presets::kPresetNameFile),
                            presets::kDefaultPresetName, m.getPresetName(i, j, k), nullptr))
                        return store.presetFolder(bank, j, k) + " is not " +
                               m.getPresetName(i, j, k);
            }
        }
        return {};
    }

    // One child: kThreads threads on one library, each running kOps random operations, every
    // one announced in the log first.
    [[noreturn]] void runChild(unsigned seed, const std::string& tag, const std::string& log) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        PresetManager m(&settings);
        std::atomic<int> counter{0};
        auto note = [&](const std::string& line) {
            const std::string l = line + "\n";
            if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) ::_exit(4);
        };
        auto fresh = [&](const char* kind) { return kind + tag + "_" + std::to_string(counter++); };
        auto write = [&](int i, int j, int k) {
            const std::string patch = "patch " + fresh("w");
            note("W " + m.getBankName(i) + " " + m.getSubBankName(i, j) + " " +
                 m.getPresetName(i, j, k) + " " + patch);
            auto f = m.openParametersForWrite(i, j, k);
            if (f == nullptr) return;
            if (f->write(patch.data(), 1, patch.size()) == kFileOk)
                f->close();
            else
                f->discard();
        };
        // A session's tree is the store's.
        auto check = [&](const PresetManager::StoreSession& session) {
            if (session.code() != kFileOk) return false;
            if (const std::string d = differences(m, settings); !d.empty()) note("S " + d);
            return true;
        };
        auto findByNames = [&](const Names& n, int& i, int& j, int& k) {
            i = m.findBank(std::get<0>(n).c_str());
            j = k = -1;
            for (int s = 0; i >= 0 && s < m.getSubBankCount(i); ++s)
                if (m.getSubBankName(i, s) == std::get<1>(n)) j = s;
            for (int p = 0; j >= 0 && p < m.getPresetCount(i, j); ++p)
                if (m.getPresetName(i, j, p) == std::get<2>(n)) k = p;
        };
        auto thread = [&](unsigned threadSeed) {
            std::mt19937 rng(threadSeed);
            for (int n = 0; n < kOps; ++n) {
                auto lock = m.lock();
                // An entry picked from the tree as it stands (perhaps stale).
                auto pick = [&](int& i, int& j, int& k) {
                    i = m.bankCount() > 0 ? static_cast<int>(rng() % m.bankCount()) : -1;
                    const int subs = i >= 0 ? m.getSubBankCount(i) : 0;
                    j = subs > 0 ? static_cast<int>(rng() % subs) : -1;
                    const int presets = j >= 0 ? m.getPresetCount(i, j) : 0;
                    k = presets > 0 ? static_cast<int>(rng() % presets) : -1;
                    return k >= 0;
                };
                int i = -1, j = -1, k = -1;
                switch (rng() % 10) {
                case 0: { // a save of the selected entry, the tree brought up to date first
                    PresetManager::StoreSession session(m);
                    if (check(session) && pick(i, j, k)) write(i, j, k);
                    break;
                }
                case 1: { // a save by the names selected earlier, made again when gone
                    if (!pick(i, j, k)) break;
                    const Names names{m.getBankName(i), m.getSubBankName(i, j),
                                      m.getPresetName(i, j, k)};
                    PresetManager::StoreSession session(m);
                    if (!check(session)) break;
                    findByNames(names, i, j, k);
                    if (i < 0 || j < 0 || k < 0)
                        note("C " + std::get<0>(names) + " " + std::get<1>(names) + " " +
                             std::get<2>(names));
                    char b[256], sb[256], p[256];
                    std::snprintf(b, sizeof b, "%s", std::get<0>(names).c_str());
                    std::snprintf(sb, sizeof sb, "%s", std::get<1>(names).c_str());
                    std::snprintf(p, sizeof p, "%s", std::get<2>(names).c_str());
                    if (i < 0 && m.createBank(b, sb, p) != kFileOk) break;
                    findByNames(names, i, j, k);
                    if (j < 0 && m.addSubBank(sb, p, i) != kFileOk) break;
                    findByNames(names, i, j, k);
                    if (k < 0 && m.addPreset(p, i, j) != kFileOk) break;
                    findByNames(names, i, j, k);
                    if (k >= 0) write(i, j, k);
                    break;
                }
                case 2: { // save as a new preset
                    PresetManager::StoreSession session(m);
                    if (!check(session) || !pick(i, j, k)) break;
                    const Names names{m.getBankName(i), m.getSubBankName(i, j), fresh("n")};
                    note("C " + std::get<0>(names) + " " + std::get<1>(names) + " " +
                         std::get<2>(names));
                    char p[256];
                    std::snprintf(p, sizeof p, "%s", std::get<2>(names).c_str());
                    if (m.addPreset(p, i, j) != kFileOk) break;
                    findByNames(names, i, j, k);
                    if (k >= 0) write(i, j, k);
                    break;
                }
                case 3: { // a new sub-bank, or a new bank while there are few
                    if (!pick(i, j, k)) break;
                    char b[256], sb[256], p[256];
                    std::snprintf(b, sizeof b, "%s", fresh("b").c_str());
                    std::snprintf(sb, sizeof sb, "%s", fresh("s").c_str());
                    std::snprintf(p, sizeof p, "%s", fresh("p").c_str());
                    if (rng() % 2 == 0 && m.bankCount() < kMaxBanks) {
                        note(std::string("C ") + b + " " + sb + " " + p);
                        m.createBank(b, sb, p);
                    } else {
                        note("C " + m.getBankName(i) + " " + sb + " " + p);
                        m.addSubBank(sb, p, i);
                    }
                    break;
                }
                case 4: { // a bank exported and imported again, while there are few
                    PresetManager::StoreSession session(m);
                    if (!check(session) || !pick(i, j, k) || m.bankCount() >= kMaxBanks) break;
                    const std::string file = (base / ("export-" + tag + ".twb")).string();
                    CWinFileIO out(&settings);
                    if (out.open(file.c_str(), "wb") != kFileOk) break;
                    note("I " + m.getBankName(i));
                    if (presets::exportBankFile(m, settings, &out, presets::kBankFileBank, i, 0,
                                                0) != kFileOk)
                        break;
                    CWinFileIO in(&settings);
                    if (in.open(file.c_str(), "rb") != kFileOk) break;
                    presets::importBankFile(m, settings, &in);
                    in.close();
                    break;
                }
                case 5: // the editor's poll for other processes' changes
                    m.pollForChanges();
                    break;
                default: { // renames, which move the entry within its level
                    if (!pick(i, j, k)) break;
                    const int level = static_cast<int>(rng() % 3);
                    // First or last of its level, so that every entry between moves.
                    const std::string to = (rng() % 2 ? "A" : "Z") + fresh("r");
                    note("R " + std::to_string(level) + " " + m.getBankName(i) + " " +
                         m.getSubBankName(i, j) + " " + m.getPresetName(i, j, k) + " " + to);
                    if (level == 0)
                        m.renameBank(to.c_str(), i);
                    else if (level == 1)
                        m.renameSubBank(to.c_str(), i, j);
                    else
                        m.renamePreset(to.c_str(), i, j, k);
                    break;
                }
                }
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(thread, seed * 7919u + static_cast<unsigned>(t));
        for (auto& t : threads)
            t.join();
        ::_exit(0);
    }

    // The process that holds the store's lock, or 0.
    pid_t storeHolder() const {
        struct stat st {};
        if (::stat((install / "twbt.dat.lock").c_str(), &st) != 0) return 0;
        std::ifstream locks("/proc/locks");
        std::string line;
        const std::string inode = ":" + std::to_string(st.st_ino);
        while (std::getline(locks, line)) {
            std::istringstream s(line);
            std::string number, kind, advisory, mode, file;
            pid_t pid = 0;
            // Waiters' lines carry "->" after the number.
            if (!(s >> number >> kind >> advisory >> mode >> pid >> file) || kind != "FLOCK" ||
                mode != "WRITE")
                continue;
            if (file.size() > inode.size() &&
                file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
                return pid;
        }
        return 0;
    }

    pid_t start(unsigned seed, const std::string& tag, const std::string& log) {
        const pid_t child = ::fork();
        if (child == 0) runChild(seed, tag, log);
        return child;
    }
};

TEST_F(StormTest, KilledWritersChangeNoPresetTheyDidNotTarget) {
    int rounds = 6;
    if (const char* env = std::getenv("TW_STORM_ROUNDS")) rounds = std::max(1, std::atoi(env));
    unsigned firstSeed = 1;
    if (const char* env = std::getenv("TW_STORM_SEED"))
        firstSeed = static_cast<unsigned>(std::atoi(env));
    std::mt19937 rng(firstSeed);
    const fs::path log = base / "intents";
    unsigned span = 100000; // microseconds
    int killed = 0, underWay = 0;

    // Children killed at random moments and started again.
    auto runRound = [&](unsigned round) {
        fs::remove(log);
        std::vector<pid_t> children;
        unsigned launched = 0;
        auto tag = [&] { return std::to_string(round) + "x" + std::to_string(launched++); };
        for (int c = 0; c < kProcesses; ++c)
            children.push_back(start(rng(), tag(), log.string()));
        const auto started = std::chrono::steady_clock::now();
        const fs::path journal = install / "twbt.dat.journal";
        auto finished = [&](pid_t child) {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) !=
                       0 ||
                   info.si_pid != 0;
        };
        for (int n = 0; n < kKillsPerRound; ++n) {
            // At a random moment; or inside a session (the store's lock held) from a random
            // moment on; or inside a renumbering, its journal written.
            const int mode = static_cast<int>(rng() % 3);
            if (mode != 1) ::usleep(static_cast<useconds_t>(rng() % span));
            std::size_t victim = rng() % children.size();
            bool found = mode == 0;
            while (!found) {
                if (mode != 1 || fs::exists(journal)) {
                    const pid_t holder = storeHolder();
                    for (std::size_t c = 0; c < children.size() && !found; ++c)
                        if (children[c] == holder) victim = c, found = true;
                }
                if (!found && std::all_of(children.begin(), children.end(), finished)) break;
                std::this_thread::yield();
            }
            if (!found && mode != 0) continue;
            ::kill(children[victim], SIGKILL);
            int status = 0;
            ::waitpid(children[victim], &status, 0);
            killed += WIFSIGNALED(status);
            underWay += WIFSIGNALED(status) && fs::exists(journal);
            children[victim] = start(rng(), tag(), log.string());
        }
        for (pid_t c : children) {
            int status = 0;
            ::waitpid(c, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // The next round's kills spread over as long as this one's children ran.
        span = static_cast<unsigned>(
            std::max<long long>(1000, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started)
                                              .count() /
                                          kKillsPerRound));
    };

    int checked = 0;
    for (unsigned round = 0; round < static_cast<unsigned>(rounds); ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(firstSeed));
        std::vector<std::string> duplicates;
        Tree before;
        {
            PresetManager m(&settings);
            before = read(m, duplicates);
        }
        // The store grows with every round: it starts again from a few banks now and then.
        if (before.size() > 120) {
            resetStore();
            PresetManager m(&settings);
            before = read(m, duplicates);
        }
        runRound(round);
        Tree after;
        {
            PresetManager m(&settings);
            after = read(m, duplicates);
        }
        EXPECT_EQ(duplicates, std::vector<std::string>{});
        const Intents in = readIntents(log);
        EXPECT_EQ(in.stale, std::vector<std::string>{});
        // An imported bank holds the exported bank's patches under the exported bank's name or
        // that name and a number: to the names, an import is a rename that keeps the original.
        std::vector<Intents::Rename> renames = in.renames;
        {
            std::set<std::string> banks;
            for (const auto& [names, patch] : after)
                banks.insert(std::get<0>(names));
            for (const auto& r : in.renames)
                banks.insert(std::get<0>(r.from));
            for (const std::string& from : in.imported)
                for (const std::string& bank : banks)
                    if (bank.size() > from.size() && bank.rfind(from, 0) == 0 &&
                        std::all_of(
                            bank.begin() + static_cast<std::ptrdiff_t>(from.size()), bank.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                        renames.push_back({0, {from, {}, {}}, bank});
        }
        // Where each patch may be found: the names it started the round under or was written
        // for, carried by any of the renames.
        std::multimap<std::string, Names> origins(in.written.begin(), in.written.end());
        for (const auto& [names, patch] : before)
            origins.emplace(patch, names);
        for (const Names& n : in.created)
            origins.emplace(std::string(), n);
        for (const auto& [names, patch] : after) {
            bool allowed = false;
            for (auto [it, end] = origins.equal_range(patch); it != end && !allowed; ++it)
                allowed = reachable(it->second, renames).count(names) != 0;
            EXPECT_TRUE(allowed) << describe(names) << " holds \"" << patch << "\"";
        }
        for (const auto& [names, patch] : before) {
            bool found = false;
            for (const Names& n : reachable(names, renames))
                found = found || after.count(n) != 0;
            EXPECT_TRUE(found) << describe(names) << " is missing";
        }
        ++checked;
        if (HasFailure()) break;
    }
    std::printf("%d storm rounds checked, %d children killed, %d of them in a renumbering\n",
                checked, killed, underWay);
}

} // namespace
} // namespace presets_test
