// Bank files over a real store in a temporary install: the exact bytes of an exported bank, the
// import of a bank as a new one (unique names, sorted, stored as the store stores names), a
// table of damaged files that are all refused with the message and leave the store as it was,
// failed exports that leave the old file, and a process killed in the middle of an export.
#include "install_fixture.h"
#include "presets/bank_file.h"
#include "presets/bank_transfer.h"
#include "presets/chunk_io.h"
#include "presets/file_io.h"
#include "presets/preset_manager.h"
#include "tests/support/files/special_files.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace presets_test {
namespace {

using namespace std::string_literals;

// One chunk as the format lays it out: tag, big-endian length, data.
std::string chunk(const std::string& tag, const std::string& data) {
    return tag + static_cast<char>(data.size() >> 8) + static_cast<char>(data.size() & 0xFF) + data;
}

struct Chunk {
    std::string tag;
    std::string data;
};
using Chunks = std::vector<Chunk>;

std::string join(const Chunks& chunks) {
    std::string out;
    for (const auto& c : chunks)
        out += chunk(c.tag, c.data);
    return out;
}

// Every file, with its content, below a folder.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) continue;
        if (e.is_directory()) {
            out[rel + "/"] = "";
        } else if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    }
    return out;
}

class BankFileTest : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        // The message dialog runs inside the file-dialog library: its own copy of the dialog
        // code answers from the script (none: cancelled) and records every dialog in the log.
        std::ofstream(base / "answers");
        ::setenv("VELMORA_DIALOG_SCRIPT", (base / "answers").c_str(), 1);
        ::setenv("VELMORA_DIALOG_LOG", (base / "dialogs.log").c_str(), 1);
        fs::create_directories(base / "files");
    }
    void TearDown() override {
        ::unsetenv("VELMORA_DIALOG_SCRIPT");
        ::unsetenv("VELMORA_DIALOG_LOG");
        InstallFixture::TearDown();
    }

    // The messages shown so far, each "caption|text"; the log starts anew.
    std::vector<std::string> takeMessages() {
        std::vector<std::string> out;
        std::ifstream in(base / "dialogs.log");
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                 start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            if (fields.size() >= 3 && fields[0] == "message")
                out.push_back(fields[1] + "|" + fields[2]);
        }
        fs::remove(base / "dialogs.log");
        return out;
    }

    // The known bank as bank 1 of the store: two sub-banks, a preset with header lines, an
    // attribute and a cable, one without parameters, one with 120 parameters.
    void writeKnownStore() {
        writeStore({{"Keys", {{"Soft", {"Piano"}}}},
                    {"Warm  Pads", {{"Bright", {"Lead"}}, {"Soft", {"Glass Pad", "Air"}}}}});
        std::string many;
        for (int n = 0; n < 120; ++n)
            many += "P" + std::to_string(n) + " " + std::to_string(n) + ".5\n";
        writeFile("save/P1/B0/I0/Parametres", many);
        writeFile("save/P1/B1/I0/Parametres", "Nom du fichier      : Glass Pad\n"
                                              "Nom de la banque    : Soft\n"
                                              "Nom de l'instrument : Glass Pad\n"
                                              "@ATTR author=me\n"
                                              "VOLUME 5.000000e-01\n"
                                              "# a comment line\n"
                                              "INPUT_FILTRE1 OUT_OSC1_SAW\n");
    }
    Chunks knownChunks() const {
        Chunks c = {{"TARN", "0000"}, {"BANK", "Warm Pads"}, {"NBSB", "02"}, {"SBNK", "Bright"},
                    {"NBPR", "01"},   {"PRST", "Lead"},      {"NBPA", "120"}};
        for (int n = 0; n < 120; ++n) {
            c.push_back({"PARA", "P" + std::to_string(n)});
            c.push_back({"PARV", std::to_string(n) + ".5"});
        }
        const Chunks soft = {
            {"SBNK", "Soft"},         {"NBPR", "02"},           {"PRST", "Glass Pad"},
            {"NBPA", "03"},           {"PARA", "@ATTR"},        {"PARV", "author=me"},
            {"PARA", "VOLUME"},       {"PARV", "5.000000e-01"}, {"PARA", "INPUT_FILTRE1"},
            {"PARV", "OUT_OSC1_SAW"}, {"PRST", "Air"},          {"NBPA", "00"}};
        c.insert(c.end(), soft.begin(), soft.end());
        return c;
    }

    std::string filePath(const std::string& name) const { return (base / "files" / name).string(); }
    std::string readOutside(const std::string& name) const {
        std::ifstream in(filePath(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void writeOutside(const std::string& name, const std::string& bytes) const {
        std::ofstream(filePath(name), std::ios::binary) << bytes;
    }

    int exportTo(PresetManager& m, const std::string& name, int kind, int i, int j = -1,
                 int k = -1) {
        CWinFileIO file(&settings);
        if (file.open(filePath(name).c_str(), "wb") != kFileOk) return -100;
        return presets::exportBankFile(m, settings, &file, kind, i, j, k);
    }
    int importBytes(PresetManager& m, const std::string& bytes) {
        writeOutside("in.twb", bytes);
        CWinFileIO file(&settings);
        if (file.open(filePath("in.twb").c_str(), "rb") != kFileOk) return -100;
        return presets::importBankFile(m, settings, &file);
    }

    // The tree as text: bank(sub-bank(preset ...) ...) ...
    static std::string tree(PresetManager& m) {
        std::string out;
        for (int i = 0; i < m.bankCount(); ++i) {
            out += m.getBankName(i) + (m.isUserBank(i) ? "" : "!") + "(";
            for (int j = 0; j < m.getSubBankCount(i); ++j) {
                out += m.getSubBankName(i, j) + "(";
                for (int k = 0; k < m.getPresetCount(i, j); ++k)
                    out += (k ? "," : "") + m.getPresetName(i, j, k);
                out += ")";
            }
            out += ")";
        }
        return out;
    }
};

TEST_F(BankFileTest, AnExportedBankIsByteExact) {
    writeKnownStore();
    PresetManager m(&settings);
    ASSERT_EQ(exportTo(m, "bank.twb", presets::kBankFileBank, 1), kFileOk);
    const std::string bytes = readOutside("bank.twb");
    EXPECT_EQ(bytes.substr(0, 10), "TARN\x00\x04"s
                                   "0000");
    EXPECT_EQ(bytes.substr(10, 15), "BANK\x00\x09"s
                                    "Warm Pads");
    EXPECT_EQ(bytes, join(knownChunks()));

    // One sub-bank; one preset of it.
    ASSERT_EQ(exportTo(m, "sub.twb", presets::kBankFileSubBank, 1, 1), kFileOk);
    Chunks sub = knownChunks();
    sub.erase(sub.begin() + 3, sub.begin() + 7 + 240);
    sub[2].data = "01";
    EXPECT_EQ(readOutside("sub.twb"), join(sub));
    ASSERT_EQ(exportTo(m, "preset.twb", presets::kBankFilePreset, 1, 1, 1), kFileOk);
    EXPECT_EQ(readOutside("preset.twb"), join({{"TARN", "0000"},
                                               {"BANK", "Warm Pads"},
                                               {"NBSB", "01"},
                                               {"SBNK", "Soft"},
                                               {"NBPR", "01"},
                                               {"PRST", "Air"},
                                               {"NBPA", "00"}}));
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(BankFileTest, ImportAddsAUserBankUnderAUniqueNameAsTheStoreKeepsIt) {
    writeKnownStore();
    writeFile("save/P0/NomPreset", "Keys FACTORY");
    PresetManager m(&settings);
    ASSERT_EQ(exportTo(m, "bank.twb", presets::kBankFileBank, 1), kFileOk);
    const std::string bytes = readOutside("bank.twb");
    for (int n = 0; n < 2; ++n)
        ASSERT_EQ(importBytes(m, bytes), kFileOk);
    // The exported FACTORY bank comes back as a USER bank of that name.
    ASSERT_EQ(exportTo(m, "factory.twb", presets::kBankFileBank, 0), kFileOk);
    ASSERT_EQ(importBytes(m, readOutside("factory.twb")), kFileOk);
    // Sub-banks and presets are sorted as the tree sorts them; blanks are kept as the store
    // reads them back, and a closing type word stays part of the name.
    ASSERT_EQ(importBytes(m, join({{"XTRN", "12"},
                                   {"BANK", " Odd  Names FACTORY"},
                                   {"NBSB", "2"},
                                   {"SBNK", "Zed"},
                                   {"NBPR", "002"},
                                   {"PRST", "b  b"},
                                   {"NBPA", "00"},
                                   {"PRST", "a"},
                                   {"NBPA", "01"},
                                   {"PARA", "VOLUME"},
                                   {"PARV", "1"},
                                   {"SBNK", "Alpha "},
                                   {"NBPR", "01"},
                                   {"PRST", "x"},
                                   {"NBPA", "00"}})),
              kFileOk);
    const std::string expected = "Keys!(Soft(Piano))"
                                 "Keys0(Soft(Piano))"
                                 "Odd Names FACTORY(Alpha(x)Zed(a,b b))"
                                 "Warm Pads(Bright(Lead)Soft(Glass Pad,Air))"
                                 "Warm Pads0(Bright(Lead)Soft(Air,Glass Pad))"
                                 "Warm Pads1(Bright(Lead)Soft(Air,Glass Pad))";
    EXPECT_EQ(tree(m), expected);
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(readFile("save/P4/B1/I0/Parametres"), "");
    EXPECT_EQ(readFile("save/P4/B1/I1/Parametres"),
              "@ATTR author=me\nVOLUME 5.000000e-01\nINPUT_FILTRE1 OUT_OSC1_SAW\n");
    EXPECT_EQ(readFile("save/P2/B1/I0/Parametres"), "VOLUME 1\n");
    // Nothing is left beside the store, and the store reads back as the same tree.
    for (const auto& e : fs::directory_iterator(install))
        EXPECT_NE(e.path().filename().string().rfind("bank-import", 0), 0u) << e.path();
    fs::remove(install / "twbt.dat");
    PresetManager reloaded(&settings);
    EXPECT_EQ(tree(reloaded), expected);
}

TEST_F(BankFileTest, ABankNamedAsTheAllBankTakesANumberAsAnyTakenName) {
    writeKnownStore();
    PresetManager m(&settings);
    const std::string all = join({{"TARN", "0000"},
                                  {"BANK", "All"},
                                  {"NBSB", "01"},
                                  {"SBNK", "S"},
                                  {"NBPR", "01"},
                                  {"PRST", "p"},
                                  {"NBPA", "00"}});
    for (int n = 0; n < 2; ++n)
        ASSERT_EQ(importBytes(m, all), kFileOk);
    std::vector<std::string> names;
    for (int i = 0; i <= m.bankCount(); ++i)
        names.push_back(m.getBankName(i));
    // Only the pseudo-bank, last, is named "All" in the bank menu.
    EXPECT_EQ(std::count(names.begin(), names.end(), "All"), 1) << tree(m);
    EXPECT_EQ(names.back(), "All");
    EXPECT_GE(m.findBank("All0"), 0);
    EXPECT_GE(m.findBank("All1"), 0);
}

TEST_F(BankFileTest, DamagedFilesAreRefusedWithTheMessageAndLeaveTheStoreAsItWas) {
    writeKnownStore();
    const Chunks good = {{"TARN", "0000"}, {"BANK", "Pads"},   {"NBSB", "01"},
                         {"SBNK", "Warm"}, {"NBPR", "01"},     {"PRST", "Lead"},
                         {"NBPA", "01"},   {"PARA", "VOLUME"}, {"PARV", "5.000000e-01"}};
    using Edit = std::function<void(Chunks&)>;
    auto set = [](std::size_t n, std::string data) {
        return Edit([n, data](Chunks& c) { c[n].data = data; });
    };
    std::vector<std::pair<std::string, std::string>> cases;
    auto add = [&](const std::string& what, const Edit& edit) {
        Chunks c = good;
        edit(c);
        cases.emplace_back(what, join(c));
    };
    // Cut at every chunk boundary, and inside the tag, the length and the data of each chunk.
    const std::string whole = join(good);
    for (std::size_t cut = 0, n = 0; n < good.size(); cut += 6 + good[n].data.size(), ++n) {
        for (const std::size_t inside : {0, 2, 5, 7})
            if (cut + inside < whole.size())
                cases.emplace_back("cut at " + std::to_string(cut + inside),
                                   whole.substr(0, cut + inside));
    }
    for (std::size_t n = 1; n < good.size(); ++n) {
        add("wrong tag " + std::to_string(n), [n](Chunks& c) { c[n].tag = "XXXX"; });
        add("neighbour's tag " + std::to_string(n),
            [n](Chunks& c) { c[n].tag = c[n == 1 ? 2 : n - 1].tag; });
        add("empty " + std::to_string(n), set(n, ""));
    }
    cases.emplace_back("length above 512",
                       whole.substr(0, 20) + "NBSB\x02\x01"s + std::string(513, '1'));
    cases.emplace_back("length beyond the end", whole.substr(0, 20) + "NBSB\x00\x40"s + "01");
    add("no sub-bank", set(2, "00"));
    add("too many sub-banks", set(2, "1025"));
    add("no preset", set(4, "00"));
    add("too many presets", set(4, "99999"));
    add("too many parameters", set(6, "4097"));
    add("negative count", set(6, "-1"));
    add("count with a letter", set(2, "1a"));
    add("count with a blank", set(2, " 1"));
    add("more sub-banks than given", set(2, "02"));
    add("more parameters than given", set(6, "02"));
    add("name with a control byte", set(1, "Pa\x01ds"));
    add("name with a tab", set(3, "Warm\tPad"));
    add("name with a line end", set(5, "Le\nad"));
    add("name with a NUL", set(5, "Le\0ad"s));
    add("name of 256 bytes", set(1, std::string(256, 'n')));
    add("name of blanks", set(3, "   "));
    add("parameter name with a blank", set(7, "VOL UME"));
    add("value with a line end", set(8, "0.5\n"));
    add("value with a carriage return", set(8, "0.5\r"));
    add("value with a NUL", set(8, "0.5\0"s));
    add("value of 256 bytes", set(8, std::string(256, '1')));
    cases.emplace_back("bytes after the last chunk", whole + "X");
    cases.emplace_back("a chunk after the last one", whole + chunk("PARA", "X"));

    PresetManager m(&settings);
    const std::string treeBefore = tree(m);
    const auto before = snapshot(install);
    for (const auto& [what, bytes] : cases) {
        EXPECT_NE(importBytes(m, bytes), kFileOk) << what;
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{"Import failed|Your file seems to be corrupted !"})
            << what;
        EXPECT_EQ(tree(m), treeBefore) << what;
        EXPECT_EQ(snapshot(install), before) << what;
    }
    // The same file undamaged is taken.
    EXPECT_EQ(importBytes(m, whole), kFileOk);
    EXPECT_TRUE(takeMessages().empty());
}

// Banks that the count of each level allows but that no person keeps are refused with the
// import's message as soon as their counts (or their bytes) tell, and the store stays as it
// was; a bank at the preset limit is taken.
TEST_F(BankFileTest, ABankBeyondWhatAPersonKeepsIsRefused) {
    // Sub-banks of the given preset counts; each preset with parameters of words of that size.
    auto bank = [](const std::vector<int>& presets, int parameters, std::size_t word) {
        std::string out =
            join({{"TARN", "0000"}, {"BANK", "Huge"}, {"NBSB", std::to_string(presets.size())}});
        const std::string para = chunk("PARA", std::string(word, 'p'));
        const std::string parv = chunk("PARV", std::string(word, 'v'));
        for (std::size_t j = 0; j < presets.size(); ++j) {
            out +=
                chunk("SBNK", "S" + std::to_string(j)) + chunk("NBPR", std::to_string(presets[j]));
            for (int k = 0; k < presets[j]; ++k) {
                out += chunk("PRST", "P" + std::to_string(k)) +
                       chunk("NBPA", std::to_string(parameters));
                for (int n = 0; n < parameters; ++n)
                    out += para + parv;
            }
        }
        return out;
    };
    const struct {
        const char* what;
        std::string bytes;
    } beyond[] = {
        {"256 sub-banks of 64 presets", bank(std::vector<int>(256, 64), 0, 1)},
        {"4097 presets", bank({1024, 1024, 1024, 1024, 1}, 0, 1)},
        // 2^21 + 4096 parameter lines of 4 bytes each.
        {"too many parameter lines", bank({513}, 4096, 1)},
        // 32 presets of 4096 lines of 512 bytes: 64 MiB, and their names on top.
        {"too many bytes", bank({32}, 4096, 255)},
    };
    writeKnownStore();
    PresetManager m(&settings);
    const std::string treeBefore = tree(m);
    const auto before = snapshot(install);
    for (const auto& b : beyond) {
        EXPECT_NE(importBytes(m, b.bytes), kFileOk) << b.what;
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{"Import failed|Your file seems to be corrupted !"})
            << b.what;
        EXPECT_EQ(tree(m), treeBefore) << b.what;
        EXPECT_EQ(snapshot(install), before) << b.what;
    }
    ASSERT_EQ(importBytes(m, bank({1024, 1024, 1024, 1024}, 1, 1)), kFileOk);
    EXPECT_TRUE(takeMessages().empty());
    const int i = m.findBank("Huge");
    ASSERT_GE(i, 0);
    ASSERT_EQ(m.getSubBankCount(i), 4);
    EXPECT_EQ(m.getPresetCount(i, 3), 1024);
    EXPECT_EQ(readFile("save/P" + std::to_string(i) + "/B3/I1023/Parametres"), "p v\n");
}

TEST_F(BankFileTest, AnImportThatCannotBeStoredLeavesTheStoreAsItWas) {
    writeKnownStore();
    PresetManager m(&settings);
    // A folder in the way of the next bank's folder (not counted: it has no name file).
    fs::create_directories(install / "save" / "P2" / "stray");
    auto before = snapshot(install);
    const std::string bytes = join({{"TARN", "0000"},
                                    {"BANK", "Pads"},
                                    {"NBSB", "01"},
                                    {"SBNK", "Warm"},
                                    {"NBPR", "01"},
                                    {"PRST", "Lead"},
                                    {"NBPA", "00"}});
    EXPECT_NE(importBytes(m, bytes), kFileOk);
    EXPECT_EQ(takeMessages(),
              std::vector<std::string>{"Import failed|The bank could not be stored !"});
    // The store's generation may move on (other processes then read the store anew); the
    // store itself is as it was.
    auto after = snapshot(install);
    before.erase("twbt.dat.generation");
    after.erase("twbt.dat.generation");
    EXPECT_EQ(after, before);
    EXPECT_EQ(m.bankCount(), 2);
    fs::remove_all(install / "save" / "P2");
    EXPECT_EQ(importBytes(m, bytes), kFileOk);
    EXPECT_EQ(m.bankCount(), 3);
}

TEST_F(BankFileTest, AFailedExportLeavesTheOldFileAndSaysSo) {
    writeKnownStore();
    writeFile("save/P0/B1/NomBanque", "Empty"); // a sub-bank without presets
    PresetManager m(&settings);
    writeOutside("old.twb", "old bank");
    const struct {
        const char* what;
        int kind, i, j, k;
    } failures[] = {{"missing bank", presets::kBankFileBank, 7, -1, -1},
                    {"missing sub-bank", presets::kBankFileSubBank, 1, 5, -1},
                    {"missing preset", presets::kBankFilePreset, 1, 0, 3},
                    {"no sub-bank given", presets::kBankFileSubBank, 1, -1, -1},
                    {"empty sub-bank", presets::kBankFileBank, 0, -1, -1}};
    for (const auto& f : failures) {
        EXPECT_NE(exportTo(m, "old.twb", f.kind, f.i, f.j, f.k), kFileOk) << f.what;
        EXPECT_EQ(readOutside("old.twb"), "old bank") << f.what;
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{"Export failed|The bank file could not be written !"})
            << f.what;
    }
    EXPECT_EQ(fs::directory_iterator(base / "files")->path().filename(), "old.twb");
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "files"), fs::directory_iterator()), 1);
    // A file that is not open is refused the same way.
    CWinFileIO closed(&settings);
    EXPECT_NE(presets::exportBankFile(m, settings, &closed, 0, 1, -1, -1), kFileOk);
    EXPECT_EQ(takeMessages().size(), 1u);
}

