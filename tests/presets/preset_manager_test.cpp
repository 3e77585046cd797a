#include "install_fixture.h"
#include "presets/file_io.h"
#include "presets/preset_manager.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace presets_test {
namespace {

using namespace std::string_literals;

// bank "Pads" / sub-bank "Warm" / preset "Lead"
const std::string kSmallCache = "TARN\0\x04"s
                                "0000"
                                "NBBK\0\x02"s
                                "01"
                                "BANK\0\x04"s
                                "Pads"
                                "TYPE\0\x04"s
                                "USER"
                                "NBSB\0\x02"s
                                "01"
                                "SBNK\0\x04"s
                                "Warm"
                                "NBPR\0\x02"s
                                "01"
                                "PRST\0\x04"s
                                "Lead";

class PresetManagerTest : public InstallFixture {
protected:
    // Flattens the whole tree into one string, so a single comparison covers names, order and
    // nesting. A "*" marks a bank for which isUserBank is false, which includes All. One bank
    // "Pads" with sub-bank "Warm" and preset "Lead" gives "Pads(Warm[Lead])All*(Warm[Lead])".
    std::string names(PresetManager& m) {
        std::string out;
        // The bound is inclusive because index bankCount() is All; with "<" the merged view would
        // go untested.
        for (int i = 0; i <= m.bankCount(); ++i) {
            out += m.getBankName(i) + (m.isUserBank(i) ? "" : "*") + "(";
            for (int j = 0; j < m.getSubBankCount(i); ++j) {
                out += m.getSubBankName(i, j) + "[";
                // The comma goes before every preset but the first, so an empty sub-bank prints as
                // "[]".
                for (int k = 0; k < m.getPresetCount(i, j); ++k)
                    out += (k ? "," : "") + m.getPresetName(i, j, k);
                out += "]";
            }
            out += ")";
        }
        return out;
    }
};

// Each chunk of the cache is a four-byte tag, a two-byte length with the high byte first, and that
// many bytes of payload. Counts are two ASCII digits and stand before the entries they count.
TEST_F(PresetManagerTest, CacheFileOfASmallLibraryIsByteExact) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    {
        PresetManager m(&settings);
        EXPECT_EQ(names(m), "Pads(Warm[Lead])All*(Warm[Lead])");
        EXPECT_EQ(readFile("twbt.dat"), kSmallCache);
        // Five chunks carry four payload bytes (10 each) and three carry two (8 each): 5 * 10 + 3
        // * 8 = 74. This also shows that the s suffix kept the embedded zero bytes of the literal.
        EXPECT_EQ(kSmallCache.size(), 74u);
    }
    // The manager is gone by now, so this covers the state of the file after its destructor as
    // well.
    EXPECT_EQ(readFile("twbt.dat"), kSmallCache);
}

// With no banks the cache still holds its header and a bank count of "00", and All exists at index
// 0 with nothing in it.
TEST_F(PresetManagerTest, EmptyLibrary) {
    PresetManager m(&settings);
    EXPECT_EQ(readFile("twbt.dat"), "TARN\0\x04"s
                                    "0000"
                                    "NBBK\0\x02"s
                                    "00");
    EXPECT_EQ(m.bankCount(), 0);
    EXPECT_EQ(m.bankCountWithAll(), 1);
    EXPECT_EQ(m.getBankName(0), "All");
    EXPECT_EQ(m.getSubBankCount(0), 0);
    // All answers 0 for a sub-bank it does not have, where a real bank answers -1.
    EXPECT_EQ(m.getPresetCount(0, 0), 0);
    EXPECT_EQ(m.bank(0), m.bank(m.bankCount()));
    EXPECT_NE(m.bank(0), nullptr);
}

