// Bank files of arbitrary bytes. The reader must take exactly the files that an independent
// reading of the format takes, with the same names (as the store keeps them) and parameters; a
// bank it takes is written back as a file that reads as the same bank; and every eighth bank
// taken is imported into the store, where it must read back sorted with the same names and
// leave nothing beside the store. A refused file leaves the install directory as it was.
#include "fuzz_install.h"
#include "presets/bank_file.h"
#include "presets/bank_transfer.h"
#include "presets/chunk_io.h"
#include "presets/preset_manager.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// words is flat: a parameter's name is followed by its value, so its size is twice the number of
// parameters.
struct Preset {
    std::string name;
    std::vector<std::string> words;
};
struct SubBank {
    std::string name;
    std::vector<Preset> presets;
};
// A plain mirror of a bank, built without the reader's own classes so that a mistake there is not
// repeated here. describe() turns both forms into comparable text.
struct Bank {
    std::string name;
    std::vector<SubBank> subs;
};

// The format read independently: nullopt-like false when the bytes are not a bank file.
class Reference {
public:
    // Keeps only a view: the bytes must outlive this object.
    explicit Reference(std::string_view bytes) : bytes_(bytes) {}

    // Walks the chunks in their fixed order: header, bank name, sub-bank count, then for each
    // sub-bank its name, preset count and presets. On false the bank may be half filled and must
    // not be used.
    bool read(Bank& bank) {
        std::string data;
        if (!next(nullptr, data)) return false; // the header: any tag
        int subs = 0;
        if (!name("BANK", bank.name) || !count("NBSB", 1, 1024, subs)) return false;
        bank.subs.resize(static_cast<std::size_t>(subs));
        // The whole bank's presets, parameter lines and bytes in the store.
        long long presetTotal = 0, lines = 0, bytes = static_cast<long long>(bank.name.size());
        for (SubBank& s : bank.subs) {
            int presets = 0;
            if (!name("SBNK", s.name) || !count("NBPR", 1, 1024, presets)) return false;
            presetTotal += presets;
            bytes += static_cast<long long>(s.name.size());
            // The totals are checked before the presets are allocated. Four sub-banks of 1024
            // presets reach 4096 and pass; a fifth with a single preset fails.
            if (presetTotal > 4096 || bytes > kMaxBytes) return false;
            s.presets.resize(static_cast<std::size_t>(presets));
            for (Preset& p : s.presets) {
                int words = 0;
                if (!name("PRST", p.name) || !count("NBPA", 0, 4096, words)) return false;
                lines += words;
                bytes += static_cast<long long>(p.name.size());
                // Parameters are limited over the whole bank as well: 512 presets with 4096 each
                // make exactly 2097152 and pass, one more parameter does not.
                if (lines > 2 * 1024 * 1024 || bytes > kMaxBytes) return false;
                // Two chunks per parameter: even steps expect the name, odd ones the value.
                for (int n = 0; n < 2 * words; ++n) {
                    std::string w;
                    if (!next(n % 2 == 0 ? "PARA" : "PARV", w) || w.empty() || w.size() > 255)
                        return false;
                    // Unlike names, these words may hold no space. The cast matters where char is
                    // signed: bytes from 0x80 up would turn negative and be refused.
                    for (const char c : w)
                        if (static_cast<unsigned char>(c) <= 0x20) return false;
                    // Each word costs one byte more than its length, so "VOLUME" with the value
                    // "1" adds 7 + 2 = 9.
                    bytes += static_cast<long long>(w.size()) + 1;
                    if (bytes > kMaxBytes) return false;
                    p.words.push_back(w);
                }
            }
        }
        // Bytes left over after the last preset make the file invalid.
        return pos_ == bytes_.size();
    }

private:
    static constexpr long long kMaxBytes = 64 * 1024 * 1024;

