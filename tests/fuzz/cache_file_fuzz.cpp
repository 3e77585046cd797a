// The preset manager reading arbitrary cache files. A file it accepts must give a tree that the
// cache writer's encoding reads back unchanged; a file it refuses must leave the tree empty.
#include "fuzz_install.h"
#include "presets/chunk_io.h"
#include "presets/preset_manager.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// The tree as text: names in brackets, '*' after a FACTORY bank.
std::string describe(PresetManager& m) {
    // A FACTORY bank Keys holding sub-bank Warm with presets K1 and K2 gives
    // [Keys]*{[Warm]([K1][K2])}. Order and nesting show in the text, so one string comparison
    // covers the whole tree.
    std::string out;
    for (int i = 0; i < m.bankCount(); ++i) {
        const BankNode* b = m.bank(i);
        FUZZ_CHECK(b != nullptr);
        FUZZ_CHECK(std::strlen(b->name()) <= 255);
        out += "[" + std::string(b->name()) + (b->isUser() ? "]" : "]*") + "{";
        for (int j = 0; j < b->subBankCount(); ++j) {
            const SubBankNode* s = b->subBank(j);
            FUZZ_CHECK(std::strlen(s->name()) <= 255);
            out += "[" + std::string(s->name()) + "](";
            for (int k = 0; k < s->presetCount(); ++k) {
                FUZZ_CHECK(std::strlen(s->preset(k)->name()) <= 255);
                out += "[" + std::string(s->preset(k)->name()) + "]";
            }
            out += ")";
        }
        out += "}";
    }
    return out;
}

// The tree in the cache file's encoding, written with the chunk writer.
std::string encode(PresetManager& m) {
    fuzz::MemoryFile sink;
    ChunkIO c;
    FUZZ_CHECK(c.attach(&sink) == 0);
    // The chunk length is the text's own, without the NUL, so an empty name becomes a chunk of
    // length 0.
    auto name = [&](const char* tag, const char* text) {
        FUZZ_CHECK(c.put(tag, text, static_cast<int>(std::strlen(text))) == 0);
    };
    name("TARN", "0000");
    // Each count goes ahead of the items it counts, depth first: one user bank Pads without
    // sub-banks gives TARN 0000, NBBK 1, BANK Pads, TYPE USER, NBSB 0.
    FUZZ_CHECK(c.putCount("NBBK", m.bankCount()) == 0);
    for (int i = 0; i < m.bankCount(); ++i) {
        const BankNode* b = m.bank(i);
        name("BANK", b->name());
        name("TYPE", b->isUser() ? "USER" : "FACTORY");
        FUZZ_CHECK(c.putCount("NBSB", b->subBankCount()) == 0);
        for (int j = 0; j < b->subBankCount(); ++j) {
            const SubBankNode* s = b->subBank(j);
            name("SBNK", s->name());
            FUZZ_CHECK(c.putCount("NBPR", s->presetCount()) == 0);
            for (int k = 0; k < s->presetCount(); ++k)
                name("PRST", s->preset(k)->name());
        }
    }
    return sink.bytes();
}

PresetManager& manager() {
    // Built on the first call, shared by all inputs and not deleted. Constructing a manager
    // already works on the store in the install directory, as writeSeeds relies on, so the lists
    // are cleared before the first input.
    static PresetManager* m = [] {
        auto* made = new PresetManager(&fuzz::Install::get().settings());
        made->clearLists();
        return made;
    }();
    return *m;
}

// Cache files written by the manager from directory stores.
void writeSeeds(const fuzz::fs::path& folder) {
    auto& install = fuzz::Install::get();
    struct Store {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
    };
    // Paths are below save/. The NUL is appended apart because a literal converted to std::string
    // stops before it. P1/B1 has a name but no presets, which gives a sub-bank with a zero count.
    const Store stores[] = {
        {"empty", {}},
        {"small",
         {{"P0/NomPreset", "Pads"},
          {"P0/B0/NomBanque", "Warm"},
          {"P0/B0/I0/NomInstrument", "Lead"}}},
        {"two-banks",
         {{"P0/NomPreset", std::string("Keys FACTORY") + '\0'},
          {"P0/B0/NomBanque", "Warm"},
          {"P0/B0/I0/NomInstrument", "K1"},
          {"P0/B0/I1/NomInstrument", "K2"},
          {"P0/B1/NomBanque", "Cold"},
          {"P0/B1/I0/NomInstrument", "K3"},
          {"P1/NomPreset", "Pads"},
          {"P1/B0/NomBanque", "Warm"},
          {"P1/B0/I0/NomInstrument", "P1"},
          {"P1/B1/NomBanque", "Empty"}}},
    };
    for (const Store& store : stores) {
        // The store and cache of the previous round go first, or entries of two stores could mix
        // in one seed.
        install.remove("save");
        install.remove("twbt.dat");
        for (const auto& [path, bytes] : store.files)
            install.writeFile("save/" + path, bytes);
        { PresetManager m(&install.settings()); }
        // The manager made and destroyed just above leaves the cache file for this store; its
        // bytes become the seed.
        std::ifstream in(install.dir() / "twbt.dat", std::ios::binary);
        fuzz::writeSeed(folder, store.name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    PresetManager& m = manager();
    const std::string path = install.writeFile(
        "cache-input", std::string_view(reinterpret_cast<const char*>(data), size));
    CWinFileIO file(&install.settings());
    FUZZ_CHECK(file.open(path.c_str(), "rb") == 0);
    const int r = m.readCacheFile(&file);
    FUZZ_CHECK(file.close() == 0);
    if (r != 0) {
        FUZZ_CHECK(r < 0);
        FUZZ_CHECK(m.bankCount() == 0);
    } else {
        const std::string tree = describe(m);
        // The gathered presets are reached at index bankCount(), one past the real banks and not
        // included in that count. For the two-banks seed the sum is 2 + 1 + 1 + 0 = 4, so 4
        // presets have to be gathered. The text was taken beforehand, so the last comparison also
        // shows that gathering left the real banks as they were.
        FUZZ_CHECK(m.fillAllBank() == 0);
        int presets = 0;
        for (int i = 0; i < m.bankCount(); ++i)
            for (int j = 0; j < m.getSubBankCount(i); ++j)
                presets += m.getPresetCount(i, j);
        int gathered = 0;
        for (int j = 0; j < m.getSubBankCount(m.bankCount()); ++j)
            gathered += m.getPresetCount(m.bankCount(), j);
        FUZZ_CHECK(gathered == presets);

        // The encoding is made before clearLists, since encode walks the live tree.
        fuzz::MemoryFile again(encode(m));
        m.clearLists();
        FUZZ_CHECK(m.readCacheFile(&again) == 0);
        FUZZ_CHECK(describe(m) == tree);
    }
    // The manager outlives this call; without this the next input would start with the present
    // tree.
    m.clearLists();
    install.checkOutsideUntouched();
    return 0;
}