// All merges sub-banks by name in the order they are first met: "Warm" and "Cold" come from Keys,
// the presets of Pads are appended to them, and "Bass" follows last, although it is empty.
TEST_F(PresetManagerTest, QueriesAndTheAllPseudoBank) {
    writeStore({{"Keys FACTORY", {{"Warm", {"K1", "K2"}}, {"Cold", {"K3"}}}},
                {"Pads", {{"Cold", {"P1"}}, {"Warm", {"P2"}}, {"Bass", {}}}}});
    PresetManager m(&settings);
    // The sub-banks of Pads stay in store order (Cold, Warm, Bass): reading a store does not sort
    // them.
    EXPECT_EQ(names(m), "Keys*(Warm[K1,K2]Cold[K3])Pads(Cold[P1]Warm[P2]Bass[])"
                        "All*(Warm[K1,K2,P2]Cold[K3,P1]Bass[])");
    const int all = m.bankCount();
    EXPECT_EQ(all, 2);
    // All's "Warm" holds K1, K2, P2, so index 2 is P2, which really lives in bank 1, sub-bank 1,
    // at position 0. The pointers must be equal, and origin must lead back to that real place,
    // since an index within All says nothing about the folder.
    const PresetNode* p2 = m.bank(all)->subBank(0)->preset(2);
    EXPECT_EQ(p2, m.bank(1)->subBank(1)->preset(0)) << "All holds the banks' own presets";
    EXPECT_EQ(p2->origin.bank, 1);
    EXPECT_EQ(p2->origin.subBank, 1);
    EXPECT_EQ(p2->origin.preset, 0);
    EXPECT_EQ(m.bank(all + 1), nullptr);
    EXPECT_EQ(m.bank(-1), nullptr);
    // A name query with an index out of range returns the text "Error" instead of failing. The
    // cases touch each level, and All as well, where index 2 is still valid because it has three
    // sub-banks.
    struct NameCase {
        std::string got;
        const char* want;
    } cases[] = {
        {m.getBankName(-1), "Error"},        {m.getBankName(all + 1), "Error"},
        {m.getSubBankName(0, 2), "Error"},   {m.getSubBankName(all, 2), "Bass"},
        {m.getPresetName(0, 0, 2), "Error"}, {m.getPresetName(9, 0, 0), "Error"},
        {m.getPresetName(all, 1, 1), "P1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    // The result for a bad index depends on the level: All gives 0, a real bank with a missing
    // sub-bank gives -1, and so does a missing bank, while getSubBankCount gives 0 for a missing
    // bank.
    EXPECT_EQ(m.getPresetCount(all, 7), 0);
    EXPECT_EQ(m.getPresetCount(0, 7), -1);
    EXPECT_EQ(m.getPresetCount(7, 0), -1);
    EXPECT_EQ(m.getSubBankCount(7), 0);
    EXPECT_FALSE(m.isUserBank(0));
    EXPECT_TRUE(m.isUserBank(1));
    EXPECT_FALSE(m.isUserBank(all));
    EXPECT_FALSE(m.isUserBank(-1));
    // The search is case-sensitive and covers real banks only, so "All" is not found even though
    // getBankName returns it.
    EXPECT_EQ(m.findBank("Pads"), 1);
    EXPECT_EQ(m.findBank("All"), -1);
    EXPECT_EQ(m.findBank("pads"), -1);
}

// The rules for a bank's name file: a zero byte ends the text, runs of white space become one
// space, and a last word FACTORY or USER after a name gives the type and is dropped. Any other
// last word belongs to the name, as does FACTORY standing alone. Text without a name gives
// "Default_Bank", and a bank without a type word is a user bank.
TEST_F(PresetManagerTest, NameFilesAsOutsideInput) {
    struct Case {
        std::string bytes;
        const char* name;
        bool user;
    } cases[] = {
        {"Strings FACTORY", "Strings", false},
        {"Choir FACTORY\0"s, "Choir", false},
        {"Organ", "Organ", true},
        {"Brass Other", "Brass Other", true},
        {"Warm  Pads\tUSER\n", "Warm Pads", true},
        {"FACTORY", "FACTORY", true},
        {"My Pads FACTORY", "My Pads", false},
        {"", "Default_Bank", true},
        {"  \n", "Default_Bank", true},
        {"\0junk"s, "Default_Bank", true},
        {"Pa\0ds"s, "Pa", true},
        {std::string(600, 'x') + " FACTORY", nullptr, false},
    };
    // One bank for each case, with the same minimal content, so that only the name file differs.
    std::vector<BankLayout> store;
    for (const auto& c : cases)
        store.push_back({c.bytes, {{"S", {"I"}}}});
    writeStore(store);
    PresetManager m(&settings);
    // No odd name file makes its bank disappear: empty, blank and overlong ones all count.
    ASSERT_EQ(m.bankCount(), static_cast<int>(std::size(cases)));
    // The overlong case has 600 letters and is cut to 255, yet its FACTORY word still counts.
    // Three cases share the name "Default_Bank"; all of them are user banks, so it does not matter
    // which one the search returns.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The bank order puts FACTORY banks by name; find each case by its name.
        const std::string want = cases[i].name != nullptr ? cases[i].name : std::string(255, 'x');
        const int at = m.findBank(want.c_str());
        ASSERT_GE(at, 0) << i;
        EXPECT_EQ(m.isUserBank(at), cases[i].user) << i;
    }
}

// A taken name gets the first free number as a suffix, and an empty request becomes "Default" with
// a number from the start. The chosen name is written back into the caller's buffer, which is why
// the arguments are writable arrays of 256 bytes and not literals.
TEST_F(PresetManagerTest, CreationWritesTheStoreAndMakesNamesUnique) {
    PresetManager m(&settings);
    char bank[256] = "Pads";
    char sub[256] = "Warm";
    char preset[256] = "Lead";
    ASSERT_EQ(m.createBank(bank, sub, preset), kFileOk);
    EXPECT_EQ(readFile("save/P0/NomPreset"), "Pads");
    EXPECT_EQ(readFile("save/P0/B0/NomBanque"), "Warm");
    EXPECT_EQ(readFile("save/P0/B0/I0/NomInstrument"), "Lead");
    // A new preset gets a patch file at once, with nothing in it.
    EXPECT_EQ(readFile("save/P0/B0/I0/Parametres"), "");

    // The requests build on each other: "Lead" exists already, so the first request gives "Lead0"
    // and the second "Lead1", while "X" is free and stays as it is.
    const char* requests[] = {"Lead", "Lead", "", "", "X"};
    const char* chosen[] = {"Lead0", "Lead1", "Default0", "Default1", "X"};
    for (std::size_t n = 0; n < std::size(requests); ++n) {
        char name[256];
        std::strcpy(name, requests[n]);
        ASSERT_EQ(m.addPreset(name, 0, 0), kFileOk);
        EXPECT_STREQ(name, chosen[n]);
    }
    EXPECT_EQ(names(m), "Pads(Warm[Default0,Default1,Lead,Lead0,Lead1,X])"
                        "All*(Warm[Default0,Default1,Lead,Lead0,Lead1,X])");
    // Sorting put the Default presets ahead of "Lead", so folders created earlier had to move;
    // folder I<k> must hold the name the tree gives at k.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(readFile("save/P0/B0/I" + std::to_string(k) + "/NomInstrument"),
                  m.getPresetName(0, 0, k));

    // "Default0" sorts before "Pads", so the new bank takes P0 and the whole old bank moves to P1
    // with its six presets.
    char b2[256] = "";
    char s2[256] = "";
    char p2[256] = "";
    ASSERT_EQ(m.createBank(b2, s2, p2), kFileOk);
    EXPECT_STREQ(b2, "Default0");
    EXPECT_STREQ(s2, "Default0");
    EXPECT_STREQ(p2, "Default0");
    EXPECT_EQ(m.getBankName(0), "Default0");
    EXPECT_EQ(readFile("save/P0/NomPreset"), "Default0");
    EXPECT_EQ(readFile("save/P1/NomPreset"), "Pads");
    EXPECT_EQ(readFile("save/P1/B0/I5/NomInstrument"), "X");

    // Refused targets: a sub-bank that does not exist, index 2, which is All now that there are
    // two banks, and a negative bank.
    EXPECT_EQ(m.addPreset(preset, 0, 5), -1);
    EXPECT_EQ(m.addPreset(preset, 2, 0), -1) << "the All index is no target";
    EXPECT_EQ(m.addSubBank(sub, preset, -1), -1);
}

