// The program record's layout and the storage map from parameter index to record word.
#include "plugin/program_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace tw::plugin {
namespace {

// Pins down the binary form of ProgramRecord: 847 floats with the version in word 0, parameters
// within words 1 to 817, then the preset path, the program name and the MIDI channel in the last
// word. The tests write through one route, raw words or bytes or an accessor, and check the result
// through another. storageWord and parameterOfWord must stay inverse to each other, and parameters
// are read and stored by that same map.
TEST(ProgramRecord, LayoutMatchesTheChunk) {
    ProgramRecord record;
    record.words[ProgramRecord::kVersionWord] = ProgramRecord::kFormatVersion;
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.bytes());
    EXPECT_EQ(sizeof record, 3388u);
    // The four bytes are 0x40000000 in little-endian order, which is the float 2.0.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x40);
    // 3272 is 818 * 4, right after the last parameter word. The path takes 64 bytes up to 3336 and
    // the name 48 up to 3384, where word 846 begins.
    EXPECT_EQ(reinterpret_cast<const std::byte*>(record.presetPath()), record.bytes() + 3272);
    EXPECT_EQ(reinterpret_cast<const std::byte*>(record.programName()), record.bytes() + 3336);
    EXPECT_EQ(reinterpret_cast<const std::byte*>(&record.words[ProgramRecord::kMidiChannelWord]),
              record.bytes() + 3384);
}

TEST(ProgramRecord, StorageMapIsABijectionOntoTheParameterWords) {
    // Words 1 to 817 less these 18 leave 799, one for each parameter.
    const std::set<int> freeWords = {561, 572, 582, 685, 686, 687, 688, 689, 690,
                                     691, 692, 693, 694, 698, 699, 700, 701, 776};
    std::set<int> used;
    for (ParameterIndex i = 0; i < kParameterCount; ++i) {
        const int word = storageWord(i);
        ASSERT_GE(word, 1) << i;
        ASSERT_LE(word, 817) << i;
        EXPECT_EQ(freeWords.count(word), 0u) << "parameter " << i << " in free word " << word;
        EXPECT_EQ(parameterOfWord(word), i);
        used.insert(word);
    }
    // As many distinct words as parameters, so no two parameters share one.
    EXPECT_EQ(used.size(), 799u);
    // Runs one word past each end of the range: word 0 and word 818 must not map to a parameter.
    for (int word = 0; word <= 818; ++word) {
        const bool holdsParameter = word >= 1 && word <= 817 && freeWords.count(word) == 0;
        EXPECT_EQ(parameterOfWord(word) >= 0, holdsParameter) << "word " << word;
    }
    // The last value is the smallest int, written as a difference because 2147483648 does not fit
    // an int.
    for (int outside : {-1, 799, 1000, -2147483647 - 1}) {
        EXPECT_EQ(storageWord(outside), -1) << outside;
    }
}

// The order within the record is not always rising: 287 is at word 435 but 286 at 436, and 450,
// 452, 451 follow each other at 126 to 128. The table catches a map that is still one-to-one but
// has changed places.
TEST(ProgramRecord, StorageMapSpotWords) {
    // (parameter, word) read off the module runs of the record layout.
    const struct {
        ParameterIndex index;
        int word;
    } rows[] = {
        {0, 1},     {404, 7},   {405, 8},   {6, 9},     {660, 11},  {662, 12},  {354, 13},
        {8, 14},    {355, 26},  {16, 27},   {408, 28},  {17, 29},   {36, 67},   {428, 68},
        {431, 74},  {40, 75},   {432, 77},  {436, 85},  {577, 91},  {54, 109},  {446, 119},
        {60, 120},  {587, 125}, {450, 126}, {452, 127}, {451, 128}, {471, 147}, {477, 153},
        {478, 154}, {61, 156},  {588, 170}, {518, 346}, {149, 348}, {522, 354}, {159, 361},
        {659, 369}, {381, 370}, {523, 376}, {162, 378}, {524, 393}, {525, 406}, {353, 409},
        {384, 416}, {279, 420}, {403, 421}, {348, 429}, {287, 435}, {286, 436}, {347, 438},
        {190, 439}, {526, 471}, {572, 517}, {695, 549}, {449, 560}, {222, 570}, {224, 571},
        {714, 579}, {715, 580}, {230, 581}, {716, 589}, {717, 590}, {242, 591}, {718, 601},
        {721, 608}, {249, 609}, {722, 612}, {360, 613}, {371, 616}, {753, 680}, {757, 684},
        {696, 695}, {698, 697}, {243, 702}, {798, 708}, {356, 709}, {357, 710}, {761, 722},
        {769, 730}, {302, 731}, {774, 742}, {390, 743}, {779, 751}, {389, 754}, {794, 758},
        {315, 762}, {391, 763}, {402, 774}, {316, 775}, {317, 777}, {341, 801}, {780, 802},
        {793, 803}, {792, 815}, {342, 816}, {343, 817},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(storageWord(r.index), r.word) << "parameter " << r.index;
    }
}