    // Reads one chunk: a four-byte tag, a two-byte length with the high byte first, then the data.
    // Length bytes 1 and 44 mean 1 * 256 + 44 = 300. A null tag accepts whatever stands there, and
    // the position moves only on success.
    bool next(const char* tag, std::string& data) {
        if (bytes_.size() - pos_ < 6) return false;
        const std::size_t length = static_cast<unsigned char>(bytes_[pos_ + 4]) * 256u +
                                   static_cast<unsigned char>(bytes_[pos_ + 5]);
        // Written as subtractions from the size: the position never passes the end and six bytes
        // are known to remain, so neither side can wrap around.
        if (length > 512 || bytes_.size() - pos_ - 6 < length) return false;
        if (tag != nullptr && bytes_.compare(pos_, 4, tag) != 0) return false;
        data.assign(bytes_.substr(pos_ + 6, length));
        pos_ += 6 + length;
        return true;
    }
    // Reduces runs of spaces to one and drops them at both ends: "  Warm   Pads " becomes "Warm
    // Pads". The limit of 255 applies to the raw data, before spaces go, and a name of spaces
    // alone is refused.
    bool name(const char* tag, std::string& out) {
        std::string data;
        if (!next(tag, data) || data.size() > 255) return false;
        out.clear();
        std::size_t i = 0;
        while (i < data.size()) {
            if (static_cast<unsigned char>(data[i]) < 0x20) return false;
            if (data[i] == ' ') {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < data.size() && data[i] != ' ') {
                // The check at the top of the outer loop sees only the first byte of a word; this
                // one covers the rest.
                if (static_cast<unsigned char>(data[i]) < 0x20) return false;
                ++i;
            }
            if (!out.empty()) out += ' ';
            out += data.substr(start, i - start);
        }
        return !out.empty();
    }
    // Takes digits only, without sign or spaces. Leading zeros are allowed, so "007" is 7.
    bool count(const char* tag, int minimum, int maximum, int& out) {
        std::string data;
        if (!next(tag, data) || data.empty()) return false;
        long long value = 0;
        for (const char c : data) {
            if (c < '0' || c > '9') return false;
            // Up to 512 digits may arrive, so the value is capped at 2^40. That is small enough to
            // multiply by ten again without overflow and far above the largest maximum, so a
            // capped value is still refused.
            value = std::min<long long>(value * 10 + (c - '0'), 1LL << 40);
        }
        if (value < minimum || value > maximum) return false;
        out = static_cast<int>(value);
        return true;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Gives text such as [Keys FACTORY]{[Piano]([Grand]<VOLUME|1|>)}. The overload for BankNode must
// use the same punctuation, or equal banks would compare as different.
std::string describe(const Bank& b) {
    std::string out = "[" + b.name + "]{";
    for (const SubBank& s : b.subs) {
        out += "[" + s.name + "](";
        for (const Preset& p : s.presets) {
            out += "[" + p.name + "]<";
            for (const std::string& w : p.words)
                out += w + "|";
            out += ">";
        }
        out += ")";
    }
    return out + "}";
}

// Without parameters the angle brackets stay but are empty, which matches a bank that went through
// sorted().
std::string describe(const BankNode& node, bool withParameters = true) {
    std::string out = "[" + std::string(node.name()) + "]{";
    for (int j = 0; j < node.subBankCount(); ++j) {
        const SubBankNode& s = *node.subBank(j);
        out += "[" + std::string(s.name()) + "](";
        for (int k = 0; k < s.presetCount(); ++k) {
            const PresetNode& p = *s.preset(k);
            out += "[" + std::string(p.name()) + "]<";
            for (int n = 0; n < p.parameterCount() && withParameters; ++n)
                out += std::string(p.parameter(n)->name()) + "|" + p.parameter(n)->value() + "|";
            out += ">";
        }
        out += ")";
    }
    return out + "}";
}

// The bank as the store keeps it: sub-banks, and each one's presets, in name order.
Bank sorted(Bank b) {
    // Compares names byte by byte. The sort is stable, so equal names keep their order from the
    // file.
    auto byName = [](const auto& x, const auto& y) { return x.name < y.name; };
    std::stable_sort(b.subs.begin(), b.subs.end(), byName);
    for (SubBank& s : b.subs) {
        std::stable_sort(s.presets.begin(), s.presets.end(), byName);
        // Parameters are dropped because the store's banks are described without them.
        for (Preset& p : s.presets)
            p.words.clear();
    }
    return b;
}

// One manager serves the whole run and is deliberately never deleted, so no destructor runs at
// exit. Whoever fills its lists must empty them again, since the next import expects no banks.
PresetManager& manager() {
    static PresetManager* m = new PresetManager(&fuzz::Install::get().settings());
    return *m;
}

// Sends the bytes through a real file on disk and returns the reader's own result. Opening and
// closing must succeed even when the content is refused.
int importFile(std::string_view bytes, BankNode& node) {
    auto& install = fuzz::Install::get();
    const std::string path = install.writeFile("bank-input.twb", bytes);
    CWinFileIO file(&install.settings());
    FUZZ_CHECK(file.open(path.c_str(), "rb") == 0);
    const int r = node.importFromFile(&file);
    FUZZ_CHECK(file.close() == 0);
    return r;
}

void writeSeeds(const fuzz::fs::path& folder) {
    const auto& settings = fuzz::Install::get().settings();
    // Seeds come from the real writer, so the fuzzer starts from files that are already valid and
    // mutates from there.
    auto write = [&](const std::string& name, const std::function<void(BankNode&)>& fill) {
        BankNode bank(&settings);
        fill(bank);
        fuzz::MemoryFile file;
        ChunkIO c;
        FUZZ_CHECK(c.attach(&file) == 0);
        FUZZ_CHECK(presets::writeBankFile(c, "TARN", bank) == 0);
        fuzz::writeSeed(folder, name, file.bytes());
    };
    auto preset = [&](const char* name, std::vector<std::pair<const char*, const char*>> pairs) {
        auto p = std::make_unique<PresetNode>();
        p->setName(name);
        for (const auto& [n, v] : pairs) {
            auto pair = std::make_unique<NameValuePair>();
            pair->setName(n);
            pair->setValue(v);
            p->addParameter(std::move(pair));
        }
        return p;
    };
    // Covers a preset with several parameters and one with none. Sub-banks and presets are
    // deliberately out of name order, Soft before Bright and Glass Pad before Air, so that sorting
    // in the store has something to change.
    write("bank", [&](BankNode& b) {
        b.setName("Warm Pads");
        auto soft = std::make_unique<SubBankNode>(&settings);
        soft->setName("Soft");
        soft->appendPreset(preset("Glass Pad", {{"@ATTR", "author=me"},
                                                {"VOLUME", "5.000000e-01"},
                                                {"INPUT_FILTRE1", "OUT_OSC1_SAW"}}));
        soft->appendPreset(preset("Air", {}));
        auto bright = std::make_unique<SubBankNode>(&settings);
        bright->setName("Bright");
        bright->appendPreset(preset("Lead", {{"TEMPS_ATTAQUE_VCA1", "1.000000e-02"}}));
        b.appendSubBank(std::move(soft));
        b.appendSubBank(std::move(bright));
    });
    // The small counterpart: one sub-bank, one preset, one parameter.
    write("preset", [&](BankNode& b) {
        b.setName("Keys FACTORY");
        auto sub = std::make_unique<SubBankNode>(&settings);
        sub->setName("Piano");
        sub->appendPreset(preset("Grand", {{"VOLUME", "1"}}));
        b.appendSubBank(std::move(sub));
    });
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

// The independent reading decides first whether the input is valid, and the real reader is then
// held to that verdict. The expected bank is used only after a successful read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Bank expected;
    const bool valid = Reference(input).read(expected);
    BankNode node(&install.settings());
    const int r = importFile(input, node);
    if (!valid) {
        // A refusal must be one of these four codes; 0 here would mean that the reader took a file
        // the reference rejects.
        FUZZ_CHECK(r == -1 || r == -2 || r == -5 || r == -6);
        install.checkOutsideUntouched();
        return 0;
    }
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(describe(node) == describe(expected));
    FUZZ_CHECK(presets::checkBankFile(node) == 0);

    // Written back, the bank reads as the same bank.
    fuzz::MemoryFile written;
    // The comparison is of content, not of bytes: the input may carry another header tag, extra
    // spaces in names or leading zeros in counts, and none of these survive the rewrite.
    ChunkIO c;
    FUZZ_CHECK(c.attach(&written) == 0);
    FUZZ_CHECK(presets::writeBankFile(c, "TARN", node) == 0);
    BankNode again(&install.settings());
    fuzz::MemoryFile reread(written.bytes());
    FUZZ_CHECK(again.importFromFile(&reread) == 0);
    FUZZ_CHECK(describe(again) == describe(node));

    // Into the store (a staging folder and its move are slow: one bank in eight).
    if (std::hash<std::string_view>()(input) % 8 == 0) {
        // The choice hangs on the input's hash and not on a counter, so a replayed input takes the
        // same path. The list must be empty here, which the cleanup at the end of this block
        // provides for.
        PresetManager& m = manager();
        FUZZ_CHECK(m.bankCount() == 0);
        install.writeFile("save/controlMidi", "");
        const std::string path = install.writeFile("bank-input.twb", input);
        CWinFileIO file(&install.settings());
        FUZZ_CHECK(file.open(path.c_str(), "rb") == 0);
        FUZZ_CHECK(presets::importBankFile(m, install.settings(), &file) == 0);
        FUZZ_CHECK(file.close() == 0);
        const std::string stored = describe(sorted(expected));
        // The count is tested first, so bank(0) is reached only when there is exactly one bank.
        FUZZ_CHECK(m.bankCount() == 1 && describe(*m.bank(0), false) == stored);
        // rfind with position 0 tests only the start of the name. A leftover "bank-import..." is a
        // failure, while the input file "bank-input.twb" does not match.
        for (const auto& e : fuzz::fs::directory_iterator(install.dir()))
            FUZZ_CHECK(e.path().filename().string().rfind("bank-import", 0) != 0);
        // Read back from the store alone.
        m.clearLists();
        // The lists were emptied just before, so the bank found on the next line can only have
        // come from disk.
        FUZZ_CHECK(m.writeCacheFile(true) == 0);
        FUZZ_CHECK(m.bankCount() == 1 && describe(*m.bank(0), false) == stored);
        // Undoes the import in memory and on disk, so that the next bank to be imported meets an
        // empty store.
        m.clearLists();
        install.remove("save/P0");
        install.remove("twbt.dat");
    }
    install.checkOutsideUntouched();
    return 0;
}