// Names compare as unsigned bytes: "B" (0x42), "a" (0x61), "b", "z" (0x7A), then the name starting
// with 0xE9. Compared as signed char, 0xE9 would be -23 and come first.
TEST_F(PresetManagerTest, SubBanksSortByUnsignedBytesAndFoldersFollow) {
    writeStore({{"Bank", {{"z", {"p"}}}}});
    PresetManager m(&settings);
    for (const char* n : {"b", "B", "\xE9t\xE9", "a"}) {
        char sub[256];
        char preset[256] = "p";
        std::strcpy(sub, n);
        ASSERT_EQ(m.addSubBank(sub, preset, 0), kFileOk);
    }
    const char* order[] = {"B", "a", "b", "z", "\xE9t\xE9"};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(m.getSubBankName(0, j), order[j]);
        // The index stored in the node must follow the sort, just as the folder number does.
        EXPECT_EQ(m.bank(0)->subBank(j)->index, j);
        EXPECT_EQ(readFile("save/P0/B" + std::to_string(j) + "/NomBanque"), order[j]);
    }
    // Five sub-banks fill B0 to B4; a folder B5 would be a leftover of the renumbering.
    EXPECT_FALSE(exists("save/P0/B5"));
}

// These writers end the file with a zero byte, unlike the files that creation writes. For a
// factory bank the type word is put back, so rewriting the name does not turn it into a user bank.
TEST_F(PresetManagerTest, NameFileWritersAndPatchFiles) {
    writeStore({{"Strings FACTORY", {{"Warm", {"Lead"}}}}});
    PresetManager m(&settings);
    char name[256] = "Strings";
    EXPECT_EQ(m.writeBankNameFile(name, 0), kFileOk);
    // The type word goes into the file only; the caller's buffer keeps the bare name.
    EXPECT_STREQ(name, "Strings");
    EXPECT_EQ(readFile("save/P0/NomPreset"), "Strings FACTORY\0"s);
    EXPECT_EQ(m.writeSubBankNameFile("Warm", 0, 0), kFileOk);
    EXPECT_EQ(readFile("save/P0/B0/NomBanque"), "Warm\0"s);
    EXPECT_EQ(m.writePresetNameFile("Lead", 0, 0, 0), kFileOk);
    EXPECT_EQ(readFile("save/P0/B0/I0/NomInstrument"), "Lead\0"s);

    {
        // The patch is closed before it is opened again for reading, so the reader sees the
        // complete file.
        auto out = m.openParametersForWrite(0, 0, 0);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->write("Nom x\n", 1, 6), kFileOk);
        EXPECT_EQ(out->close(), kFileOk);
    }
    auto in = m.openParametersForRead(0, 0, 0);
    ASSERT_NE(in, nullptr);
    char word[512];
    // A word ends at white space, so "Nom x" yields "Nom".
    EXPECT_EQ(in->readWord(word), kFileOk);
    EXPECT_STREQ(word, "Nom");
    // An index out of range at any level, or a negative one, gives a null pointer and not an open
    // file.
    EXPECT_EQ(m.openParametersForRead(0, 0, 1), nullptr);
    EXPECT_EQ(m.openParametersForWrite(0, 3, 0), nullptr);
    EXPECT_EQ(m.openParametersForRead(-1, 0, 0), nullptr);
}

