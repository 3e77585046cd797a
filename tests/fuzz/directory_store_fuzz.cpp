// The preset manager building its tree from a directory store whose name files hold arbitrary
// bytes, with gaps in the numbering. The tree must follow the store (counts up to the first
// missing name file, each name the first word of its file or the level's default name, the
// FACTORY type from the second word), and the cache file written on the way must read back as
// the same tree.
#include "fuzz_install.h"
#include "presets/directory_store.h"
#include "presets/preset_manager.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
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

std::string nameOf(const std::string& bytes, const char* defaultName) {
    const std::string w = word(bytes, 0);
    return w.empty() ? defaultName : w;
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
        const bool factory = word(bank.nameFile, 1) == presets::kFactoryWord;
        std::string text =
            "[" + nameOf(bank.nameFile, presets::kDefaultBankName) + (factory ? "]*" : "]") + "{";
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
    install.checkOutsideUntouched();
    return 0;
}
