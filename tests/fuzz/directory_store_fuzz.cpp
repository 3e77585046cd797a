// The preset manager building its tree from a directory store whose name files hold arbitrary
// bytes, with gaps in the numbering. The tree must follow the store (counts up to the first
// missing name file, each name the words of its file or the level's default name, the
// FACTORY type from a closing word), and the cache file written on the way must read back as
// the same tree. Then the store's generation file and change journal get arbitrary bytes, a
// store session completes or drops the journal's change and rebuilds the tree, and the repair
// runs: no patch's bytes may be lost (each is found below the save folder or in the
// quarantine), and nothing outside the install directory may change.
#include "fuzz_install.h"
#include "presets/directory_store.h"
#include "presets/preset_manager.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

bool isBlank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The n-th blank-separated word of the bytes as the file class reads it: at most 255 bytes
// kept, the text up to its first NUL.
std::string word(const std::string& bytes, int n) {
    std::size_t i = 0;
    for (int w = 0;; ++w) {
        while (i < bytes.size() && isBlank(static_cast<unsigned char>(bytes[i])))
            ++i;
        if (i == bytes.size()) return {};
        const std::size_t start = i;
        while (i < bytes.size() && !isBlank(static_cast<unsigned char>(bytes[i])))
            ++i;
        if (w == n) {
            const std::string whole = bytes.substr(start, std::min<std::size_t>(i - start, 255));
            return whole.c_str();
        }
    }
}

// The name a name file gives: its words (up to the first empty one, at most 256) joined by
// one blank, at most 255 bytes; for a bank, a closing "FACTORY" or "USER" after the name is its
// type, not part of the name. Empty: the level's default name.
std::string nameOf(const std::string& bytes, const char* defaultName, bool bank = false,
                   bool* factory = nullptr) {
    std::vector<std::string> words;
    for (int n = 0; n < 256; ++n) {
        std::string w = word(bytes, n);
        if (w.empty()) break;
        words.push_back(std::move(w));
    }
    bool isFactory = false;
    if (bank && words.size() > 1 &&
        (words.back() == presets::kFactoryWord || words.back() == "USER")) {
        isFactory = words.back() == presets::kFactoryWord;
        words.pop_back();
    }
    if (factory != nullptr) *factory = isFactory;
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    if (text.size() > 255) text.resize(255);
    return text.empty() ? defaultName : text;
}

struct Entry {
    bool present = true;
    std::string nameFile;
};

std::string describe(PresetManager& m) {
    std::string out;
    for (int i = 0; i < m.bankCount(); ++i) {
        const BankNode* b = m.bank(i);
        out += "[" + std::string(b->name()) + (b->isUser() ? "]" : "]*") + "{";
        for (int j = 0; j < b->subBankCount(); ++j) {
            const SubBankNode* s = b->subBank(j);
            out += "[" + std::string(s->name()) + "](";
            for (int k = 0; k < s->presetCount(); ++k)
                out += "[" + std::string(s->preset(k)->name()) + "]";
            out += ")";
        }
        out += "}";
    }
    return out;
}

PresetManager& manager() {
    static PresetManager* m = new PresetManager(&fuzz::Install::get().settings());
    return *m;
}

} // namespace