// Another process moved the folders behind this tree's back (the folders of "Lead" and "Pluck"
// swapped): a patch is written only where the name files give the entry's names, so the write
// through the old place is refused and "Pluck" keeps its patch; while another process holds the
// store, a read finds "Lead" by its names in its new folder.
TEST_F(PresetManagerTest, PatchesAreWrittenAndReadOnlyWhereTheirNamesAre) {
    writeStore({{"Pads", {{"Warm", {"Lead", "Pluck"}}}}});
    // Different patch contents show which folder was really opened.
    writeFile("save/P0/B0/I0/Parametres", "lead");
    writeFile("save/P0/B0/I1/Parametres", "pluck");
    PresetManager m(&settings);
    ASSERT_EQ(m.getPresetName(0, 0, 0), "Lead");
    const fs::path warm = install / "save" / "P0" / "B0";
    // The swap takes three steps through a spare name, because a rename onto a folder that is not
    // empty fails.
    fs::rename(warm / "I0", warm / "moving");
    fs::rename(warm / "I1", warm / "I0");
    fs::rename(warm / "moving", warm / "I1");

    EXPECT_EQ(m.openParametersForWrite(0, 0, 0), nullptr);
    EXPECT_EQ(readFile("save/P0/B0/I0/Parametres"), "pluck");

    // flock belongs to the open file description, so this separate descriptor shuts out the
    // manager just as another process would, although both live in one process here.
    const int holder = ::open((install / "twbt.dat.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Receives the folder the patch was read from, which is I1 although the tree still has "Lead"
    // at index 0.
    std::string folder;
    auto in = m.openParametersForRead(0, 0, 0, &folder);
    ASSERT_NE(in, nullptr);
    char word[64] = {};
    EXPECT_EQ(in->readWord(word), kFileOk);
    EXPECT_STREQ(word, "lead");
    in->close();
    EXPECT_NE(folder.find("I1"), std::string::npos) << folder;
    ::close(holder);
}

// Whatever is wrong with the cache, the result must be the same: the tree read from the store
// folders, and a cache file rewritten byte for byte as a good one.
TEST_F(PresetManagerTest, DamagedCacheFilesAreRebuiltFromTheStore) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    const std::string good = kSmallCache;
    // The first two cuts fall inside the last name (73 of 74 bytes) and inside the chunk of the
    // sub-bank count, which covers bytes 38 to 45. The first chunk is 10 bytes long, so substr(10)
    // is everything after the version.
    const std::string damaged[] = {
        good.substr(0, 73),                            // truncated in a name
        good.substr(0, 40),                            // truncated in a count
        "TARX" + good.substr(4),                       // header tag
        good.substr(0, 16) + "BANX" + good.substr(20), // bank tag
        good.substr(0, 30) +
            "TYPE\0\x04"s
            "JUNK" +
            good.substr(40),                         // bank type
        good.substr(0, 14) + "0x" + good.substr(16), // bank count
        good.substr(0, 14) + "09" + good.substr(16), // a count beyond the file
        good + "PRST\0\x01"s
               "x", // trailing chunk
        "TARN\0\x02"s
        "00" +
            good.substr(10), // short version
        "",
    };
    for (const auto& bytes : damaged) {
        writeFile("twbt.dat", bytes);
        writeFile("session.dat", ""); // keeps the cache file for the next start
        PresetManager m(&settings);
        // The marker is used up by the start, so each round has to write it anew.
        EXPECT_FALSE(exists("session.dat"));
        EXPECT_EQ(names(m), "Pads(Warm[Lead])All*(Warm[Lead])") << testing::PrintToString(bytes);
        EXPECT_EQ(readFile("twbt.dat"), good);
    }
}

TEST_F(PresetManagerTest, AKeptCacheIsReadWithZeroCountsAndItsVersion) {
    // The store deliberately holds other names than the cache: if "Store" turned up below, the
    // folders would have been read instead of the cache.
    writeStore({{"Store", {{"S", {"P"}}}}});
    // A valid cache with a count of zero at two levels, a factory bank without sub-banks and a
    // sub-bank without presets. The reader has to go on to the next chunk in both cases.
    writeFile("twbt.dat", "TARN\0\x04"s
                          "2.17"
                          "NBBK\0\x02"s
                          "02"
                          "BANK\0\x05"s
                          "Empty"
                          "TYPE\0\x07"s
                          "FACTORY"
                          "NBSB\0\x02"s
                          "00"
                          "BANK\0\x04"s
                          "Next"
                          "TYPE\0\x04"s
                          "USER"
                          "NBSB\0\x02"s
                          "01"
                          "SBNK\0\x01"s
                          "s"
                          "NBPR\0\x02"s
                          "00");
    writeFile("session.dat", "");
    {
        PresetManager m(&settings);
        EXPECT_EQ(names(m), "Empty*()Next(s[])All*(s[])");
    }
    EXPECT_EQ(readFile("twbt.dat").substr(0, 10), "TARN\0\x04"s
                                                  "2.17")
        << "the version read is written back";
}

// A rename writes the name file, sorts the entry into its new place and moves the folders to
// match. Only the renamed entry's file gets the ending zero byte; "Beta" and "Gamma" are moved,
// not rewritten.
TEST_F(PresetManagerTest, RenamesKeepStoreAndTreeInStep) {
    writeStore(
        {{"Alpha", {{"S", {"b", "c"}}}}, {"Beta", {{"S", {"p"}}}}, {"Gamma", {{"S", {"q"}}}}});
    PresetManager m(&settings);
    ASSERT_EQ(m.renameBank("Zeta", 0), kFileOk);
    EXPECT_EQ(names(m), "Beta(S[p])Gamma(S[q])Zeta(S[b,c])All*(S[p,q,b,c])");
    EXPECT_EQ(readFile("save/P0/NomPreset"), "Beta");
    EXPECT_EQ(readFile("save/P1/NomPreset"), "Gamma");
    EXPECT_EQ(readFile("save/P2/NomPreset"), "Zeta\0"s);
    // Preset 1 of "Zeta" is "c"; as "a" it sorts ahead of "b", so the two folders change places.
    ASSERT_EQ(m.renamePreset("a", 2, 0, 1), kFileOk);
    EXPECT_EQ(readFile("save/P2/B0/I0/NomInstrument"), "a\0"s);
    EXPECT_EQ(readFile("save/P2/B0/I1/NomInstrument"), "b");
    // Once its name differs, the sub-bank no longer merges with the others in All, which now shows
    // "T" and "S" separately.
    ASSERT_EQ(m.renameSubBank("T", 0, 0), kFileOk);
    EXPECT_EQ(names(m), "Beta(T[p])Gamma(S[q])Zeta(S[a,b])All*(T[p]S[q,a,b])");

    // Refused renames change neither the store nor the tree.
    const std::string before = names(m);
    // 256 bytes is one more than a name may have, and index 3 is All, since there are three banks.
    EXPECT_EQ(m.renameBank(std::string(256, 'n').c_str(), 0), -1);
    EXPECT_EQ(m.renameBank("X", 3), -1);
    EXPECT_EQ(m.renamePreset("X", 0, 0, 5), -1);
    fs::remove(install / "save/P1/NomPreset");
    // A folder in place of the name file makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    fs::create_directories(install / "save/P1/NomPreset"); // cannot be written
    EXPECT_EQ(m.renameBank("Aardvark", 1), kFileNotOpened);
    EXPECT_EQ(names(m), before);
}

// A line end or another control byte would end the word when the name file is read back, so
// the tree and the store would disagree: every edit refuses such a name.
TEST_F(PresetManagerTest, NamesWithControlBytesAreRefusedByEveryEdit) {
    writeStore({{"A", {{"S", {"p"}}}}});
    PresetManager m(&settings);
    const std::string before = names(m);
    // Line feed, tab, a bare control byte and a carriage return, in the middle of a name and at
    // its end.
    for (const char* bad : {"Two\nLines", "Tab\there", "\x01", "End\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
        char name[256], other[256] = "ok", third[256] = "ok";
        // The edits take writable buffers, so the bad name is copied in again before each call.
        // The other names are acceptable, which leaves the bad one as the only reason to refuse.
        auto fresh = [&] { std::strcpy(name, bad); };
        EXPECT_EQ(m.renameBank(bad, 0), -1);
        EXPECT_EQ(m.renameSubBank(bad, 0, 0), -1);
        EXPECT_EQ(m.renamePreset(bad, 0, 0, 0), -1);
        fresh();
        EXPECT_EQ(m.addPreset(name, 0, 0), -1);
        fresh();
        EXPECT_EQ(m.addSubBank(name, other, 0), -1);
        fresh();
        EXPECT_EQ(m.addSubBank(other, name, 0), -1);
        fresh();
        EXPECT_EQ(m.createBank(name, other, third), -1);
        fresh();
        EXPECT_EQ(m.createBank(other, third, name), -1);
    }
    EXPECT_EQ(names(m), before);
    // A second manager on the same store must agree with the first: the refused edits left nothing
    // behind on disk either.
    PresetManager reread(&settings);
    EXPECT_EQ(names(reread), before);
}

// Deleting an entry moves the later ones down by one, so the numbers stay without gaps. The
// listener logs one letter for each call, and a deletion reports only its own level: "P", then
// "S", then "B".
TEST_F(PresetManagerTest, DeletionsCloseTheGap) {
    writeStore({{"A", {{"S", {"a", "b", "c"}}, {"T", {"t"}}}},
                {"B", {{"S", {"x"}}}},
                {"C", {{"S", {"y"}}}}});
    PresetManager m(&settings);
    std::string log;
    PresetManager* self = &m;
    class Log : public PresetTreeListener {
    public:
        explicit Log(std::string& l) : l_(l) {}
        void banksChanged() override { l_ += "B"; }
        void subBanksChanged() override { l_ += "S"; }
        void presetsChanged() override { l_ += "P"; }
        std::string& l_;
    } listener(log);
    (void)self;
    m.addListener(&listener);
    ASSERT_EQ(m.deletePreset(0, 0, 0), kFileOk);
    EXPECT_EQ(readFile("save/P0/B0/I0/NomInstrument"), "b");
    EXPECT_EQ(readFile("save/P0/B0/I1/NomInstrument"), "c");
    EXPECT_FALSE(exists("save/P0/B0/I2"));
    ASSERT_EQ(m.deleteSubBank(0, 0), kFileOk);
    EXPECT_EQ(readFile("save/P0/B0/NomBanque"), "T");
    EXPECT_FALSE(exists("save/P0/B1"));
    ASSERT_EQ(m.deleteBank(0), kFileOk);
    EXPECT_EQ(readFile("save/P0/NomPreset"), "B");
    EXPECT_EQ(readFile("save/P1/NomPreset"), "C");
    EXPECT_FALSE(exists("save/P2"));
    EXPECT_EQ(log, "PSB");
    EXPECT_EQ(names(m), "B(S[x])C(S[y])All*(S[x,y])");

    // Missing targets.
    EXPECT_EQ(m.deleteBank(2), kFileOk);
    EXPECT_EQ(m.deleteBank(-1), kFileOk);
    EXPECT_EQ(m.deleteSubBank(5, 0), -1);
    EXPECT_EQ(m.deletePreset(0, 9, 0), kFileOk);
    EXPECT_EQ(names(m), "B(S[x])C(S[y])All*(S[x,y])");

    // A folder whose content cannot all be removed still leaves the store whole: no gap hides
    // the entries after it, and the failure is reported.
    writeStore({{"D", {{"S", {"a", "b"}}}}});
    PresetManager m2(&settings);
    // An extra file in the preset's folder keeps that folder from being removed.
    writeFile("save/P0/B0/I0/.keep", "");
    EXPECT_EQ(m2.deletePreset(0, 0, 0), -145);
    EXPECT_EQ(names(m2), "D(S[b])C(S[y])All*(S[b,y])");
    EXPECT_EQ(readFile("save/P0/B0/I0/NomInstrument"), "b");
    EXPECT_FALSE(exists("save/P0/B0/I1"));
    // The folder that could not be emptied was renamed out of the numbering, which freed I0 for
    // "b".
    EXPECT_TRUE(exists("save/P0/B0/.deleted-I0-0/.keep"));
    // A manager started afterwards must pass over the folder set aside and see the same tree.
    PresetManager m3(&settings);
    EXPECT_EQ(names(m3), "D(S[b])C(S[y])All*(S[b,y])");
}

TEST_F(PresetManagerTest, AFailedRenumberingMovesNothing) {
    writeStore({{"A", {{"S", {"a"}}}}, {"B", {{"S", {"b"}}}}, {"C", {{"S", {"c"}}}}});
    PresetManager m(&settings);
    fs::create_directories(install / "save/0"); // blocks the bare name of the first move
    // The call reports the failed move although the name itself was changed, so an error here does
    // not mean that nothing happened.
    EXPECT_EQ(m.renameBank("Z", 0), -183);
    // The new name is in place, the order and every folder are as they were.
    EXPECT_EQ(names(m), "Z(S[a])B(S[b])C(S[c])All*(S[a,b,c])");
    const char* files[] = {"Z\0", "B", "C"};
    // The explicit length of 2 keeps the zero byte after "Z", which a conversion from const char*
    // would drop.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFile("save/P" + std::to_string(i) + "/NomPreset"),
                  std::string(files[i], i == 0 ? 2 : 1));
    fs::remove(install / "save/0");
    // The bank list is still out of order, yet index and folder agree, so adding to bank 0 reaches
    // the right one.
    char name[256] = "New";
    ASSERT_EQ(m.addPreset(name, 0, 0), kFileOk);
    // With the obstacle gone, the next rename sorts the bank to the end, and its folder moves to
    // P2 together with the added preset.
    ASSERT_EQ(m.renameBank("Y", 0), kFileOk);
    EXPECT_EQ(names(m), "B(S[b])C(S[c])Y(S[New,a])All*(S[b,c,New,a])");
    EXPECT_EQ(readFile("save/P2/B0/I0/NomInstrument"), "New");
}

// Logs each notification as tag, letter and two preset counts: "aP2/2 " means listener a was told
// of a preset change and saw two presets in the first sub-bank of bank 0 and two in that of All.
// The counts are fetched during the notification, so they show whether tree and All were already
// up to date.
class Recorder : public PresetTreeListener {
public:
    Recorder(std::string tag, std::string& log, PresetManager*& m) : tag_(tag), log_(log), m_(m) {}
    void banksChanged() override { log_ += tag_ + "B" + seen() + " "; }
    void subBanksChanged() override { log_ += tag_ + "S" + seen() + " "; }
    void presetsChanged() override { log_ += tag_ + "P" + seen() + " "; }

private:
    // A re-entrant query: the listener sees the finished tree and All.
    std::string seen() {
        const int all = m_->bankCount();
        return std::to_string(m_->getPresetCount(0, 0)) + "/" +
               std::to_string(m_->getPresetCount(all, 0));
    }
    std::string tag_;
    std::string& log_;
    // A reference to the caller's pointer, read only when a notification arrives. A recorder may
    // thus be built on a null pointer as long as nothing notifies it.
    PresetManager*& m_;
};

// Registering a listener twice gets it called twice, in the order of registration.
TEST_F(PresetManagerTest, ListenersInRegistrationOrderWithReentrantQueries) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    PresetManager manager(&settings);
    PresetManager* m = &manager;
    std::string log;
    Recorder a("a", log, m);
    Recorder b("b", log, m);
    m->addListener(&a);
    m->addListener(&b);
    m->addListener(&a);
    char name[256] = "New";
    ASSERT_EQ(m->addPreset(name, 0, 0), kFileOk);
    EXPECT_EQ(log, "aP2/2 bP2/2 aP2/2 ");
    log.clear();
    // Each call takes away one registration, so two are needed for a; adding it again then puts it
    // behind b.
    m->removeListener(&a);
    m->removeListener(&a);
    m->removeListener(&a); // not registered any more: nothing
    m->addListener(&a);
    char bank[256] = "Zed";
    char sub[256] = "S";
    char preset[256] = "P";
    ASSERT_EQ(m->createBank(bank, sub, preset), kFileOk);
    // Creating a bank reports presets, then sub-banks, then banks, and each round reaches all
    // listeners before the next begins. The counts stay 2/2 because "Zed" sorts after "Pads" and
    // bank 0 is unchanged.
    EXPECT_EQ(log, "bP2/2 aP2/2 bS2/2 aS2/2 bB2/2 aB2/2 ");
}

