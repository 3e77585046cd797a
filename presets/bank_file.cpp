/*
 * Moves one bank between the directory store, a tree of nodes in memory and a chunk file. Export
 * fills the node from the store's name and patch files, checks the whole tree and only then writes
 * chunks. Import reads the same sequence back, checking each tag, count and name as it arrives.
 * Both directions use the same name rules and the same running totals, so a bank that passes the
 * export check stays within the limits that import applies.
 */
#include "presets/bank_file.h"

#include "presets/chunk_io.h"
#include "presets/directory_store.h"
#include "presets/file_io.h"
#include "presets/preset_file_error.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_nodes.h"

#include <algorithm>
#include <cstring>

namespace presets {

std::string bankFileName(std::string_view text) {
    // The limit applies to the raw text, before blanks are joined, so a long run of blanks can get
    // a text refused even if the joined name would be short.
    if (text.size() > PresetNode::kMaxName) return {};
    std::string name;
    bool blank = false;
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // accented or UTF-8 names would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return {};
        if (c == ' ') {
            blank = true;
            continue;
        }
        // A blank is only remembered until the next word starts, which drops leading and trailing
        // ones: "  My   Bank " becomes "My Bank".
        if (blank && !name.empty()) name += ' ';
        blank = false;
        name += c;
    }
    return name;
}

bool isBankFileWord(std::string_view text) {
    if (text.empty() || text.size() > PresetNode::kMaxName) return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20) return false;
    return true;
}

namespace {

// A name passes only if normalising leaves it unchanged. "A  B" with two blanks would come back
// from a file as "A B", so it is refused here.
bool isStoredName(const char* name) {
    const std::string stored = bankFileName(name);
    return !stored.empty() && stored == name;
}

// What a bank takes in the store, counted as its entries are read or written; false once it
// goes beyond what a bank may hold.
class StoreShare {
public:
    // The sum keeps the excess after a refusal, so once the limit is passed each later call fails
    // too.
    bool addName(std::size_t size) {
        bytes_ += static_cast<long long>(size);
        return bytes_ <= kMaxBankFileBytes;
    }
    // A sub-bank's presets and a preset's parameters, counted when their count is read.
    bool addPresets(int count) {
        presets_ += count;
        return presets_ <= kMaxBankFilePresetTotal;
    }
    bool addLines(int count) {
        lines_ += count;
        return lines_ <= kMaxBankFileLines;
    }
    // The 2 stands for the blank between the words and the line end: "Gain" with "0.5" counts 4 +
    // 3 + 2 = 9 bytes.
    bool addLine(std::size_t name, std::size_t value) { return addName(name + value + 2); }

private:
    long long presets_ = 0;
    long long lines_ = 0;
    long long bytes_ = 0;
};

} // namespace

// Walks the tree in file order and stops at the first violation. Counts are tested before the
// loops they control, and an empty sub-bank is refused while a preset without parameters is
// accepted.
int checkBankFile(const BankNode& bank) {
    const int subs = bank.subBankCount();
    StoreShare share;
    if (!isStoredName(bank.name()) || subs < 1 || subs > kMaxBankFileSubBanks ||
        !share.addName(std::strlen(bank.name())))
        return -1;
    for (int j = 0; j < subs; ++j) {
        const SubBankNode& s = *bank.subBank(j);
        // The per-level limit and the total are separate tests: five sub-banks of 1024 presets
        // each pass the first, but their 5120 presets exceed the total of 4096.
        if (!isStoredName(s.name()) || s.presetCount() < 1 ||
            s.presetCount() > kMaxBankFilePresets || !share.addName(std::strlen(s.name())) ||
            !share.addPresets(s.presetCount()))
            return -1;
        for (int k = 0; k < s.presetCount(); ++k) {
            const PresetNode& p = *s.preset(k);
            if (!isStoredName(p.name()) || p.parameterCount() > kMaxBankFileParameters ||
                !share.addName(std::strlen(p.name())) || !share.addLines(p.parameterCount()))
                return -1;
            for (int n = 0; n < p.parameterCount(); ++n) {
                const char* name = p.parameter(n)->name();
                const char* value = p.parameter(n)->value();
                if (!isBankFileWord(name) || !isBankFileWord(value) ||
                    !share.addLine(std::strlen(name), std::strlen(value)))
                    return -1;
            }
        }
    }
    return 0;
}

