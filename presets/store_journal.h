// Changes of one level of the directory store (the bank folders of the save folder, the
// sub-bank folders of a bank, the preset folders of a sub-bank) that survive a kill at any
// moment. Before the first rename a journal naming the whole change is written whole beside
// the cache file; the journal is rewritten when the change enters its next phase and removed
// when it is complete. Whoever takes the store lock next finds a journal left by a killed
// process and completes the change (or, when it was killed while a new folder was still being
// filled, drops that folder), so every entry is found again with its name and patch.
//
// Phases: 0, a new folder is made and filled under a hidden temporary name; 1, a removed folder
// is renamed to a hidden name and deleted, then every folder that moves is renamed to the bare
// number of its new position; 2, each bare number becomes the level's letter plus the number.
// Bare numbers never collide with lettered names, so no rename meets a folder that has not moved
// yet, and each step can be recognised as done or not done from the folders present.
// Thread: the caller's, holding the store lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class PresetLibrarySettings;

namespace presets {

// Replaces the file at path with text through a temporary file and a rename, so a reader
// finds the old text or the new one, never a part. There is no disk sync: the journal and the
// store's generation guard against a killed process, and a sync per step would make every edit
// wait for the disk several times. false on any failure.
bool writeWhole(const std::string& path, std::string_view text);

struct LevelChange {
    std::string parent; // the level's folder, relative to the install directory
    std::string letter; // "P", "B" or "I"
    // A folder that joins the level: made and filled under this hidden name first. Or empty.
    std::string created;
    // A folder of the level that leaves it (its content is deleted). Or empty.
    std::string removed;
    // Every folder of the level in its new order (created among them, removed not).
    std::vector<std::string> order;
};

class StoreJournal {
public:
    // journalPath: the journal's absolute path.
    StoreJournal(const PresetLibrarySettings* settings, std::string journalPath);

    // Carries the change out; fill makes the created folder's content (given the folder's path
    // relative to the install directory). 0, or the code of the first failed step. A failure
    // before a folder was removed undoes every step; after it the journal stays, and the next
    // recover() completes the change. applied tells whether the store holds the change whole.
    int apply(const LevelChange& change, const std::function<int(const std::string&)>& fill,
              bool& applied);

    // Completes the change a killed process left, when there is a journal. 0, or the code of
    // a failed step (the journal then stays).
    int recover();

    bool pending() const;

private:
    // The level's folder, opened once for a change's many steps.
    class Level {
    public:
        Level(const PresetLibrarySettings* settings, const std::string& parent);
        ~Level();
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        bool exists(const std::string& name) const;
        // Never replaces an existing entry. 0 or the negated Windows code.
        int rename(const std::string& from, const std::string& to) const;

    private:
        int fd_ = -1;
    };
    struct Entry {
        int phase = 1;
        LevelChange change;
        std::string trash;
    };
    int write(const Entry& e) const;
    bool read(Entry& e) const;
    void discard() const;
    // Phase 1 from its start and phase 2, skipping what is already done; undo on failure
    // when live (the change's own process), else leave the journal.
    int run(Entry& e, bool live, bool& applied);

    const PresetLibrarySettings* settings_;
    std::string path_;
};

} // namespace presets
