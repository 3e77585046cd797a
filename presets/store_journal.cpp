#include "presets/store_journal.h"

#include "platform/fs/fs.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace presets {
namespace {

constexpr const char* kMagic = "TWJ1";

std::string bare(std::size_t p) {
    return std::to_string(p);
}

} // namespace

StoreJournal::StoreJournal(const PresetLibrarySettings* settings, std::string journalPath)
    : settings_(settings), path_(std::move(journalPath)) {}

int StoreJournal::write(const Entry& e) const {
    // One name a line: the names are folder names of the store, which hold no line end.
    std::string text = std::string(kMagic) + "\n" + std::to_string(e.phase) + "\n" +
                       e.change.parent + "\n" + e.change.letter + "\n" + e.change.created + "\n" +
                       e.change.removed + "\n" + e.trash + "\n" +
                       std::to_string(e.change.order.size()) + "\n";
    for (const std::string& n : e.change.order)
        text += n + "\n";
    return platform::fs::writeFileAtomic(path_, text) ? kFileOk : kShortWrite;
}

bool StoreJournal::read(Entry& e) const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return false;
    std::string magic, phase, count;
    if (!std::getline(in, magic) || magic != kMagic || !std::getline(in, phase) ||
        !std::getline(in, e.change.parent) || !std::getline(in, e.change.letter) ||
        !std::getline(in, e.change.created) || !std::getline(in, e.change.removed) ||
        !std::getline(in, e.trash) || !std::getline(in, count))
        return false;
    if (phase != "0" && phase != "1" && phase != "2") return false;
    e.phase = phase[0] - '0';
    if (e.change.letter.size() != 1 || !isSafeRelativePath(e.change.parent)) return false;
    std::size_t n = 0;
    try {
        n = std::stoul(count);
    } catch (...) {
        return false;
    }
    for (std::size_t p = 0; p < n; ++p) {
        std::string name;
        if (!std::getline(in, name)) return false;
        e.change.order.push_back(std::move(name));
    }
    return true;
}

void StoreJournal::discard() const {
    ::unlink(path_.c_str());
}

bool StoreJournal::pending() const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0;
}

bool StoreJournal::exists(const std::string& parent, const std::string& name) const {
    const auto dir = lookupInstallDirectory(*settings_);
    if (!dir) return false;
    struct stat st {};
    return ::lstat(platform::fs::joinPath(platform::fs::joinPath(*dir, parent), name).c_str(),
                   &st) == 0;
}

int StoreJournal::apply(const LevelChange& change,
                        const std::function<int(const std::string&)>& fill, bool& applied) {
    applied = false;
    bool moves = !change.created.empty() || !change.removed.empty();
    for (std::size_t p = 0; p < change.order.size() && !moves; ++p)
        moves = change.order[p] != change.letter + bare(p);
    if (!moves) {
        applied = true;
        return kFileOk;
    }

    const DirectoryStore store(settings_);
    CWinFileIO file(settings_);
    Entry e{0, change, {}};
    if (!change.removed.empty()) {
        for (int n = 0; n < 100; ++n) {
            e.trash = ".deleted-" + change.removed + "-" + std::to_string(n);
            if (!exists(change.parent, e.trash)) break;
        }
    }
    if (!change.created.empty()) {
        if (const int r = write(e); r != kFileOk) return r;
        const std::string folder = store.entry(change.parent, change.created.c_str());
        if (exists(change.parent, change.created)) store.removeFolder(folder); // an old leftover
        int r = file.makeDir(change.parent.c_str(), change.created.c_str());
        if (r == kFileOk) r = fill(folder);
        if (r != kFileOk) {
            store.removeFolder(folder);
            discard();
            return r;
        }
    }
    e.phase = 1;
    if (const int r = write(e); r != kFileOk) {
        if (!change.created.empty())
            store.removeFolder(store.entry(change.parent, change.created.c_str()));
        discard();
        return r;
    }
    return run(e, true, applied);
}

int StoreJournal::run(Entry& e, bool live, bool& applied) {
    const LevelChange& c = e.change;
    const DirectoryStore store(settings_);
    CWinFileIO file(settings_);
    std::vector<std::pair<std::string, std::string>> done; // (from, to), for the undo
    auto rename = [&](const std::string& from, const std::string& to) {
        const int r = file.renameEntry(c.parent.c_str(), from.c_str(), to.c_str());
        if (r == kFileOk) done.emplace_back(from, to);
        return r;
    };
    bool removed = false;
    auto fail = [&](int r) {
        if (!live) return r; // the journal stays; the next lock tries again
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            file.renameEntry(c.parent.c_str(), it->second.c_str(), it->first.c_str());
        if (removed) {
            // The removed folder cannot come back: the journal stays and the next lock
            // completes the renumbering.
            return r;
        }
        if (!c.created.empty()) store.removeFolder(store.entry(c.parent, c.created.c_str()));
        discard();
        return r;
    };

    int result = kFileOk;
    if (e.phase == 1) {
        if (!c.removed.empty() && !e.trash.empty()) {
            if (exists(c.parent, c.removed)) {
                if (const int r = rename(c.removed, e.trash); r != kFileOk) return fail(r);
            }
            removed = true;
            done.clear(); // taken out of the store for good
            if (exists(c.parent, e.trash))
                result = store.removeFolder(store.entry(c.parent, e.trash.c_str()));
        }
        for (std::size_t p = 0; p < c.order.size(); ++p) {
            if (c.order[p] == c.letter + bare(p)) continue;
            if (!live && exists(c.parent, bare(p))) continue; // moved before the kill
            if (!exists(c.parent, c.order[p])) continue;      // lost outside the store's edits
            if (const int r = rename(c.order[p], bare(p)); r != kFileOk) return fail(r);
        }
        e.phase = 2;
        if (const int r = write(e); r != kFileOk) return fail(r);
    }
    for (std::size_t p = 0; p < c.order.size(); ++p) {
        if (c.order[p] == c.letter + bare(p) || !exists(c.parent, bare(p))) continue;
        if (const int r = rename(bare(p), c.letter + bare(p)); r != kFileOk) return fail(r);
    }
    discard();
    applied = true;
    return result;
}

int StoreJournal::recover(bool& found) {
    found = false;
    if (!pending()) return kFileOk;
    found = true;
    Entry e;
    if (!read(e)) {
        // Not a journal this library wrote whole: nothing can be completed from it.
        discard();
        return kFileOk;
    }
    if (e.phase == 0) {
        // Killed while the new folder was being filled: the store never showed it.
        if (!e.change.created.empty() && exists(e.change.parent, e.change.created)) {
            const DirectoryStore store(settings_);
            store.removeFolder(store.entry(e.change.parent, e.change.created.c_str()));
        }
        discard();
        return kFileOk;
    }
    bool applied = false;
    return run(e, false, applied);
}

} // namespace presets