namespace {

// The view points into the chunk's own buffer and copies nothing, so the readers below turn it
// into a std::string before they read another chunk.
std::string_view chunkText(const ChunkIO& c) {
    return {c.data(), static_cast<std::size_t>(c.length())};
}

// The next chunk, which must carry the tag.
int readTagged(ChunkIO& c, const char* tag) {
    // A failed read keeps its own code; a chunk that was read but carries another tag gives
    // kFileNotOpened.
    if (const int r = c.readChunk(tag); r != kFileOk) return r;
    return c.tagMatched() ? kFileOk : kFileNotOpened;
}

int readName(ChunkIO& c, const char* tag, std::string& name) {
    if (const int r = readTagged(c, tag); r != kFileOk) return r;
    // The name is stored in its joined form, so a file with repeated blanks is still accepted. An
    // empty result means the text was refused or held no word.
    name = bankFileName(chunkText(c));
    return name.empty() ? kFileNotOpened : kFileOk;
}

int readCount(ChunkIO& c, const char* tag, int minimum, int maximum, int& count) {
    if (const int r = readTagged(c, tag); r != kFileOk) return r;
    // A count that can't be read and one below the minimum give the same code. The order matters:
    // count is compared only after dataCount has succeeded.
    if (c.dataCount(&count, maximum) != kFileOk || count < minimum) return kChunkBadCount;
    return kFileOk;
}

int readWord(ChunkIO& c, const char* tag, std::string& word) {
    if (const int r = readTagged(c, tag); r != kFileOk) return r;
    // Unlike a name, a word is taken exactly as it stands, and a blank anywhere in it refuses the
    // file.
    word.assign(chunkText(c));
    return isBankFileWord(word) ? kFileOk : kFileNotOpened;
}

int putName(ChunkIO& c, const char* tag, const char* text) {
    return c.put(tag, text, static_cast<int>(std::strlen(text)));
}

// The parameters of a patch file: pairs of words, where a word "Nom" or one that begins with
// '#' (the header lines) ends with the rest of its line.
int readParameters(const PresetLibrarySettings* settings, const std::string& path,
                   PresetNode& preset) {
    CWinFileIO file(settings);
    if (const int r = file.openInInstallDir(path.c_str(), "rt"); r != kFileOk) return r;
    char name[512];
    char value[512];
    while (file.readWord(name) == kFileOk) {
        if (std::strcmp(name, "Nom") == 0 || name[0] == '#') {
            // The rest of the line is read only to move past it; otherwise its words would be
            // taken for parameter pairs.
            file.readLine(260, value);
            continue;
        }
        // A last name with no value after it ends the list and is not added.
        if (file.readWord(value) != kFileOk) break;
        auto pair = std::make_unique<NameValuePair>();
        pair->setName(name);
        pair->setValue(value);
        preset.addParameter(std::move(pair));
    }
    file.close();
    return kFileOk;
}

} // namespace

// Each step and loop condition tests r, so the first failure stops all further chunks and its code
// reaches the caller. Each count is written before the items it announces, because the reader
// relies on it to know how many follow.
int writeBankFile(ChunkIO& c, const std::string& libraryTag, const BankNode& bank) {
    // The version is passed with its length of four bytes, so no terminator is needed.
    int r = c.put(libraryTag.c_str(), bank.version, 4);
    if (r == kFileOk) r = putName(c, "BANK", bank.name());
    if (r == kFileOk) r = c.putCount("NBSB", bank.subBankCount());
    for (int j = 0; j < bank.subBankCount() && r == kFileOk; ++j) {
        const SubBankNode& s = *bank.subBank(j);
        r = putName(c, "SBNK", s.name());
        if (r == kFileOk) r = c.putCount("NBPR", s.presetCount());
        for (int k = 0; k < s.presetCount() && r == kFileOk; ++k) {
            const PresetNode& p = *s.preset(k);
            r = putName(c, "PRST", p.name());
            if (r == kFileOk) r = c.putCount("NBPA", p.parameterCount());
            for (int n = 0; n < p.parameterCount() && r == kFileOk; ++n) {
                r = putName(c, "PARA", p.parameter(n)->name());
                if (r == kFileOk) r = putName(c, "PARV", p.parameter(n)->value());
                c.flush();
            }
        }
    }
    return r;
}

} // namespace presets

using namespace presets;