TEST(ProgramRecord, ParametersReadAndStoreThroughTheMap) {
    ProgramRecord record;
    record.words[695] = 0.75f;
    record.words[1] = 0.125f;
    EXPECT_EQ(record.getParameter(696), 0.75f);
    EXPECT_EQ(record.getParameter(0), 0.125f);
    // Word 0 is made nonzero, so a read with a bad index that fell through to it would give 3.0
    // instead of 0.0.
    record.words[0] = 3.0f;
    EXPECT_EQ(record.getParameter(799), 0.0f);
    EXPECT_EQ(record.getParameter(-1), 0.0f);

    record.storeParameter(286, 0.5f);
    EXPECT_EQ(record.words[436], 0.5f);
    const ProgramRecord before = record;
    for (ParameterIndex outside : {-1, 799, 814}) {
        record.storeParameter(outside, 9.0f);
    }
    // The whole record is compared, so a stray write into the path, the name or the last word
    // would show as well.
    EXPECT_EQ(std::memcmp(record.bytes(), before.bytes(), ProgramRecord::kByteCount), 0);
}

TEST(ProgramRecord, ProgramNameIsBoundedBothWays) {
    ProgramRecord record;
    record.words.fill(0.0f);
    // This word directly follows the name field, so a name written too far would overwrite the
    // 5.0.
    record.words[ProgramRecord::kMidiChannelWord] = 5.0f;
    const std::string longName(100, 'n');
    record.setProgramName(longName);
    // 47 letters and the terminator fill the 48 bytes of the field.
    EXPECT_EQ(record.programNameText(), std::string(47, 'n'));
    EXPECT_EQ(record.words[ProgramRecord::kMidiChannelWord], 5.0f);

    char host[64];
    std::memset(host, '#', sizeof host);
    record.getProgramName(host, sizeof host);
    EXPECT_EQ(std::string(host), std::string(24, 'n'));
    // At most 24 letters are given out even when the buffer is larger. With the terminator they
    // take indexes 0 to 24, so index 25 is the first left alone.
    EXPECT_EQ(host[25], '#');
    // The size counts the terminator, so 4 leaves room for three letters.
    record.getProgramName(host, 4);
    EXPECT_STREQ(host, "nnn");

    // A record whose name field has no terminator (as a chunk may bring) stays in its field.
    std::memset(record.programName(), 'z', ProgramRecord::kProgramNameSize);
    // The path runs straight into the name, so without a limit its text would go on into the z
    // bytes.
    std::memset(record.presetPath(), 'p', ProgramRecord::kPresetPathSize);
    EXPECT_EQ(record.programNameText().size(), ProgramRecord::kProgramNameSize);
    EXPECT_EQ(record.presetPathText().size(), ProgramRecord::kPresetPathSize);
    record.getProgramName(host, sizeof host);
    EXPECT_EQ(std::string(host), std::string(24, 'z'));

    record.setProgramName("short");
    EXPECT_EQ(record.programNameText(), "short");
    // "short" puts its terminator at index 5, so index 6 is the first byte that must keep its old
    // value.
    EXPECT_EQ(record.programName()[6], 'z') << "bytes after the terminator are kept";
}

} // namespace
} // namespace tw::plugin