TEST_F(BankFileTest, AnExportOntoWhatIsNoRegularFileIsRefusedAndThroughALinkReachesTheFile) {
    writeKnownStore();
    PresetManager m(&settings);
    for (const auto& special : test_files::makeSpecialFiles(base / "files", ".twb")) {
        if (test_files::isSystemDevice(special)) continue;
        SCOPED_TRACE(special.kind);
        const std::string before = test_files::stateOf(special.path);
        // As the editor does: the file the dialog chose, not opened, goes to the export.
        CWinFileIO file(&settings);
        EXPECT_EQ(file.open(special.path.c_str(), "wb"), kFileNotOpened);
        EXPECT_NE(presets::exportBankFile(m, settings, &file, presets::kBankFileBank, 1, -1, -1),
                  kFileOk);
        EXPECT_EQ(takeMessages(),
                  std::vector<std::string>{"Export failed|The bank file could not be written !"});
        EXPECT_EQ(test_files::stateOf(special.path), before);
    }
    writeOutside("old.twb", "old bank");
    fs::create_symlink(filePath("old.twb"), filePath("link.twb"));
    ASSERT_EQ(exportTo(m, "link.twb", presets::kBankFileBank, 1), kFileOk);
    EXPECT_TRUE(fs::is_symlink(filePath("link.twb")));
    EXPECT_EQ(readOutside("old.twb"), join(knownChunks()));
}