// The first acquire creates the shared manager, later ones return the same pointer and raise the
// user count, and only the last release destroys it.
TEST_F(PresetManagerTest, TwoUsersShareOneTree) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    std::string log;
    // Stays null, so a notification to either recorder would dereference it; this test must not
    // cause one.
    PresetManager* unused = nullptr;
    Recorder a("a", log, unused);
    Recorder b("b", log, unused);
    auto first = std::make_unique<PresetLibrarySettings>(makeSettings());
    const PresetLibrarySettings second = makeSettings();
    PresetManager* m1 = PresetManager::acquire(first.get(), &a);
    PresetManager* m2 = PresetManager::acquire(&second, &b);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(gPresetManager, m1);
    EXPECT_EQ(gPresetManagerUsers, 2);
    // Without the file, its return after the last release can only come from that release.
    fs::remove(install / "twbt.dat");
    PresetManager::release(&a);
    EXPECT_EQ(gPresetManager, m1);
    EXPECT_EQ(gPresetManagerUsers, 1);
    EXPECT_EQ(m1->getPresetName(0, 0, 0), "Lead");
    PresetManager::release(&b);
    EXPECT_EQ(gPresetManager, nullptr);
    EXPECT_EQ(gPresetManagerUsers, 0);
    EXPECT_EQ(readFile("twbt.dat"), kSmallCache) << "the last user's release rewrote the cache";
    // After the last release a new acquire starts over with a fresh tree; a null listener is
    // accepted here and in release.
    PresetManager* again = PresetManager::acquire(&second, nullptr);
    EXPECT_EQ(again->bankCount(), 1);
    PresetManager::release(nullptr);
    EXPECT_EQ(gPresetManager, nullptr);
}

