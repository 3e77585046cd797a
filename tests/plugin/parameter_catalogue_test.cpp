// The catalogue's fixed texts: short and long names, the learnable range, the host's label,
// display and name texts (bounded by the host's buffer, independent of the locale), and the
// shared editor text buffer.
#include "plugin/parameter_catalogue.h"

#include "plugin/program_record.h"
#include "tests/support/locale/decimal_comma_locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tw::plugin {
namespace {

// The rows sample the names and both ends of the index range: 343 still has a short name, while
// 344 and -1 must give an empty text instead of reading outside the table.
TEST(ParameterCatalogue, ShortNames) {
    const struct {
        ParameterIndex index;
        const char* name;
    } rows[] = {
        {0, "AtTiVca1"},
        {15, "AmVca2"},
        {39, "LeSuEnv6"},
        {46, "RmFilt1"},
        {63, "Master1"},
        {159, "Pwm2Osc9"},
        {161, "PanVca1"},
        {177, "ResBnd2"},
        {189, "LevAllB"},
        {205, "Lev16Vca"},
        {244, "WheelMod"},
        {272, "Seq3Pas8"},
        {293, "PhasSter"},
        {294, "Follow1Time"},
        {302, "S&H1Rate"},
        {303, "S&H1Glide"},
        {313, "BodShiftAmnt2"},
        {320, "Formant1Res"},
        {341, "Formant4RM"},
        {343, "TunVol"},
        {344, ""},
        {-1, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(shortName(r.index), r.name) << r.index;
    }
    // Both totals are pinned because a name over eight characters is cut when the host passes nine
    // bytes. "BodShiftAmnt2" has 8 + 5 = 13 characters, the longest length accepted here.
    int longer = 0;
    std::size_t longest = 0;
    for (ParameterIndex i = 0; i < kHostParameterCount; ++i) {
        EXPECT_FALSE(shortName(i).empty()) << i;
        longer += shortName(i).size() > 8 ? 1 : 0;
        longest = std::max(longest, shortName(i).size());
    }
    EXPECT_EQ(longer, 46);
    EXPECT_EQ(longest, 13u);
}

// Long names go by GUI index, which reaches further than the index of the short names. They are
// not unique: 160 and 357 share "Portamento", and 933, 975 and 1017 share "Select Range", so a
// long name can't identify an index. The two blanks in "Res  Formant3" belong to the expected
// text.
TEST(ParameterCatalogue, LongNames) {
    const struct {
        std::int32_t guiIndex;
        const char* name;
    } rows[] = {
        {0, "AttackTime Vca1"},
        {44, "Amount FM2 Filter1"},
        {45, "Amount FM3 Filter1"},
        {46, "Amount RM1 Filter1"},
        {53, "Amount RM Filter2"},
        {63, "Transpose Osc1-2-3"},
        {74, "Frequence Osc2"},
        {160, "Portamento"},
        {357, "Portamento"},
        {189, "Volum FilterBank"},
        {239, "Glide3 Sequencer"},
        {286, "Dry Level Chorus/Phaser"},
        {326, "Res  Formant3"},
        {356, "A440"},
        {390, "Ring Mod. HiQ"},
        {432, "Type Filter1"},
        {480, "Transpose Osc1"},
        {761, "Range Follower4"},
        {932, "Range Osc1-2-3"},
        {933, "Select Range"},
        {975, "Select Range"},
        {1017, "Select Range"},
        {1028, "Amount PWM2 Osc7-8-9"},
        {240, ""},
        {245, ""},
        {248, ""},
        {391, ""},
        {799, ""},
        {929, ""},
        {930, ""},
        {1029, ""},
        {-5, ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(longName(r.guiIndex), r.name) << r.guiIndex;
    }
    // The sweep also catches gaps that the rows don't list. Indexes 0 to 390 are 391 slots with
    // 386 names, which leaves five blank, among them 240, 245 and 248. The other 433 - 386 = 47
    // names lie above 390.
    int named = 0;
    int upTo390 = 0;
    for (std::int32_t i = 0; i < kGuiIndexCount; ++i) {
        named += longName(i).empty() ? 0 : 1;
        upTo390 += (i <= 390 && !longName(i).empty()) ? 1 : 0;
    }
    EXPECT_EQ(named, 433);
    EXPECT_EQ(upTo390, 386);
}

// The neighbours 390 and 391 fix the upper bound. Having a long name is not enough: 1028 has one
// and is still refused.
TEST(ParameterCatalogue, IsLearnable) {
    const std::pair<ParameterIndex, bool> cases[] = {{0, true},    {390, true},   {391, false},
                                                     {798, false}, {1028, false}, {-1, false}};
    for (const auto& [index, learnable] : cases) {
        EXPECT_EQ(isLearnable(index), learnable) << index;
    }
}

// Fills a buffer with '#' so that writes past the terminator show.
struct HostBuffer {
    // No terminator is set here, so the function under test has to write its own.
    HostBuffer() { std::memset(bytes, '#', sizeof bytes); }
    // Reads up to the first zero byte, so call it only after something was written; on a fresh
    // buffer it would run past the array.
    std::string text() const { return bytes; }
    bool untouchedFrom(std::size_t from) const {
        for (std::size_t i = from; i < sizeof bytes; ++i) {
            if (bytes[i] != '#') {
                return false;
            }
        }
        return true;
    }
    // Must hold at least the largest size the tests pass, which is 64.
    char bytes[64];
};

// The size counts the terminator: with 9 bytes "Follow1Time" keeps eight characters, and 14 bytes
// just fit the 13 of "BodShiftAmnt2". An index without a short name becomes "param" and its
// number, cut in the same way, so 344 in 8 bytes reads "param 3". The lowest 32-bit value is
// written as a difference because its positive literal doesn't fit an int.
TEST(ParameterCatalogue, HostNamesAndLabels) {
    const struct {
        ParameterIndex index;
        std::size_t size;
        const char* text;
    } names[] = {
        {0, 9, "AtTiVca1"},
        {343, 9, "TunVol"},
        {294, 64, "Follow1Time"},
        {294, 9, "Follow1T"},
        {313, 14, "BodShiftAmnt2"},
        {344, 64, "param 344"},
        {-1, 64, "param -1"},
        {1000, 64, "param 1000"},
        {-2147483647 - 1, 64, "param -2147483648"},
        {344, 8, "param 3"},
    };
    for (const auto& c : names) {
        HostBuffer buffer;
        getParameterName(c.index, buffer.bytes, c.size);
        EXPECT_EQ(buffer.text(), c.text) << c.index << " in " << c.size;
        // The first byte after the terminator must still be '#', so padding the rest of the buffer
        // with zeros would fail too.
        EXPECT_TRUE(buffer.untouchedFrom(std::strlen(c.text) + 1)) << c.index;
    }

    // The label doesn't depend on the index, not even on one out of range. It takes three bytes
    // with its terminator.
    for (ParameterIndex index : {0, 800, -3}) {
        HostBuffer buffer;
        getParameterLabel(index, buffer.bytes, 9);
        EXPECT_EQ(buffer.text(), " %") << index;
        EXPECT_TRUE(buffer.untouchedFrom(3));
    }

    // With size 0 not even a terminator may be written, hence the check from byte 0 and no call of
    // text().
    HostBuffer none;
    getParameterName(0, none.bytes, 0);
    getParameterLabel(0, none.bytes, 0);
    EXPECT_TRUE(none.untouchedFrom(0));
}

// Every host display, checked under whatever C and C++ locale is global.
void expectDisplays() {
    // The float nearest to 12345.678 prints as 12345.6777. In 9 bytes that becomes "12345.67": the
    // finished text is cut, not rounded again. Index 4 is never stored and shows zero, as do 900
    // and -1, which lie outside the parameters.
    ProgramRecord record;
    record.storeParameter(0, 0.25f);
    record.storeParameter(1, -0.5f);
    record.storeParameter(2, 12345.678f);
    record.storeParameter(3, 1.0f / 3.0f);
    record.storeParameter(577, 94.0f);
    const struct {
        ParameterIndex index;
        std::size_t size;
        const char* text;
    } cases[] = {
        {0, 9, "0.2500"},   {1, 9, "-0.5000"},  {2, 64, "12345.6777"},
        {2, 9, "12345.67"}, {3, 9, "0.3333"},   {577, 9, "94.0000"},
        {4, 9, "0.0000"},   {900, 9, "0.0000"}, {-1, 9, "0.0000"},
    };
    for (const auto& c : cases) {
        HostBuffer buffer;
        getParameterDisplay(record, c.index, buffer.bytes, c.size);
        EXPECT_EQ(buffer.text(), c.text) << c.index;
        EXPECT_TRUE(buffer.untouchedFrom(std::strlen(c.text) + 1)) << c.index;
    }
}

TEST(ParameterCatalogue, HostDisplayIsFourDecimals) {
    expectDisplays();
}

TEST(ParameterCatalogue, HostDisplayIgnoresADecimalCommaLocale) {
    const test_locale::DecimalCommaLocale german;
    if (!german.installed()) {
        GTEST_SKIP() << test_locale::kDecimalCommaMissing;
    }
    // Without this check the displays could pass under a locale that still uses a decimal point,
    // and the test would prove nothing.
    ASSERT_TRUE(german.inEffect());
    expectDisplays();
    EXPECT_TRUE(german.inEffect()) << "the process locale was switched";
}

TEST(ParameterCatalogue, TextBufferIsSharedAndBounded) {
    ParameterTextBuffer buffer;
    const char* first = buffer.getParameterLongName(0);
    EXPECT_STREQ(first, "AttackTime Vca1");
    const char* second = buffer.getParameterLongName(240);
    // Compares addresses, not texts. Each call reuses the same storage, so an earlier pointer then
    // shows the newer text, and a caller who needs both has to copy the first.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "");
    buffer.getParameterLongName(326);
    EXPECT_STREQ(first, "Res  Formant3");

    const std::string tooLong(2000, 'x');
    const char* text = buffer.assign(tooLong);
    EXPECT_EQ(text, first);
    // One byte stays reserved for the terminator. The 2000 characters have to exceed the buffer
    // for this to test the cut.
    EXPECT_EQ(std::strlen(text), ParameterTextBuffer::kSize - 1);
}

} // namespace
} // namespace tw::plugin