// The store is laid out from the input's bytes, not read from a file: no seeds of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked([](const fuzz::fs::path&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    PresetManager& m = manager();
    FuzzedDataProvider in(data, size);
    install.remove("save");
    install.remove("twbt.dat");

    // Lay the store out, and describe the tree it must give.
    std::string expected;
    auto entry = [&](const std::string& folder, const char* file) {
        Entry e;
        e.present = in.ConsumeIntegralInRange(0, 15) != 0;
        e.nameFile = in.ConsumeRandomLengthString(600);
        if (e.present) install.writeFile(folder + "/" + file, e.nameFile);
        return e;
    };
    const int banks = in.ConsumeIntegralInRange(0, 3);
    bool bankGap = false;
    for (int i = 0; i < banks; ++i) {
        const std::string p = "save/P" + std::to_string(i);
        const Entry bank = entry(p, presets::kBankNameFile);
        bankGap = bankGap || !bank.present;
        bool factory = false;
        const std::string bankName =
            nameOf(bank.nameFile, presets::kDefaultBankName, true, &factory);
        std::string text = "[" + bankName + (factory ? "]*" : "]") + "{";
        const int subs = in.ConsumeIntegralInRange(0, 3);
        bool subGap = false;
        for (int j = 0; j < subs; ++j) {
            const std::string b = p + "/B" + std::to_string(j);
            const Entry sub = entry(b, presets::kSubBankNameFile);
            subGap = subGap || !sub.present;
            std::string subText = "[" + nameOf(sub.nameFile, presets::kDefaultSubBankName) + "](";
            const int presetCount = in.ConsumeIntegralInRange(0, 3);
            bool presetGap = false;
            for (int k = 0; k < presetCount; ++k) {
                const std::string ip = b + "/I" + std::to_string(k);
                const Entry preset = entry(ip, presets::kPresetNameFile);
                presetGap = presetGap || !preset.present;
                if (!presetGap)
                    subText += "[" + nameOf(preset.nameFile, presets::kDefaultPresetName) + "]";
            }
            if (!subGap) text += subText + ")";
        }
        if (!bankGap) expected += text + "}";
    }

    m.clearLists();
    FUZZ_CHECK(m.writeCacheFile(true) == 0);
    FUZZ_CHECK(describe(m) == expected);

    CWinFileIO file(&install.settings());
    FUZZ_CHECK(file.openInInstallDir("twbt.dat", "rb") == 0);
    m.clearLists();
    FUZZ_CHECK(m.readCacheFile(&file) == 0);
    FUZZ_CHECK(file.close() == 0);
    FUZZ_CHECK(describe(m) == expected);
    m.clearLists();

    // Patches in the store, then the journal and the generation as outside input.
    auto patches = [&] {
        std::multiset<std::string> out;
        for (const char* top : {"save", "recovered"}) {
            std::error_code ec;
            for (auto it = fuzz::fs::recursive_directory_iterator(install.dir() / top, ec);
                 !ec && it != fuzz::fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file() && it->path().filename() == presets::kPatchFile) {
                    std::ifstream in(it->path(), std::ios::binary);
                    out.insert({std::istreambuf_iterator<char>(in), {}});
                }
        }
        return out;
    };
    for (int i = 0; i < banks; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                if (in.ConsumeBool())
                    install.writeFile("save/P" + std::to_string(i) + "/B" + std::to_string(j) +
                                          "/I" + std::to_string(k) + "/" + presets::kPatchFile,
                                      "patch " + std::to_string(i * 4 + j * 2 + k));
    const auto before = patches();
    if (in.ConsumeBool())
        install.writeFile("twbt.dat.generation", in.ConsumeRandomLengthString(40));
    if (in.ConsumeBool()) {
        // Mostly journals of the shape the library writes, with arbitrary names.
        std::string journal;
        if (in.ConsumeBool()) {
            journal = "TWJ1\n" + std::to_string(in.ConsumeIntegralInRange(0, 3)) + "\nsave" +
                      (in.ConsumeBool() ? "/P0" : "") + "\n" + (in.ConsumeBool() ? "P" : "B") +
                      "\n";
            for (int n = 0; n < 3; ++n)
                journal += in.ConsumeRandomLengthString(12) + "\n";
            const int count = in.ConsumeIntegralInRange(0, 4);
            journal += std::to_string(count) + "\n";
            for (int n = 0; n < count; ++n)
                journal += in.ConsumeRandomLengthString(8) + "\n";
        } else {
            journal = in.ConsumeRemainingBytesAsString();
        }
        install.writeFile("twbt.dat.journal", journal);
    }
    { PresetManager::StoreSession session(m); }
    m.checkSaveDirectory(); // may report what it could not mend (no save folder at all)
    const auto after = patches();
    for (const std::string& p : before)
        FUZZ_CHECK(after.count(p) >= before.count(p));
    m.clearLists();
    install.remove("twbt.dat.generation");
    install.remove("twbt.dat.journal");
    install.remove("recovered");
    install.checkOutsideUntouched();
    return 0;
}
