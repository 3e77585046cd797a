/*
 * Carries out a renumbering of one folder level so that a killed process can be followed by one
 * that finishes the job. apply() records the change in the journal, fills a new folder if there is
 * one, and hands over to run(), which does the renames in two passes and deletes the journal last.
 * recover() reads the same record back and either drops a half-filled folder or calls run() again,
 * which works out from the folders present what is left to do. The journal therefore has to be
 * written before the step it describes.
 */
#include "presets/store_journal.h"

#include "platform/fs/fs.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_library_settings.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace presets {
namespace {

// First line of the journal; read() refuses a file that starts otherwise, so a changed line layout
// calls for a new value.
constexpr const char* kMagic = "TWJ1";

std::string bare(std::size_t p) {
    return std::to_string(p);
}

} // namespace

bool writeWhole(const std::string& path, std::string_view text) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted call wrote nothing, so the loop repeats with the same offset.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // close() stands first so that the descriptor is released even after a failed write, and its
    // own failure prevents the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

StoreJournal::StoreJournal(const PresetLibrarySettings* settings, std::string journalPath)
    : settings_(settings), path_(std::move(journalPath)) {}

// read() takes the lines back in exactly this order. An unused created, removed or trash name
// still takes up its own empty line, and the count tells how many order names follow.
int StoreJournal::write(const Entry& e) const {
    // One name a line: the names are folder names of the store, which hold no line end.
    std::string text = std::string(kMagic) + "\n" + std::to_string(e.phase) + "\n" +
                       e.change.parent + "\n" + e.change.letter + "\n" + e.change.created + "\n" +
                       e.change.removed + "\n" + e.trash + "\n" +
                       std::to_string(e.change.order.size()) + "\n";
    for (const std::string& n : e.change.order)
        text += n + "\n";
    return writeWhole(path_, text) ? kFileOk : kShortWrite;
}

// On false the entry may be partly filled, so the caller must not use it.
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
    // The change names a level of the store: a folder below the save folder, never another
    // folder of the install directory.
    const std::string save = settings_->getSaveFolder();
    const std::string& parent = e.change.parent;
    // The separator in the prefix matters: without it a sibling such as "Bank2" would pass for a
    // folder below "Bank".
    if (e.change.letter.size() != 1 || !isSafeRelativePath(parent) ||
        (parent != save && parent.rfind(save + settings_->getSeparator(), 0) != 0))
        return false;
    std::size_t n = 0;
    try {
        n = std::stoul(count);
    } catch (...) {
        return false;
    }
    for (std::size_t p = 0; p < n; ++p) {
        std::string name;
        // Fewer names than the count promises means a cut-off journal, which is refused as a
        // whole.
        if (!std::getline(in, name)) return false;
        e.change.order.push_back(std::move(name));
    }
    // Every name is an entry of the level's folder, never a path out of it.
    auto entryName = [](const std::string& name) {
        return name.find('/') == std::string::npos && name != "." && name != "..";
    };
    for (const std::string* name : {&e.change.created, &e.change.removed, &e.trash})
        if (!name->empty() && !entryName(*name)) return false;
    // Only the hidden folders a change makes are ever removed by a recovery.
    if ((!e.change.created.empty() && e.change.created.rfind(".new-", 0) != 0) ||
        (!e.trash.empty() && e.trash.rfind(".deleted-", 0) != 0) ||
        (!e.change.removed.empty() && e.trash.empty()))
        return false;
    for (const std::string& name : e.change.order)
        if (name.empty() || !entryName(name)) return false;
    return true;
}

void StoreJournal::discard() const {
    ::unlink(path_.c_str());
}

bool StoreJournal::pending() const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0;
}