// A file object that writes through a real one and, after a given number of writes, tells the
// parent process and waits to be killed.
class StallingFile final : public CCPFileIO {
public:
    StallingFile(CCPFileIO& inner, int stallAfter, int signalFd)
        : CCPFileIO(nullptr), inner_(inner), left_(stallAfter), fd_(signalFd) {}
    int write(const void* buffer, std::size_t size, std::size_t count) override {
        const int r = inner_.write(buffer, size, count);
        if (--left_ == 0) {
            inner_.flush();
            const char ready = 1;
            (void)!::write(fd_, &ready, 1);
            for (;;)
                ::pause();
        }
        return r;
    }
    int close() override { return inner_.close(); }
    int discard() override { return inner_.discard(); }
    int state() override { return inner_.state(); }
    void flush() override { inner_.flush(); }
    int read(void*, std::size_t, std::size_t) override { return -21; }
    int openWithDialog(void*, const char*, const char*, char*) override { return -21; }
    int saveWithDialog(void*, const char*, const char*) override { return -21; }
    int openInInstallDir(const char*, const char*) override { return -21; }
    int open(const char*, const char*) override { return -21; }
    int isEof() override { return 1; }
    int removeFile(const char*) override { return -21; }
    int makeDir(const char*, const char*) override { return -21; }
    int removeDir(const char*) override { return -21; }
    int renameEntry(const char*, const char*, const char*) override { return -21; }
    int readLine(int, char*) override { return -21; }
    int readInt(int*) override { return -21; }
    int readFloat(float*) override { return -21; }
    int readWord(char*) override { return -21; }
    int tell(int*) override { return -21; }
    int seek(int) override { return -21; }
    int countFiles(const char*) override { return -21; }
    int countDirs(const char*) override { return -21; }
    int listFiles(const char*, int, NameBuffer*) override { return -21; }
    int listDirs(const char*, int, NameBuffer*) override { return -21; }
    int listAll(const char*, int, NameBuffer*) override { return -21; }

private:
    CCPFileIO& inner_;
    int left_;
    int fd_;
};

