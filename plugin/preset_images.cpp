#include "plugin/preset_images.h"

#include "platform/fs/fs.h"
#include "plugin/default_program.h"
#include "plugin/patch_text.h"
#include "plugin/preset_selection.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/install_directory.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <sys/stat.h>
#include <unordered_map>

namespace tw::plugin {

namespace {

std::atomic<std::uint64_t> gPatchWrites{0};

class NoSetter final : public ParameterSetter {
public:
    void setParameter(std::int32_t, float) override {}
};

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// What a load writes into the path field: the three names joined, cut to the field.
void joinPath(char* path, const std::string& bank, const std::string& subBank,
              const std::string& preset) {
    const std::string joined = bank + '/' + subBank + '/' + preset;
    const std::size_t n = std::min(joined.size(), ProgramRecord::kPresetPathSize - 1);
    std::memcpy(path, joined.data(), n);
    path[n] = '\0';
}

PresetImages::FileStamp stampOf(const std::string& path) {
    PresetImages::FileStamp stamp;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.changed = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

} // namespace

// The words the patch text sets (those whose bits differ from the fill they started at) where
// they differ from the default program's, and its attribute lines.
std::shared_ptr<PresetImages::Image> PresetImages::readImage(CCPFileIO& file) {
    try {
        ProgramRecord record;
        std::memset(record.bytes(), 0xFF, ProgramRecord::kByteCount);
        AttributeList attributes;
        readPatchText(file, record, &attributes);
        std::vector<float> defaults(ProgramRecord::kWordCount, 0.0f);
        std::vector<bool> whole(ProgramRecord::kWordCount, false);
        for (const auto& w : defaultWords()) {
            defaults[w.word] = w.value;
            whole[w.word] = w.mask == 0xFFFFFFFFu;
        }
        auto image = std::make_shared<Image>();
        for (std::size_t w = 0; w < ProgramRecord::kWordCount; ++w) {
            const std::uint32_t bits = bitsOf(record.words[w]);
            if (bits == 0xFFFFFFFFu || (whole[w] && bits == bitsOf(defaults[w]))) continue;
            image->words.push_back({static_cast<std::uint16_t>(w), record.words[w]});
        }
        image->words.shrink_to_fit();
        for (int a = 0; a < attributes.count(); ++a)
            image->attributes.push_back(std::string(attributes.at(a)->name()) + '=' +
                                        attributes.at(a)->value());
        return image;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void PresetImages::compose(const Entry& entry, ProgramRecord& program) noexcept {
    for (ParameterIndex slot = kFirstRackSlot; slot <= kLastRackSlot; ++slot)
        program.storeParameter(slot, -1.0f);
    for (const MaskedWord& w : defaultWords()) {
        const std::uint32_t held = bitsOf(program.words[w.word]);
        const std::uint32_t bits = (held & ~w.mask) | (bitsOf(w.value) & w.mask);
        std::memcpy(&program.words[w.word], &bits, sizeof bits);
    }
    // The path and its terminator; the bytes after it keep their values.
    std::memcpy(program.presetPath(), entry.path, strnlen(entry.path, sizeof entry.path - 1) + 1);
    for (int level = 0; level < 3; ++level)
        program.words[static_cast<std::size_t>(695 + level)] = entry.selectorWords[level];
    for (const Word& w : entry.image->words)
        program.words[w.word] = w.value;
}

std::span<const PresetImages::MaskedWord> PresetImages::defaultWords() {
    // In fixed storage, which no destructor frees: a host that exits with instances open leaves
    // their threads reading it.
    struct Table {
        std::array<MaskedWord, ProgramRecord::kWordCount> words;
        std::size_t count = 0;
    };
    static const Table table = [] {
        // A byte the default program writes ends the same from both fills.
        ProgramRecord zeros;
        ProgramRecord ones;
        std::memset(ones.bytes(), 0xFF, ProgramRecord::kByteCount);
        NoSetter none;
        initDefaultProgram(zeros, none);
        initDefaultProgram(ones, none);
        Table out{};
        for (std::size_t w = 0; w < ProgramRecord::kWordCount; ++w) {
            const std::uint32_t a = bitsOf(zeros.words[w]);
            const std::uint32_t b = bitsOf(ones.words[w]);
            std::uint32_t mask = 0;
            for (int byte = 0; byte < 4; ++byte) {
                const std::uint32_t m = 0xFFu << (8 * byte);
                if ((a & m) == (b & m)) mask |= m;
            }
            if (mask != 0)
                out.words[out.count++] = {static_cast<std::uint16_t>(w), mask, zeros.words[w]};
        }
        return out;
    }();
    static_assert(std::is_trivially_destructible_v<Table>);
    return {table.words.data(), table.count};
}

std::unique_ptr<PresetImages> PresetImages::build(PresetManager& library,
                                                  const PresetImages* previous) {
    defaultWords(); // made here, off the audio thread
    auto images = std::make_unique<PresetImages>();
    images->treeChanges_ = library.treeChanges();
    images->patchWrites_ = gPatchWrites.load();
    images->fromStore_ = library.treeRead();
    const auto installDir = presets::lookupInstallDirectory(*library.settings());
    const presets::DirectoryStore store(library.settings());
    // The previous set's images by their files' paths.
    std::unordered_map<std::string_view, const std::shared_ptr<const Image>*> known;
    if (previous != nullptr)
        for (const auto& [path, image] : previous->images_)
            known.emplace(path, &image);

    const int real = library.bankCount();
    const int banks = library.bankCountWithAll();
    images->banks_.resize(static_cast<std::size_t>(std::max(banks, 0)));
    // The real banks first: the All pseudo-bank's entries share their presets' images.
    for (int i = 0; i < banks; ++i) {
        const BankNode* bankNode = library.bank(i);
        Bank& bank = images->banks_[static_cast<std::size_t>(i)];
        bank.name = library.getBankName(i);
        if (bankNode == nullptr) continue;
        const int subBanks = bankNode->subBankCount();
        bank.subBanks.resize(static_cast<std::size_t>(subBanks));
        for (int j = 0; j < subBanks; ++j) {
            const SubBankNode* subNode = bankNode->subBank(j);
            SubBank& subBank = bank.subBanks[static_cast<std::size_t>(j)];
            subBank.name = subNode->name();
            const int presets = subNode->presetCount();
            subBank.presets.resize(static_cast<std::size_t>(presets));
            for (int k = 0; k < presets; ++k) {
                PresetNode* node = subNode->preset(k);
                Entry& entry = subBank.presets[static_cast<std::size_t>(k)];
                entry.name = node->name();
                entry.selectorWords[0] = selectorFraction(i, banks);
                entry.selectorWords[1] = selectorFraction(j, subBanks);
                entry.selectorWords[2] = selectorFraction(k, presets);
                joinPath(entry.path, bank.name, subBank.name, entry.name);
                if (i >= real) {
                    const Entry* origin =
                        images->entry(node->origin.bank, node->origin.subBank, node->origin.preset);
                    if (origin != nullptr && node->origin.bank < real) entry.image = origin->image;
                    continue;
                }
                // The folder whose name files give the entry's names (another process may have
                // renumbered the folders since the tree was read).
                std::string folder;
                std::unique_ptr<CCPFileIO> file = library.openParametersForRead(i, j, k, &folder);
                if (file == nullptr) continue;
                std::string path = installDir ? platform::fs::joinPath(
                                                    *installDir, store.entry(folder, presets::kPatchFile))
                                              : std::string();
                const FileStamp stamp = stampOf(path);
                std::shared_ptr<const Image> image;
                if (const auto found = known.find(path);
                    found != known.end() && (*found->second)->stamp == stamp && stamp.size >= 0) {
                    image = *found->second;
                } else if (auto read = readImage(*file)) {
                    read->stamp = stamp;
                    image = std::move(read);
                }
                file->close();
                if (image == nullptr) continue;
                // What reading the patch tells the node.
                for (const std::string& line : image->attributes)
                    node->attributes().parseLine(line.c_str());
                if (image == nullptr) continue;
                entry.image = image.get();
                images->images_.emplace_back(std::move(path), std::move(image));
            }
        }
    }
    return images;
}

namespace {

// The last set built and the library it was built for, guarded by gLastMutex (taken with nothing
// after it). No destructor frees it at exit, where a host that exits with instances open leaves
// their loaders; it goes with the library (PresetImages::forget).
struct LastBuilt {
    std::weak_ptr<const PresetImages> images;
    const PresetManager* library = nullptr;
};
std::mutex gLastMutex;
LastBuilt* gLast = nullptr;

} // namespace

std::shared_ptr<const PresetImages> PresetImages::shared(PresetManager& library) {
    // A build runs holding the library's lock, so no two run at once for one library.
    auto libraryLock = library.lock();
    // The tree brought up to date with the store when it can be taken, and the store held while
    // the patches are read, so that no other process renumbers their folders meanwhile. A store
    // that another process holds: the tree as last read, each patch found by its names.
    PresetManager::StoreSession store(library, PresetManager::kBriefWait);
    std::shared_ptr<const PresetImages> held;
    {
        std::lock_guard guard(gLastMutex);
        if (gLast != nullptr && gLast->library == &library) held = gLast->images.lock();
    }
    if (held && held->current(library)) return held;
    try {
        std::shared_ptr<const PresetImages> built = build(library, held.get());
        std::lock_guard guard(gLastMutex);
        if (gLast == nullptr) gLast = new LastBuilt;
        *gLast = {built, &library};
        return built;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void PresetImages::forget() noexcept {
    std::lock_guard guard(gLastMutex);
    delete gLast;
    gLast = nullptr;
}

bool PresetImages::current(PresetManager& library) const noexcept {
    return treeChanges_ == library.treeChanges() && patchWrites_ == gPatchWrites.load();
}

void PresetImages::patchesChanged() noexcept {
    gPatchWrites.fetch_add(1);
}

std::int32_t PresetImages::subBankCount(std::int32_t b) const noexcept {
    const Bank* x = bank(b);
    return x != nullptr ? static_cast<std::int32_t>(x->subBanks.size()) : 0;
}

std::int32_t PresetImages::presetCount(std::int32_t b, std::int32_t s) const noexcept {
    const SubBank* x = subBank(b, s);
    return x != nullptr ? static_cast<std::int32_t>(x->presets.size()) : 0;
}

const PresetImages::Bank* PresetImages::bank(std::int32_t b) const noexcept {
    return b >= 0 && b < bankCount() ? &banks_[static_cast<std::size_t>(b)] : nullptr;
}

const PresetImages::SubBank* PresetImages::subBank(std::int32_t b, std::int32_t s) const noexcept {
    const Bank* x = bank(b);
    return x != nullptr && s >= 0 && s < static_cast<std::int32_t>(x->subBanks.size())
               ? &x->subBanks[static_cast<std::size_t>(s)]
               : nullptr;
}

const PresetImages::Entry* PresetImages::entry(std::int32_t b, std::int32_t s,
                                               std::int32_t p) const noexcept {
    const SubBank* x = subBank(b, s);
    return x != nullptr && p >= 0 && p < static_cast<std::int32_t>(x->presets.size())
               ? &x->presets[static_cast<std::size_t>(p)]
               : nullptr;
}

std::size_t PresetImages::memoryBytes() const noexcept {
    std::size_t bytes =
        sizeof *this + banks_.capacity() * sizeof(Bank) + images_.capacity() * sizeof(images_[0]);
    for (const auto& [path, image] : images_) {
        bytes += path.capacity() + sizeof(Image) + image->words.capacity() * sizeof(Word);
        for (const std::string& line : image->attributes)
            bytes += sizeof line + line.capacity();
    }
    for (const Bank& b : banks_) {
        bytes += b.name.capacity() + b.subBanks.capacity() * sizeof(SubBank);
        for (const SubBank& s : b.subBanks) {
            bytes += s.name.capacity() + s.presets.capacity() * sizeof(Entry);
            for (const Entry& e : s.presets)
                bytes += e.name.capacity();
        }
    }
    return bytes;
}

} // namespace tw::plugin