// When the directory is unknown or cannot be opened, fd_ stays -1: exists() then answers false and
// rename() returns kNoInstallDir.
StoreJournal::Level::Level(const PresetLibrarySettings* settings, const std::string& parent) {
    if (const auto dir = lookupInstallDirectory(*settings))
        fd_ = ::open(platform::fs::joinPath(*dir, parent).c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

StoreJournal::Level::~Level() {
    if (fd_ >= 0) ::close(fd_);
}

bool StoreJournal::Level::exists(const std::string& name) const {
    struct stat st {};
    return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int StoreJournal::Level::rename(const std::string& from, const std::string& to) const {
    if (fd_ < 0) return kNoInstallDir;
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return kFileOk;
    if (errno != EINVAL && errno != ENOSYS) return osFailureCode(errno);
    // A file system without the no-replace flag: the store lock keeps others away.
    if (exists(to)) return osFailureCode(EEXIST);
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? kFileOk : osFailureCode(errno);
}

// change.created has to start with ".new-" when it is set, because read() refuses other names and
// recover() would then throw the journal away.
int StoreJournal::apply(const LevelChange& change,
                        const std::function<int(const std::string&)>& fill, bool& applied) {
    applied = false;
    bool moves = !change.created.empty() || !change.removed.empty();
    // Order "P0", "P1" with letter "P" is already in place, so without a new or removed folder
    // nothing is written.
    for (std::size_t p = 0; p < change.order.size() && !moves; ++p)
        moves = change.order[p] != change.letter + bare(p);
    if (!moves) {
        applied = true;
        return kFileOk;
    }

    const DirectoryStore store(settings_);
    CWinFileIO file(settings_);
    const Level level(settings_, change.parent);
    Entry e{0, change, {}};
    if (!change.removed.empty()) {
        // Takes the first free name, since an earlier deletion may have left one behind. If all
        // hundred exist, the last is kept and the no-replace rename fails on it.
        for (int n = 0; n < 100; ++n) {
            e.trash = ".deleted-" + change.removed + "-" + std::to_string(n);
            if (!level.exists(e.trash)) break;
        }
    }
    if (!change.created.empty()) {
        if (const int r = write(e); r != kFileOk) return r;
        const std::string folder = store.entry(change.parent, change.created.c_str());
        if (level.exists(change.created)) store.removeFolder(folder); // an old leftover
        int r = file.makeDir(change.parent.c_str(), change.created.c_str());
        if (r == kFileOk) r = fill(folder);
        // The folder goes before the journal: a kill between the two leaves a phase 0 record that
        // recover() can still act on.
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
    const Level level(settings_, c.parent);
    std::vector<std::pair<std::string, std::string>> done; // (from, to), for the undo
    auto rename = [&](const std::string& from, const std::string& to) {
        const int r = level.rename(from, to);
        if (r == kFileOk) done.emplace_back(from, to);
        return r;
    };
    bool removed = false;
    auto fail = [&](int r) {
        // A recovery, or a change whose removed folder has left the store, can only go
        // forward: the journal stays and the next session completes it.
        if (!live || removed) return r;
        // Undone last to first, because a later rename may have taken a name that an earlier one
        // vacated, as when "0" became "P0" after the old "P0" became "1".
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            level.rename(it->second, it->first);
        if (!c.created.empty()) store.removeFolder(store.entry(c.parent, c.created.c_str()));
        discard();
        return r;
    };

    int result = kFileOk;
    if (e.phase == 1) {
        if (!c.removed.empty() && !e.trash.empty()) {
            // A recovery takes a folder that had not left the store yet out of the numbering
            // but keeps its content: the repair puts it aside.
            bool keep = false;
            if (level.exists(c.removed)) {
                if (const int r = rename(c.removed, e.trash); r != kFileOk) return fail(r);
                keep = !live;
            }
            // Set before the deletion, which cannot be undone. A failed deletion does not stop the
            // renumbering; its code is returned at the end with applied true.
            removed = true;
            if (level.exists(e.trash) && !keep)
                result = store.removeFolder(store.entry(c.parent, e.trash.c_str()));
        }
        // To swap two presets, order is "P1", "P0": "P1" becomes "0" and "P0" becomes "1", then
        // the second pass makes them "P0" and "P1".
        for (std::size_t p = 0; p < c.order.size(); ++p) {
            if (c.order[p] == c.letter + bare(p)) continue;
            if (!live && level.exists(bare(p))) continue; // moved before the kill
            if (!level.exists(c.order[p])) continue;      // lost outside the store's edits
            if (const int r = rename(c.order[p], bare(p)); r != kFileOk) return fail(r);
        }
        e.phase = 2;
        // Has to be on disk before the first lettered rename. With the swap finished but the
        // journal still at phase 1, a recovery would take the new "P0" and "P1" for the old ones
        // and swap them back.
        if (const int r = write(e); r != kFileOk) return fail(r);
    }
    for (std::size_t p = 0; p < c.order.size(); ++p) {
        // A missing bare number means that this rename was done before a kill, or that the folder
        // was lost.
        if (c.order[p] == c.letter + bare(p) || !level.exists(bare(p))) continue;
        if (const int r = rename(bare(p), c.letter + bare(p)); r != kFileOk) return fail(r);
    }
    // A kill just before this is harmless: the recovery finds no bare numbers left and only
    // removes the journal.
    discard();
    applied = true;
    return result;
}

int StoreJournal::recover() {
    if (!pending()) return kFileOk;
    Entry e;
    if (!read(e)) {
        // Not a journal this library wrote whole: nothing can be completed from it.
        discard();
        return kFileOk;
    }
    if (e.phase == 0) {
        // Killed while the new folder was being filled: the store never showed it.
        if (!e.change.created.empty() &&
            Level(settings_, e.change.parent).exists(e.change.created)) {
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
