// A process killed at any moment while it deletes, renames and saves on a 40-bank store loses
// nothing: the next reader completes the change that was cut short, and a fresh tree holds
// every entry that should exist, each with its patch. What killed writers leave beside the
// store (temporary files, staging folders of an import) is gone after the next start: put aside
// when it may hold a user's data, deleted when it cannot; a live process's files stay.
#include "install_fixture.h"
#include "presets/bank_transfer.h"
#include "presets/file_io.h"
#include "presets/preset_manager.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace presets_test {
namespace {

constexpr int kBanks = 40;
constexpr int kOps = 6;

// The library as it should be: bank name -> preset name -> patch (every bank has one
// sub-bank "S"; preset names are unique over the whole store).
using Model = std::map<std::string, std::map<std::string, std::string>>;

struct Op {
    enum Kind { RenameBank, DeleteBank, RenamePreset, DeletePreset, Save } kind;
    std::string target; // bank or preset name
    std::string text;   // new name or patch
};

class KillTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        for (int i = 0; i < kBanks; ++i) {
            const std::string bank = "Bank" + std::to_string(10 + i);
            for (const char* p : {"a", "b"}) {
                const std::string preset = "p" + std::to_string(10 + i) + p;
                original[bank][preset] = "patch-" + preset;
            }
        }
        const fs::path save = base / "template";
        int i = 0;
        for (const auto& [bank, presets] : original) {
            const fs::path p = save / ("P" + std::to_string(i++));
            spit(p / "NomPreset", bank);
            spit(p / "B0" / "NomBanque", "S");
            int k = 0;
            for (const auto& [preset, patch] : presets) {
                const fs::path ip = p / "B0" / ("I" + std::to_string(k++));
                spit(ip / "NomInstrument", preset);
                spit(ip / "Parametres", patch);
            }
        }
    }
    static void spit(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void freshStore() {
        for (const auto& e : fs::directory_iterator(install))
            if (e.path().filename() != "libVelFfct.so") fs::remove_all(e.path());
        fs::copy(base / "template", install / "save", fs::copy_options::recursive);
    }

    static std::vector<Op> script(unsigned seed, Model model) {
        std::mt19937 rng(seed);
        std::vector<Op> ops;
        for (int n = 0; n < kOps; ++n) {
            auto bankIt = model.begin();
            std::advance(bankIt, rng() % model.size());
            auto& presets = bankIt->second;
            auto presetIt = presets.begin();
            std::advance(presetIt, rng() % presets.size());
            const std::string tag = std::to_string(seed) + "_" + std::to_string(n);
            Op op{static_cast<Op::Kind>(rng() % 5), {}, {}};
            if (op.kind == Op::DeletePreset && presets.size() < 2) op.kind = Op::Save;
            switch (op.kind) {
            case Op::RenameBank:
                // Sorts first or last: every bank between moves.
                op = {op.kind, bankIt->first, (rng() % 2 ? "A" : "Z") + tag};
                break;
            case Op::DeleteBank:
                op = {op.kind, bankIt->first, {}};
                break;
            case Op::RenamePreset:
                op = {op.kind, presetIt->first, "q" + tag};
                break;
            case Op::DeletePreset:
                op = {op.kind, presetIt->first, {}};
                break;
            case Op::Save:
                op = {op.kind, presetIt->first, "saved" + tag};
                break;
            }
            apply(model, op);
            ops.push_back(op);
        }
        return ops;
    }
    static void apply(Model& model, const Op& op) {
        for (auto it = model.begin(); it != model.end(); ++it) {
            if (op.kind == Op::RenameBank && it->first == op.target) {
                auto presets = it->second;
                model.erase(it);
                model[op.text] = presets;
                return;
            }
            if (op.kind == Op::DeleteBank && it->first == op.target) {
                model.erase(it);
                return;
            }
            auto p = it->second.find(op.target);
            if (p == it->second.end()) continue;
            if (op.kind == Op::RenamePreset) {
                const std::string patch = p->second;
                it->second.erase(p);
                it->second[op.text] = patch;
            } else if (op.kind == Op::DeletePreset) {
                it->second.erase(p);
            } else if (op.kind == Op::Save) {
                p->second = op.text;
            }
            return;
        }
    }

    // The child: runs the script on a manager of its own, counting finished operations in the
    // progress file.
    [[noreturn]] void runScript(const std::vector<Op>& ops, const std::string& progress) {
        const int fd = ::open(progress.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        PresetManager m(&settings);
        for (const Op& op : ops) {
            int i = -1, k = -1;
            for (int b = 0; b < m.bankCount() && k < 0; ++b) {
                if (m.getBankName(b) == op.target) i = b;
                for (int n = 0; n < m.getPresetCount(b, 0); ++n)
                    if (m.getPresetName(b, 0, n) == op.target) i = b, k = n;
            }
            int r = -1;
            switch (op.kind) {
            case Op::RenameBank:
                r = m.renameBank(op.text.c_str(), i);
                break;
            case Op::DeleteBank:
                r = m.deleteBank(i);
                break;
            case Op::RenamePreset:
                r = m.renamePreset(op.text.c_str(), i, 0, k);
                break;
            case Op::DeletePreset:
                r = m.deletePreset(i, 0, k);
                break;
            case Op::Save: {
                PresetManager::StoreSession session(m);
                auto f = m.openParametersForWrite(i, 0, k);
                r = f && f->write(op.text.data(), 1, op.text.size()) == kFileOk ? f->close() : -1;
                break;
            }
            }
            if (r != kFileOk) ::_exit(3);
            if (::write(fd, "x", 1) != 1) ::_exit(4);
        }
        ::_exit(0);
    }

    Model read(PresetManager& m) {
        Model out;
        for (int i = 0; i < m.bankCount(); ++i) {
            auto& presets = out[m.getBankName(i)];
            for (int k = 0; k < m.getPresetCount(i, 0); ++k) {
                std::string patch = "?";
                if (auto f = m.openParametersForRead(i, 0, k)) {
                    patch.clear();
                    char c;
                    while (f->read(&c, 1, 1) == 1)
                        patch += c;
                    f->close();
                }
                presets[m.getPresetName(i, 0, k)] = patch;
            }
        }
        return out;
    }

    // Folders a finished change never leaves: bare numbers, hidden new folders. (A folder the
    // kill caught before it left the store stays aside as a hidden deleted folder.)
    int leftovers() const {
        int n = 0;
        for (auto it = fs::recursive_directory_iterator(install / "save");
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (!it->is_directory() || name.rfind(".deleted-", 0) == 0) continue;
            if (std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '.') {
                std::fprintf(stderr, "leftover: %s\n", it->path().c_str());
                ++n;
            }
        }
        return n;
    }

    Model original;
};

TEST_F(KillTest, AKillAtAnyMomentLosesNothing) {
    const std::string progress = (base / "progress").string();
    // One run without a kill gives the script's duration.
    freshStore();
    const auto started = std::chrono::steady_clock::now();
    {
        const std::vector<Op> ops = script(1000, original);
        const pid_t child = ::fork();
        if (child == 0) runScript(ops, progress);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        Model expected = original;
        for (const Op& op : ops)
            apply(expected, op);
        PresetManager m(&settings);
        ASSERT_EQ(read(m), expected);
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();

    std::mt19937 rng(7);
    int cutShort = 0, completed = 0;
    for (unsigned run = 0; run < 100; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        freshStore();
        fs::remove(progress);
        const std::vector<Op> ops = script(run, original);
        const pid_t child = ::fork();
        if (child == 0) runScript(ops, progress);
        ::usleep(static_cast<useconds_t>(rng() % static_cast<unsigned>(span)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
        }
        const std::size_t done = fs::exists(progress) ? fs::file_size(progress) : 0;
        if (fs::exists(install / "twbt.dat.journal")) ++cutShort;
        completed += static_cast<int>(done);

        // The operations finished before the kill are in the store; the one under way is
        // either done or not done.
        Model before = original;
        for (std::size_t n = 0; n < done; ++n)
            apply(before, ops[n]);
        Model after = before;
        if (done < ops.size()) apply(after, ops[done]);
        PresetManager m(&settings);
        const Model found = read(m);
        EXPECT_TRUE(found == before || found == after);
        EXPECT_EQ(leftovers(), 0);
        EXPECT_FALSE(fs::exists(install / "twbt.dat.journal"));
        if (run % 20 == 0) {
            // The repair loses nothing (what it puts aside is at most a patch file's
            // temporary copy that the kill cut short).
            EXPECT_EQ(m.checkSaveDirectory(), kFileOk);
            EXPECT_EQ(read(m), found);
        }
    }
    std::printf("100 runs killed within %lld us: %d left a change half done, %d operations "
                "finished before the kills\n",
                static_cast<long long>(span), cutShort, completed);
}

// Killed between the two passes of a renumbering (folders named by bare numbers): the next
// reader finds every bank again, the issue the bare names once caused.
TEST_F(KillTest, AKillInTheMiddleOfARenumberingIsCompletedByTheNextReader) {
    bool caught = false;
    for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
        freshStore();
        const std::vector<Op> ops = {{Op::DeleteBank, "Bank10", {}}};
        const pid_t child = ::fork();
        if (child == 0) runScript(ops, (base / "progress").string());
        while (!caught) {
            caught = fs::exists(install / "save" / "5");
            int status = 0;
            if (!caught && ::waitpid(child, &status, WNOHANG) == child) break;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (!caught) continue;
        Model expected = original;
        apply(expected, ops[0]);
        PresetManager m(&settings);
        EXPECT_EQ(read(m), expected);
        EXPECT_EQ(m.bankCount(), kBanks - 1);
        EXPECT_EQ(leftovers(), 0);
    }
    EXPECT_TRUE(caught) << "no kill landed inside the renumbering";
}

// One chunk of a bank file: tag, big-endian length, data.
std::string chunk(const std::string& tag, const std::string& data) {
    return tag + static_cast<char>(data.size() >> 8) + static_cast<char>(data.size() & 0xFF) + data;
}

TEST_F(KillTest, WhatKilledWritersLeftIsClearedAtTheNextStart) {
    freshStore();
    // A bank file large enough that its staging folder is seen while it is being filled.
    std::string bank = chunk("TARN", "0000") + chunk("BANK", "Imported") + chunk("NBSB", "04");
    for (int j = 0; j < 4; ++j) {
        bank += chunk("SBNK", "S" + std::to_string(j)) + chunk("NBPR", "256");
        for (int k = 0; k < 256; ++k)
            bank += chunk("PRST", "i" + std::to_string(k)) + chunk("NBPA", "01") +
                    chunk("PARA", "VOLUME") + chunk("PARV", std::to_string(k));
    }
    const fs::path bankFile = base / "import.twb";
    std::ofstream(bankFile, std::ios::binary) << bank;

    // A save stopped once its new patch was written but before it replaced the old one; it is
    // killed after the import below, which must leave the live process's file alone.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        PresetManager m(&settings);
        std::unique_ptr<CCPFileIO> f;
        {
            PresetManager::StoreSession session(m);
            f = m.openParametersForWrite(0, 0, 1);
        }
        if (!f || f->write("unsaved patch", 1, 13) != kFileOk) ::_exit(3);
        f->flush();
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    // An import killed while its staging folder was being filled.
    auto staging = [&] {
        for (const auto& e : fs::directory_iterator(install))
            if (e.path().filename().string().rfind(presets::kStagingPrefix, 0) == 0)
                return e.path();
        return fs::path();
    };
    bool killed = false;
    for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
        const pid_t importer = ::fork();
        ASSERT_GE(importer, 0);
        if (importer == 0) {
            PresetManager m(&settings);
            CWinFileIO f(&settings);
            if (f.open(bankFile.c_str(), "rb") != kFileOk) ::_exit(3);
            presets::importBankFile(m, settings, &f);
            ::_exit(0);
        }
        while (!killed && ::waitpid(importer, nullptr, WNOHANG) == 0) {
            const fs::path s = staging();
            killed = !s.empty() && fs::exists(s / "B0" / "I0" / "Parametres");
        }
        if (killed) {
            ::kill(importer, SIGKILL);
            ::waitpid(importer, nullptr, 0);
            killed = !staging().empty();
        } else {
            // Finished before it was seen: the bank is taken out again.
            PresetManager m(&settings);
            ASSERT_EQ(m.deleteBank(m.findBank("Imported")), kFileOk);
        }
    }
    const fs::path killedImport = staging();
    ASSERT_TRUE(killed) << "no kill landed inside an import";
    // The save's temporary file survived the import's start: its process was alive.
    const std::string savePrefix = "Parametres.tmp-" + std::to_string(saver) + "-";
    int saving = 0;
    for (const auto& e : fs::directory_iterator(install / "save/P0/B0/I1"))
        saving += e.path().filename().string().rfind(savePrefix, 0) == 0;
    EXPECT_EQ(saving, 1);
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);

    // Left by the same dead processes: a temporary cache file, the generation's temporary file,
    // an empty staging folder and an empty temporary patch; and a live process's (this one's)
    // temporary patch and staging folder.
    const std::string dead = std::to_string(saver), live = std::to_string(::getpid());
    spit(install / ("twbt.dat.tmp-" + dead + "-3"), "cache bytes");
    spit(install / "twbt.dat.generation.tmp", "7 7");
    fs::create_directories(install / (presets::kStagingPrefix + dead + "-9"));
    spit(install / ("save/P1/B0/I0/Parametres.tmp-" + dead + "-5"), "");
    const fs::path liveTemp = install / ("save/P2/B0/I0/Parametres.tmp-" + live + "-1");
    const fs::path liveStaging = install / (presets::kStagingPrefix + live + "-1");
    spit(liveTemp, "being written");
    spit(liveStaging / "B0" / "NomBanque", "S");

    const Model expected = original;
    {
        PresetManager m(&settings);
        EXPECT_EQ(read(m), expected);
    }
    // Nothing of the dead processes is left beside the store.
    std::vector<std::string> left;
    for (auto it = fs::recursive_directory_iterator(install);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name == "recovered") it.disable_recursion_pending();
        if (it->path() == liveTemp || it->path() == liveStaging) continue;
        if (name.find(".tmp") != std::string::npos || name.rfind(presets::kStagingPrefix, 0) == 0)
            left.push_back(it->path().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(readFile(fs::relative(liveTemp, install)), "being written");
    EXPECT_TRUE(fs::exists(liveStaging / "B0" / "NomBanque"));

    // What could hold a user's data is put aside: the unsaved patch and the import's presets.
    ASSERT_TRUE(exists("recovered"));
    const fs::path aside = fs::directory_iterator(install / "recovered")->path();
    std::vector<std::string> kept;
    for (const auto& e : fs::recursive_directory_iterator(aside))
        if (e.is_regular_file() && e.path().filename().string().find(".tmp-") != std::string::npos)
            kept.push_back(fs::relative(e.path(), aside).string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("save/P0/B0/I1/Parametres.tmp-" + dead + "-", 0), 0u) << kept[0];
    std::ifstream unsaved(aside / kept[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unsaved), {}), "unsaved patch");
    EXPECT_TRUE(fs::exists(aside / killedImport.filename() / "B0" / "I0" / "Parametres"));
    for (const auto& e : fs::directory_iterator(aside)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "save" || name == killedImport.filename().string()) << name;
    }
    fs::remove(liveTemp);
    fs::remove_all(liveStaging);
}

} // namespace
} // namespace presets_test