// Replaces this node's content with what the store holds at the given indexes, then writes it. The
// node may be left partly filled when a step fails, but no chunk is written before the whole tree
// has been read and checked.
int BankNode::exportToFile(CCPFileIO* file, int kind, const std::string& saveFolder, int i, int j,
                           int k) {
    // An unknown kind counts as success and leaves both the node and the file untouched.
    if (kind != kBankFileBank && kind != kBankFileSubBank && kind != kBankFilePreset)
        return kFileOk;
    ChunkIO chunk;
    if (const int r = chunk.attach(file); r != kFileOk) return r;
    const DirectoryStore store(settings_);
    const std::string bankFolder = saveFolder + settings_->getSeparator() + "P" + std::to_string(i);
    std::string name;
    bool user = true;
    if (const int r =
            store.readName(store.entry(bankFolder, kBankNameFile), kDefaultBankName, name, &user);
        r != kFileOk)
        return r;
    clear();
    setName(name.c_str());
    // A negative index, such as a failed lookup returns, is refused before it can become part of a
    // folder name.
    if (kind != kBankFileBank && (j < 0 || (kind == kBankFilePreset && k < 0)))
        return kFileNotOpened;
    // The smaller kinds use the same loops with a range of one. A preset export with j = 2 and k =
    // 5 runs s over 2 and p over 5, giving a complete bank with one sub-bank and one preset.
    const int firstSub = kind == kBankFileBank ? 0 : j;
    const int endSub = kind == kBankFileBank ? store.countSubBanks(bankFolder) : j + 1;
    for (int s = firstSub; s < endSub; ++s) {
        auto sub = std::make_unique<SubBankNode>(settings_);
        const std::string subFolder = store.subBankFolder(bankFolder, s);
        if (const int r =
                store.readName(store.entry(subFolder, kSubBankNameFile), kDefaultSubBankName, name);
            r != kFileOk)
            return r;
        sub->setName(name.c_str());
        const int firstPreset = kind == kBankFilePreset ? k : 0;
        const int endPreset = kind == kBankFilePreset ? k + 1 : store.countPresets(subFolder);
        for (int p = firstPreset; p < endPreset; ++p) {
            auto preset = std::make_unique<PresetNode>();
            const std::string presetFolder = store.presetFolder(bankFolder, s, p);
            if (const int r = store.readName(store.entry(presetFolder, kPresetNameFile),
                                             kDefaultPresetName, name);
                r != kFileOk)
                return r;
            preset->setName(name.c_str());
            if (const int r =
                    readParameters(settings_, store.entry(presetFolder, kPatchFile), *preset);
                r != kFileOk)
                return r;
            // The preset joins its sub-bank only when complete; on an earlier return the
            // unique_ptr frees it.
            sub->appendPreset(std::move(preset));
        }
        appendSubBank(std::move(sub));
    }
    // A bank that the import would refuse (an empty level, a name it cannot carry) is not
    // written at all.
    if (checkBankFile(*this) != 0) return kFileNotOpened;
    const int r = writeBankFile(chunk, settings_->getLibraryTag(), *this);
    chunk.detach();
    return r;
}

// Builds the tree while reading, so after a failure the node can hold the sub-banks finished so
// far and the caller should discard it.
int BankNode::importFromFile(CCPFileIO* file) {
    if (file == nullptr) return kFileNotOpened;
    ChunkIO c;
    if (const int r = c.attach(file); r != kFileOk) return r;
    clear();
    // The header: any tag; its first four data bytes are the version.
    if (const int r = c.readChunk(nullptr); r != kFileOk) return r;
    // The default is set first because the header may hold fewer than four bytes: "12" gives the
    // version "1200", and an empty one leaves "0000".
    std::memcpy(version, "0000", 4);
    std::memcpy(version, c.data(), static_cast<std::size_t>(std::min(c.length(), 4)));
    std::string text;
    int subs = 0;
    // A bank beyond what the store takes is refused as soon as its counts tell, before it
    // is held in memory.
    StoreShare share;
    if (const int r = readName(c, "BANK", text); r != kFileOk) return r;
    setName(text.c_str());
    // The result can be ignored: this is the first addition, and a name of at most 255 bytes is
    // far below the byte limit.
    share.addName(text.size());
    if (const int r = readCount(c, "NBSB", 1, kMaxBankFileSubBanks, subs); r != kFileOk) return r;
    for (int j = 0; j < subs; ++j) {
        auto sub = std::make_unique<SubBankNode>(settings_);
        int presets = 0;
        if (const int r = readName(c, "SBNK", text); r != kFileOk) return r;
        sub->setName(text.c_str());
        if (const int r = readCount(c, "NBPR", 1, kMaxBankFilePresets, presets); r != kFileOk)
            return r;
        // Tested before the loop, so an excessive count is refused before any of its presets is
        // created.
        if (!share.addName(text.size()) || !share.addPresets(presets)) return kChunkBadCount;
        for (int k = 0; k < presets; ++k) {
            auto preset = std::make_unique<PresetNode>();
            int parameters = 0;
            if (const int r = readName(c, "PRST", text); r != kFileOk) return r;
            preset->setName(text.c_str());
            if (const int r = readCount(c, "NBPA", 0, kMaxBankFileParameters, parameters);
                r != kFileOk)
                return r;
            // Announced parameters are added up across presets: 512 presets with 4096 each reach
            // the limit of 2097152 exactly, and one more parameter is refused.
            if (!share.addName(text.size()) || !share.addLines(parameters)) return kChunkBadCount;
            for (int n = 0; n < parameters; ++n) {
                auto pair = std::make_unique<NameValuePair>();
                if (const int r = readWord(c, "PARA", text); r != kFileOk) return r;
                pair->setName(text.c_str());
                // The value is read into the same string, so the name's length has to be saved
                // first.
                const std::size_t nameSize = text.size();
                if (const int r = readWord(c, "PARV", text); r != kFileOk) return r;
                pair->setValue(text.c_str());
                if (!share.addLine(nameSize, text.size())) return kChunkBadCount;
                preset->addParameter(std::move(pair));
            }
            sub->appendPreset(std::move(preset));
        }
        appendSubBank(std::move(sub));
    }
    // Nothing may follow the last chunk.
    char extra;
    // Only a clean end of file passes; one more byte, or a read that fails in another way, refuses
    // the bank although its tree is complete.
    if (file->read(&extra, 1, 1) != kEndOfFile) return kFileNotOpened;
    return kFileOk;
}