TEST_F(BankFileTest, AnExportKilledHalfWayLeavesTheOldFile) {
    writeKnownStore();
    const std::string old = join({{"TARN", "0000"}, {"BANK", "Old"}});
    // The known bank takes 3 writes a chunk: stall after the first, in the middle, after the
    // last one (before the close).
    const int writes = static_cast<int>(knownChunks().size()) * 3;
    for (const int stallAfter : {1, writes / 2, writes}) {
        writeOutside("target.twb", old);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            PresetManager m(&settings);
            CWinFileIO file(&settings);
            if (file.open(filePath("target.twb").c_str(), "wb") != kFileOk) ::_exit(3);
            StallingFile stalling(file, stallAfter, pipeFds[1]);
            presets::exportBankFile(m, settings, &stalling, presets::kBankFileBank, 1, -1, -1);
            ::_exit(4); // never reached: the parent kills the process first
        }
        ::close(pipeFds[1]);
        char ready = 0;
        ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1) << "the child ended early";
        ::close(pipeFds[0]);
        // Half a bank file lies beside the target.
        std::size_t partial = 0;
        for (const auto& e : fs::directory_iterator(base / "files"))
            if (e.path().filename() != "target.twb") partial = fs::file_size(e.path());
        EXPECT_GT(partial, 0u) << stallAfter;
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(readOutside("target.twb"), old) << stallAfter;
        for (const auto& e : fs::directory_iterator(base / "files"))
            if (e.path().filename() != "target.twb") fs::remove(e.path());
    }
    // Done to the end, the export replaces it.
    PresetManager m(&settings);
    ASSERT_EQ(exportTo(m, "target.twb", presets::kBankFileBank, 1), kFileOk);
    EXPECT_EQ(readOutside("target.twb"), join(knownChunks()));
}

} // namespace
} // namespace presets_test