TEST_F(PresetManagerTest, ClearListsFreesTheTree) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    PresetManager m(&settings);
    std::string log;
    PresetManager* self = &m;
    Recorder a("a", log, self);
    m.addListener(&a);
    m.clearLists();
    EXPECT_EQ(m.bankCount(), 0);
    EXPECT_EQ(m.getSubBankCount(0), 0);
    // Clearing drops the listeners along with the tree, so this notification reaches nobody and
    // the log stays empty.
    m.notifyBanksChanged();
    EXPECT_EQ(log, "");
}

// An audio thread must not wait for the library: while another thread holds the lock, tryLock
// comes back without it.
TEST_F(PresetManagerTest, AudioThreadTriesTheLock) {
    writeStore({{"Pads", {{"Warm", {"Lead"}}}}});
    PresetManager m(&settings);
    auto held = m.lock();
    // Starts as true, so the false below can only have been set by the thread. Joining before the
    // check makes reading it free of a race.
    bool owned = true;
    std::thread audio([&] {
        presets::AudioThreadScope scope;
        owned = m.tryLock().owns_lock();
    });
    audio.join();
    EXPECT_FALSE(owned);
    held.unlock();
    std::thread audio2([&] {
        presets::AudioThreadScope scope;
        // The lock object is named so that it is still held while the nodes are read; a temporary
        // would release it before that.
        auto l = m.tryLock();
        owned = l.owns_lock() && std::strcmp(m.bank(0)->subBank(0)->preset(0)->name(), "Lead") == 0;
    });
    audio2.join();
    EXPECT_TRUE(owned);
}

} // namespace
} // namespace presets_test
