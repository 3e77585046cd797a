/*
 * Drives ChunkIO over a real temporary file and checks both the bytes it writes and the way it
 * reads them back. A chunk is four tag characters, a two-byte length with the high byte first,
 * then the data. A ChunkIO must be attached to an open file before it reads or writes; readChunk
 * loads one chunk, and the data calls then interpret what was loaded. The remaining tests cover
 * refused input and the parsing of counts, which needs no file.
 */
#include "presets/chunk_io.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class ChunkIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tw-chunks-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / "chunks").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string bytes() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void setBytes(const std::string& b) const { std::ofstream(path, std::ios::binary) << b; }

    fs::path dir;
    std::string path;
    PresetLibrarySettings settings{"TarnWeave2", "TARN"};
};

TEST_F(ChunkIoTest, SequenceIsWrittenByteExactAndReadsBack) {
    // 300 is 0x012C, so both length bytes are non-zero and a swapped byte order would show.
    const std::string text300(300, 't');
    {
        CWinFileIO f(&settings);
        ASSERT_EQ(f.open(path.c_str(), "wb"), kFileOk);
        ChunkIO c;
        ASSERT_EQ(c.attach(&f), kFileOk);
        EXPECT_EQ(c.put("TARN", "0000", 4), kFileOk);
        // Counts are written as decimal text of at least two digits: 7 becomes "07", 123 stays
        // "123".
        EXPECT_EQ(c.putCount("NBBK", 7), kFileOk);
        EXPECT_EQ(c.putCount("NBSB", 123), kFileOk);
        EXPECT_EQ(c.put("PARA", text300.data(), 300), kFileOk);
        EXPECT_EQ(c.put("PARV", "", 0), kFileOk);
        EXPECT_EQ(c.put("BANK ", "Pads", 4), kFileOk); // only four tag characters count
        c.detach();
        ASSERT_EQ(f.close(), kFileOk);
    }
    // The s suffix keeps the NUL bytes that would otherwise end the text. Splitting the literals
    // matters too: in "\x04" directly followed by 0000, the escape would swallow the digits.
    EXPECT_EQ(bytes(), "TARN\0\x04"s
                       "0000"
                       "NBBK\0\x02"s
                       "07"
                       "NBSB\0\x03"s
                       "123"
                       "PARA\x01\x2C"s +
                           text300 +
                           "PARV\0\0"s
                           "BANK\0\x04"s
                           "Pads");

    CWinFileIO f(&settings);
    ASSERT_EQ(f.open(path.c_str(), "rb"), kFileOk);
    ChunkIO c;
    ASSERT_EQ(c.attach(&f), kFileOk);
    char text[513];
    int n = -1;
    ASSERT_EQ(c.readChunk("TARN"), kFileOk);
    EXPECT_TRUE(c.tagMatched());
    ASSERT_EQ(c.readChunk("NBBK"), kFileOk);
    EXPECT_EQ(c.dataInt(&n), kFileOk);
    EXPECT_EQ(n, 7);
    ASSERT_EQ(c.readChunk("XXXX"), kFileOk); // a different tag is noted, the data read all the same
    EXPECT_FALSE(c.tagMatched());
    EXPECT_EQ(c.dataCount(&n, 1000), kFileOk);
    EXPECT_EQ(n, 123);
    // The same chunk is parsed again with a lower limit: 123 is above 100, so it is refused.
    EXPECT_EQ(c.dataCount(&n, 100), kChunkBadCount);
    ASSERT_EQ(c.readChunk("PARA"), kFileOk);
    EXPECT_EQ(c.dataText(text), kFileOk);
    EXPECT_EQ(std::string(text), text300);
    ASSERT_EQ(c.readChunk("PARV"), kFileOk);
    EXPECT_EQ(c.length(), 0);
    EXPECT_EQ(c.dataText(text), kFileOk);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(c.readChunk("BANK"), kFileOk);
    EXPECT_TRUE(c.tagMatched());
    // Nothing is left after the sixth chunk, and the end of the file reports as a short read.
    EXPECT_EQ(c.readChunk("TARN"), kChunkShortRead);
}

TEST_F(ChunkIoTest, RefusedInputs) {
    ChunkIO c;
    char big[600] = {};
    EXPECT_EQ(c.setData("abc", 3), kFileOk);
    // One byte over the 512 limit. The refusal must leave the earlier "abc" and its length in
    // place, as the next two checks show.
    EXPECT_EQ(c.setData(big, 513), kChunkTooLong);
    EXPECT_EQ(c.length(), 3);
    EXPECT_STREQ(c.data(), "abc");
    EXPECT_EQ(c.setTag(nullptr), kFileNotOpened);
    EXPECT_EQ(c.writeChunk(), kFileNotOpened);
    EXPECT_EQ(c.readChunk("TARN"), kFileNotOpened);
    EXPECT_EQ(c.attach(nullptr), kFileNotOpened);

    CWinFileIO closed(&settings);
    EXPECT_EQ(c.attach(&closed), kChunkFileNotOpen);
    EXPECT_EQ(c.writeChunk(), kFileNotOpened) << "a closed file object must not stay bound";

    // The inputs end inside the tag, inside the length, and after 3 of 5 promised data bytes. The
    // last has length 0x0201, which is 513, with all its bytes present, so it is refused for size
    // and not for shortage.
    struct Case {
        std::string bytes;
        int result;
    } cases[] = {
        {"TA"s, kChunkShortRead},
        {"TARN\0"s, kChunkShortRead},
        {"TARN\0\x05"s
         "abc",
         kChunkShortRead},
        {"TARN\x02\x01"s + std::string(513, 'x'), kChunkTooLong},
    };
    for (const auto& cs : cases) {
        setBytes(cs.bytes);
        CWinFileIO f(&settings);
        ASSERT_EQ(f.open(path.c_str(), "rb"), kFileOk);
        ASSERT_EQ(c.attach(&f), kFileOk);
        EXPECT_EQ(c.readChunk("TARN"), cs.result);
        // c outlives each f, so it lets go of the file object before that is destroyed.
        c.detach();
    }
}

TEST_F(ChunkIoTest, CountTexts) {
    // dataInt takes a leading number and reports success even when it finds none, leaving the
    // variable alone: "1x" gives 1, "abc" keeps 99. dataCount wants digits throughout and a value
    // within the maximum, so it refuses "1x", "-3", the empty text and 1001.
    struct Case {
        const char* data;
        int asInt; // dataInt (99: unchanged)
        int count; // dataCount with maximum 1000 (-1: refused)
    } cases[] = {
        {"07", 7, 7},       {"7", 7, 7},    {"007", 7, 7}, {"00", 0, 0}, {"123", 123, 123},
        {"abc", 99, -1},    {"-3", -3, -1}, {"1x", 1, -1}, {"", 99, -1}, {"99999999999", 99, -1},
        {"1001", 1001, -1},
    };
    for (const auto& cs : cases) {
        ChunkIO c;
        ASSERT_EQ(c.setData(cs.data, static_cast<int>(std::strlen(cs.data))), kFileOk);
        // 99 appears as no parsed value in the table, so finding it afterwards means dataInt wrote
        // nothing.
        int v = 99;
        EXPECT_EQ(c.dataInt(&v), kFileOk);
        EXPECT_EQ(v, cs.asInt) << cs.data;
        v = -1;
        EXPECT_EQ(c.dataCount(&v, 1000), cs.count < 0 ? kChunkBadCount : kFileOk) << cs.data;
        EXPECT_EQ(v, cs.count) << cs.data;
    }
}

} // namespace
