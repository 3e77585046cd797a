// PresetImages: the presets of the shared preset tree, each read and parsed ahead of time into
// what a load writes into the program record, so that a MIDI program change can be applied on
// the audio thread, at its own frame, from memory. One set is built per state of the tree (the
// library's treeChanges) and shared by every instance of the process; it never changes after it
// is built.
//
// An image holds the record words that the patch text sets over the default program (sparse:
// word and value); the default program's own words are one table for all. Each entry of the tree
// (the All pseudo-bank's too) holds its names, the selector words and the preset path a load of
// it writes, and its image (shared by an All entry and the preset it stands for); an entry whose
// patch could not be read has none.
//
// Thread: built off the audio thread (build, shared); read by any thread while a holder keeps
// it alive. The audio thread reads it through a pointer published to it, never frees it.
#pragma once

#include "plugin/program_record.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CCPFileIO;
class PresetManager;

namespace tw::plugin {

class PresetImages {
public:
    // One record word that a load writes: the bytes of mask are taken from value.
    struct MaskedWord {
        std::uint16_t word;
        std::uint32_t mask;
        float value;
    };
    struct Word {
        std::uint16_t word;
        float value;
    };
    // Which file an image was read from: a patch file is only ever replaced whole, so another
    // identity or time means other contents.
    struct FileStamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::int64_t changed = 0; // nanoseconds
        bool operator==(const FileStamp&) const = default;
    };
    struct Image {
        // The words the patch text sets to other values than the default program's, in word
        // order; the attribute lines ("name=value") of its header.
        std::vector<Word> words;
        std::vector<std::string> attributes;
        FileStamp stamp;
    };
    struct Entry {
        std::string name;
        const Image* image = nullptr;
        // Selector words 695..697 and the preset path as a load of this entry writes them.
        float selectorWords[3] = {};
        char path[ProgramRecord::kPresetPathSize] = {};
    };
    struct SubBank {
        std::string name;
        std::vector<Entry> presets;
    };
    struct Bank {
        std::string name;
        std::vector<SubBank> subBanks;
    };

    // The images of the library's tree as it stands, built with the library's lock held and in a
    // store session when the store can be taken (else from the tree as last read); shared with
    // every other caller while they are current. Null when out of memory. Thread: any but audio;
    // takes the library's lock (a caller may hold it, and selectionMutex_ after it).
    static std::shared_ptr<const PresetImages> shared(PresetManager& library);
    // Lets the shared set go with the library (its last instance left it). Thread: any but audio.
    static void forget() noexcept;
    // Builds them anew (the caller holds the library's lock), taking over the images of
    // previous whose files have not changed since. Thread: any but audio.
    static std::unique_ptr<PresetImages> build(PresetManager& library,
                                               const PresetImages* previous = nullptr);

    // Whether the images show the library's tree and patches as they stand. Thread: any but
    // audio, holding the library's lock.
    bool current(PresetManager& library) const noexcept;
    // Whether they were built from a tree read from the store (not only from the cache, or
    // empty, while another process held the store). Thread: any.
    bool fromStore() const noexcept { return fromStore_; }
    // Marks every set built so far as out of date: a patch file was written. Thread: any.
    static void patchesChanged() noexcept;
    // Counts and entries; counts of a missing level are 0, a missing entry is null.
    std::int32_t bankCount() const noexcept { return static_cast<std::int32_t>(banks_.size()); }
    std::int32_t subBankCount(std::int32_t bank) const noexcept;
    std::int32_t presetCount(std::int32_t bank, std::int32_t subBank) const noexcept;
    const Bank* bank(std::int32_t bank) const noexcept;
    const SubBank* subBank(std::int32_t bank, std::int32_t subBank) const noexcept;
    const Entry* entry(std::int32_t bank, std::int32_t subBank, std::int32_t preset) const noexcept;
    // Bytes held by the images and the tree's names, for the memory figures.
    std::size_t memoryBytes() const noexcept;

    // The words the default program writes (every load starts from them), in word order.
    static std::span<const MaskedWord> defaultWords();
    // The image of an open patch file (its words over the default program's, its attribute
    // lines); null when out of memory. Thread: any but audio.
    static std::shared_ptr<Image> readImage(CCPFileIO& file);
    // The program a load of the entry makes of the program as it stands: rack slots emptied,
    // the default program, the entry's path and selector words, the image's words. The entry
    // has an image. Thread: any (nothing allocates).
    static void compose(const Entry& entry, ProgramRecord& program) noexcept;

private:
    long long treeChanges_ = -1;
    std::uint64_t patchWrites_ = 0;
    bool fromStore_ = false;
    std::vector<Bank> banks_;
    // Every image of a real preset, by the patch file's path (shared with later sets).
    std::vector<std::pair<std::string, std::shared_ptr<const Image>>> images_;
};

} // namespace tw::plugin
