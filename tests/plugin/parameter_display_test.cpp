// Display texts: each formula family with its thresholds, the indexes that have a text, stored
// values no host should send (NaN, infinities, huge and negative values), bounded copies and
// independence from the process locale.
#include "plugin/parameter_display.h"

#include "plugin/parameter_catalogue.h"
#include "plugin/program_record.h"
#include "tests/support/locale/decimal_comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tw::plugin {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The smallest float at or above a double threshold, and the largest float below it.
float atOrAbove(double threshold) {
    // The conversion may round down past the threshold. 0.7 becomes 0.69999999, which is below it,
    // so the next float up, 0.70000005, is taken; 0.2 rounds up to 0.200000003 and stays. The
    // limits 2 and -2 only give nextafter a direction and lie outside the thresholds used here.
    float f = static_cast<float>(threshold);
    if (static_cast<double>(f) < threshold) {
        f = std::nextafter(f, 2.0f);
    }
    return f;
}
float below(double threshold) {
    // One step down from the smallest float at or above the threshold is the largest one below it,
    // whether or not the threshold itself is a float: below(0.5) is 0.49999997.
    return std::nextafter(atOrAbove(threshold), -2.0f);
}

using Settings = std::vector<std::pair<ParameterIndex, float>>;

// Builds a new record for each text, so no setting leaks from one case into the next. Parameters
// that aren't listed keep the values of a new record.
std::string textOf(std::int32_t guiIndex, const Settings& settings) {
    ProgramRecord record;
    for (const auto& [parameter, value] : settings) {
        record.storeParameter(parameter, value);
    }
    // The lambda refers to the local record, which has to live until the text is written.
    const auto read = [&record](ParameterIndex p) noexcept { return record.getParameter(p); };
    char text[ParameterTextBuffer::kSize];
    const std::size_t length =
        writeParameterValueText(guiIndex, StoredValues(read), text, sizeof text);
    // Checked for every text that passes through here: the returned length counts the characters
    // without the terminator.
    EXPECT_EQ(length, std::strlen(text)) << guiIndex;
    return text;
}

struct Case {
    // The GUI index whose text is wanted. It need not be the parameter that is read: 932 takes its
    // value from 63 and its unit from 481.
    std::int32_t index;
    // Stored before the text is asked for, usually the value first and then the switch that
    // selects its formula. Left empty where no value matters.
    Settings settings;
    const char* text;
};

// Hand-computed from the curves' knots; every family and the texts' own thresholds.
const std::vector<Case>& cases() {
    // Built once and used by both the plain and the locale test. Many rows come in pairs around a
    // switch: with 224 at 1, the rate reads 1.0000 Hz while 385 is below 1/3, 20.00 Hz from 1/3
    // and Tempo*9 from 2/3. The order isn't the same everywhere, since 236 is tempo-synced below
    // 0.5 and in Hz above. "Note Hold" needs exactly 1: the float below gives 69999.98 ms and 1.5
    // gives 178333.33 ms, because the curve runs on past its last knot.
    static const std::vector<Case> rows = {
        // VCA times, release with its hold, levels, level in dB, AM amount.
        {0, {{0, 1.0f}}, "38415.00 ms"},
        {0, {{0, 0.0f}}, "0.00 ms"},
        {3, {{3, 1.0f}}, "Note Hold"},
        {11, {{11, 1.0f}}, "Note Hold"},
        {3, {{3, 0.0f}}, "2.00 ms"},
        {3, {{3, below(1.0)}}, "69999.98 ms"},
        {3, {{3, 1.5f}}, "178333.33 ms"},
        {4, {{4, 0.25f}}, "0.25"},
        {6, {{6, 1.0f}}, "12.00 dB"},
        {14, {{14, 0.0f}}, "-100.00 dB"},
        // Signed amounts: the dead zone shows +0, never "-0.0000".
        {7, {{7, 0.5f}}, "0.0000"},
        {7, {{7, below(0.5)}}, "0.0000"},
        {7, {{7, 0.46f}}, "0.0000"},
        {7, {{7, 0.45f}}, "-0.0001"},
        {7, {{7, 0.55f}}, "0.0001"},
        {7, {{7, 0.0f}}, "-1.0000"},
        {15, {{15, 1.0f}}, "1.0000"},
        // Envelopes: the release has no hold.
        {18, {{18, 1.0f}}, "70000.00 ms"},
        {39, {{39, 0.5f}}, "0.50"},
        // Filters.
        {40, {{40, 1.0f}}, "22045.00 Hz"},
        {54, {{54, 0.0f}}, "20.00 Hz"},
        {41, {{41, 1.0f}}, "20.00"},
        {42, {{42, 0.5f}}, "0.00 dB"},
        {56, {{56, 1.5f}}, "69.00 dB"},
        {46, {{46, 1.0f}}, "1.0000"},
        {432, {{432, 0.5f}, {433, 0.0f}}, "HighPass 12dB"},
        {432, {{432, 0.5f}, {433, 0.25f}}, "Tarn Vcf"},
        {432, {{432, 0.5f}, {433, below(0.25)}}, "HighPass 12dB"},
        {437, {{437, 0.0f}, {438, 1.0f}}, "Tarn Vcf"},
        {442, {{442, 1.0f}, {443, 0.0f}}, "Bell 12dB"},
        // Oscillators: width, tune, chord; the frequency has no text.
        {61, {{61, 1.0f}}, "0.50"},
        {62, {{62, 1.0f}}, "1.0595"},
        {62, {{62, 0.0f}}, "0.9405"},
        {62, {{62, 0.5f}}, "1.0000"},
        {64, {{64, 0.0f}}, "-12 semi-tones (right click)"},
        {64, {{64, 0.5f}}, "+0 semi-tones (right click)"},
        {152, {{152, 1.0f}}, "+12 semi-tones (right click)"},
        {159, {{159, 0.0f}}, "-1.0000"},
        {63, {{63, 0.5f}}, ""},
        {480, {{480, 0.0f}}, "Low : 10 octaves bellow"},
        {480, {{480, 0.5f}}, "Tuned"},
        {520, {{520, 1.0f}}, "2 octaves above"},
        // Group ids show the bank's first oscillator.
        {932, {{63, 1.0f}, {481, 1.0f}}, "+12 semi-tones"},
        {932, {{63, 1.0f}, {481, 0.5f}}, "+12 semi-tones"},
        {932, {{63, 1.0f}, {481, below(0.5)}}, "+6 octaves"},
        {932, {{63, 0.5f}}, "+0 octaves"},
        {932, {{63, 0.55f}}, "+0 octaves + fifth"},
        {932, {{63, 0.3f}}, "-2 octaves + fifth"},
        {932, {{63, 0.0f}}, "-6 octaves"},
        {974, {{96, 1.0f}, {496, 1.0f}}, "+12 semi-tones"},
        {1016, {{129, 0.0f}, {511, 0.0f}}, "-6 octaves"},
        {933, {{481, 0.0f}}, "octave-fifth"},
        {975, {{496, 0.5f}}, "semi-tones"},
        {1017, {{511, below(0.5)}}, "octave-fifth"},
        {934, {{61, 1.0f}}, "0.50"},
        {976, {{94, 1.0f}}, "0.50"},
        {1018, {{127, 1.0f}}, "0.50"},
        {940, {{65, 1.0f}}, "1.0000"},
        {942, {{67, 1.0f}}, "1.0000"},
        {944, {{71, 1.0f}}, "1.0000"},
        {1028, {{137, 0.0f}}, "-1.0000"},
        // Portamento and pans (two blanks before L).
        {160, {{160, 1.0f}}, "38415.00 ms"},
        {161, {{161, 0.25f}}, "R:0.25  L:0.75"},
        {162, {{162, 1.0f}}, "R:1.00  L:0.00"},
        // Filter bank, mixer, noise.
        {163, {{163, 0.0f}}, "-60.00 dB"},
        {188, {{188, 0.75f}}, "0.75"},
        {189, {{189, 0.5f}}, "-12.00 dB"},
        {205, {{205, 0.05f}}, "-80.00 dB"},
        {221, {{221, 1.0f}}, "1.0000"},
        {223, {{223, 0.3f}}, "1000.00 Hz"},
        // LFOs: slow, normal and tempo-synced rates.
        {224, {{224, 1.0f}, {385, 0.0f}}, "1.0000 Hz"},
        {224, {{224, 1.0f}, {385, below(1.0 / 3.0)}}, "1.0000 Hz"},
        {224, {{224, 1.0f}, {385, atOrAbove(1.0 / 3.0)}}, "20.00 Hz"},
        {224, {{224, 1.0f}, {385, 0.5f}}, "20.00 Hz"},
        {224, {{224, 1.0f}, {385, below(2.0 / 3.0)}}, "20.00 Hz"},
        {224, {{224, 1.0f}, {385, atOrAbove(2.0 / 3.0)}}, "Tempo*9"},
        {224, {{224, 1.0f}, {385, 1.0f}}, "Tempo*9"},
        {224, {{224, 0.0f}, {385, 1.0f}}, "Tempo/8"},
        {230, {{230, 0.4375f}, {386, 1.0f}}, "Tempo*1"},
        {230, {{230, below(0.4375)}, {386, 1.0f}}, "Tempo/2"},
        {230, {{230, 0.0f}, {386, 0.0f}}, "0.0003 Hz"},
        {225, {{225, 0.5f}}, "0.25"},
        {226, {{226, 1.0f}}, "3000.00 ms"},
        {233, {{233, 0.25f}}, "13.00 ms"},
        {235, {{235, 0.0f}}, "-1.0000"},
        // Sequencer.
        {236, {{236, 0.0f}, {388, 0.0f}}, "Tempo/8"},
        {236, {{236, 1.0f}, {388, below(0.5)}}, "Tempo*9"},
        {236, {{236, 1.0f}, {388, 0.5f}}, "20.00 Hz"},
        {240, {{240, 0.25f}}, "13.00 ms"},
        {241, {{241, 1.0f}}, "1250.00 ms"},
        {242, {{242, 1.0f}}, "1.0000"},
        {243, {{243, 0.0f}}, "-1.00"},
        {243, {{243, 0.5f}}, "0.00"},
        {244, {{244, 0.5f}}, "0.50"},
        {249, {{249, 1.0f}}, "1.00"},
        {272, {{272, 0.25f}}, "-0.50"},
        {360, {{360, 0.0f}}, "Stop"},
        {360, {{360, 0.75f}}, "Step 7"},
        {360, {{360, 0.95f}}, "Random"},
        {367, {{367, 0.7f}}, "Step 6"},
        // Stereo delay: the tempo ratio reversed.
        {273, {{273, 0.0f}, {384, 0.0f}}, "Tempo*8"},
        {273, {{273, 1.0f}, {384, below(0.5)}}, "Tempo/9"},
        {274, {{274, 0.5f}, {384, 0.0f}}, "Tempo/2"},
        {273, {{273, 1.0f}, {384, 0.5f}}, "5000.00 ms"},
        {274, {{274, 0.5f}, {384, 1.0f}}, "500.00 ms"},
        {280, {{280, 1.0f}}, "12.00 dB"},
        // Chorus and phaser.
        {281, {{281, 0.5f}}, "0.50"},
        {282, {{282, 1.0f}}, "30.00 ms"},
        {283, {{283, 1.0f}}, "15.00 Hz"},
        {284, {{284, 1.0f}}, "1.50 Hz"},
        {285, {{285, 0.5f}}, "0.50"},
        {287, {{287, 0.0f}}, "-100.00 dB"},
        {348, {{348, 0.5f}}, "Middle"},
        {288, {{288, 0.05f}}, "40.00 Hz"},
        {289, {{289, 0.5f}}, "0.50"},
        {290, {{290, 0.3f}}, "5.00 Hz"},
        {291, {{291, 1.0f}}, "12.00 dB"},
        {292, {{292, 0.5f}}, "0.50 "},
        {293, {{293, 0.5f}}, "0.50"},
        {349, {{349, 0.5f}}, "12-stages"},
        // Followers: the range picks short or long times.
        {294, {{294, 1.0f}, {758, 0.0f}}, "30.00 ms"},
        {294, {{294, 1.0f}, {758, below(0.5)}}, "30.00 ms"},
        {294, {{294, 1.0f}, {758, 0.5f}}, "300.00 ms"},
        {300, {{300, 0.0f}, {761, 1.0f}}, "2.00 ms"},
        {301, {{301, 0.5f}}, "-12.00 dB"},
        {758, {{758, 0.5f}}, "long"},
        {451, {{451, 0.27f}}, "1.0000"},
        {458, {{458, 0.31f}}, "1.2400"},
        {472, {{472, 0.96f}}, "4.0000"},
        // Sample and hold, ring modulator, frequency shifter, detune.
        {302, {{302, 1.0f}}, "200.00 Hz"},
        {304, {{304, 0.1f}}, "0.25 Hz"},
        {303, {{303, 0.25f}}, "13.00 ms"},
        {305, {{305, 1.0f}}, "38415.00 ms"},
        {306, {{306, 1.0f}}, "5000.00 Hz"},
        {307, {{307, 0.5f}}, "0.50"},
        {309, {{309, 0.0f}}, "-1.0000"},
        {310, {{310, 1.0f}, {389, 0.0f}}, "1024.00 Hz"},
        {310, {{310, 0.0f}, {389, below(0.2)}}, "2.00 Hz"},
        {310, {{310, 1.0f}, {389, 0.2f}}, "5.00 Hz"},
        {310, {{310, 0.0f}, {389, 0.4f}}, "-50.00 Hz"},
        {310, {{310, 1.0f}, {389, 0.6f}}, "500.00 Hz"},
        {310, {{310, 0.0f}, {389, 0.8f}}, "-5000.00 Hz"},
        {389, {{389, 0.2f}}, "2"},
        {311, {{311, 0.5f}}, "0.50"},
        {314, {{314, 1.0f}}, "1.0000"},
        {315, {{315, 0.5f}}, "0.50"},
        // Formant filter.
        {316, {{316, 0.5f}}, "0.50"},
        {317, {{317, 1.0f}}, "1.0000"},
        {318, {{318, 0.2f}}, "200.00 Hz"},
        {328, {{328, 0.8f}}, "6.00 dB"},
        {329, {{329, 0.1f}}, "4.00"},
        {341, {{341, 0.0f}}, "-1.0000"},
        // General, bend ranges, trigger delay.
        {342, {{342, 0.2f}}, "-20.00 dB"},
        {343, {{343, 1.0f}}, "1.0595"},
        {344, {{344, 0.0f}}, "1 semi-tone"},
        {344, {{344, 1.5f / 47.0f}}, "2 semi-tones"},
        {344, {{344, 11.5f / 47.0f}}, "1 octave"},
        {344, {{344, 12.5f / 47.0f}}, "13 semi-tones"},
        {344, {{344, 0.5f}}, "2 octaves"},
        {344, {{344, 35.5f / 47.0f}}, "3 octaves"},
        {344, {{344, 1.0f}}, "4 octaves"},
        {345, {{345, 0.25f}}, "0.2500"},
        {707, {{707, 0.2f}}, "500.00 ms"},
        {708, {{708, 1.0f}}, "3000.00 ms"},
        {709, {{709, 0.5f}}, "parallel"},
        // No text.
        {245, {{245, 0.5f}}, ""},
        {346, {{346, 1.0f}}, ""},
        {390, {}, ""},
        {391, {}, ""},
        {799, {}, ""},
        {929, {}, ""},
        {930, {}, ""},
        {935, {}, ""},
        {1029, {}, ""},
        {-1, {}, ""},
        {std::numeric_limits<std::int32_t>::min(), {}, ""},
        {std::numeric_limits<std::int32_t>::max(), {}, ""},
    };
    // Bend ranges divide 0 to 1 into 47 intervals and count from one: 1.5 / 47 shows 2 semi-tones,
    // and 0.5 * 47 = 23.5 shows the 24th, written as 2 octaves. Multiples of twelve read as
    // octaves, with the singular for 12. The signed amounts have a flat middle, so 0.46 still
    // shows 0.0000 while 0.45 shows -0.0001.
    return rows;
}

void expectCases() {
    for (const Case& c : cases()) {
        // The index is printed on failure, but several rows share one, so the two texts are needed
        // to tell which row failed.
        EXPECT_EQ(textOf(c.index, c.settings), c.text) << "index " << c.index;
    }
}

TEST(ParameterDisplay, FormulaFamilies) {
    expectCases();
}

// Each named choice at both sides of each of its bounds: a value equal to a bound (or the
// first float above a bound that no float equals) takes the text above it.
TEST(ParameterDisplay, ChoiceBounds) {
    // Describes one list of names: n rising bounds separate n + 1 texts. The parameter is kept
    // apart from the index because the two can differ, as with 1017, which reads 511.
    struct Choice {
        std::int32_t index;
        ParameterIndex parameter;
        // Kept as doubles because bounds such as 1/7 or 0.7 have no exact float; the helpers pick
        // the floats on either side.
        std::vector<double> bounds;
        std::vector<const char*> texts;
    };
    const Choice choices[] = {
        {432,
         432,
         {1. / 7, 2. / 7, 3. / 7, 4. / 7, 5. / 7, 6. / 7},
         {"LowPass 12dB", "BandPass 12dB", "Notch", "HighPass 12dB", "LowShell 12dB",
          "HighShell 12dB", "Bell 12dB"}},
        {485,
         485,
         {1. / 6, 2. / 6, 0.5, 4. / 6, 5. / 6},
         {"Low : 10 octaves bellow", "2 octaves bellow", "1 octave bellow", "Tuned",
          "1 octave above", "2 octaves above"}},
        {361,
         361,
         {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9},
         {"Stop", "Step 1", "Step 2", "Step 3", "Step 4", "Step 5", "Step 6", "Step 7", "Step 8",
          "Random"}},
        {348, 348, {1. / 3, 2. / 3}, {"Simple", "Middle", "Complex"}},
        {349, 349, {0.5}, {"6-stages", "12-stages"}},
        {761, 761, {0.5}, {"short", "long"}},
        {389, 389, {0.2, 0.4, 0.6, 0.8}, {"1", "2", "3", "4", "5"}},
        {709, 709, {1. / 3, 2. / 3}, {"separate", "parallel", "serie"}},
        {1017, 511, {0.5}, {"octave-fifth", "semi-tones"}},
    };
    for (const Choice& c : choices) {
        // Stops the test before texts[k + 1] could be read past the end of a list that is too
        // short.
        ASSERT_EQ(c.texts.size(), c.bounds.size() + 1);
        // Values outside 0 to 1 take the first or the last text and never index beyond the names.
        EXPECT_EQ(textOf(c.index, {{c.parameter, -1.0f}}), c.texts.front()) << c.index;
        EXPECT_EQ(textOf(c.index, {{c.parameter, 2.0f}}), c.texts.back()) << c.index;
        // Bound k parts text k from text k + 1. For 361 the bound 0.7 has k = 6: 0.69999999 gives
        // "Step 6" and 0.70000005 gives "Step 7". Testing with a plain 0.7f would land on the
        // lower side.
        for (std::size_t k = 0; k < c.bounds.size(); ++k) {
            EXPECT_EQ(textOf(c.index, {{c.parameter, below(c.bounds[k])}}), c.texts[k])
                << c.index << " below " << c.bounds[k];
            EXPECT_EQ(textOf(c.index, {{c.parameter, atOrAbove(c.bounds[k])}}), c.texts[k + 1])
                << c.index << " at " << c.bounds[k];
        }
    }
}

// The indexes with a text: 391, whatever the stored values, and no text is longer than the
// buffer. Every value a host or a chunk can store, for the index's own parameter and for the
// mode switch it reads (the two splits put either on each side of every pair).
TEST(ParameterDisplay, EveryIndexWithStrangeValues) {
    // Values that break ordinary comparisons or conversions: NaN fails every ordering test, and
    // the infinities and 1e30 don't fit an integer.
    const float strange[] = {kNaN, -kNaN, kInf, -kInf, 1e30f, -1e30f, -1.0f, 0.0f};
    // Ordinary values for the other half of a pair. They fall below 1/3, between the thirds, on
    // 0.5 and above 2/3, so the switches with two or three positions reach each of them.
    const float others[] = {0.0f, 0.3f, 0.5f, 1.0f};
    // Takes any reader and checks all indexes with it. The ASSERT lines leave only this lambda, so
    // the remaining sweeps still run after a failure.
    const auto sweep = [](auto read, const char* what) {
        int withText = 0;
        // Runs two indexes past each end, where the text has to be empty.
        for (std::int32_t index = -2; index <= kGuiIndexCount + 1; ++index) {
            // Eight spare bytes behind the size that is passed on; the first of them is checked to
            // catch a write past the buffer.
            char text[ParameterTextBuffer::kSize + 8];
            std::memset(text, 'x', sizeof text);
            const std::size_t length = writeParameterValueText(index, StoredValues(read), text,
                                                               ParameterTextBuffer::kSize);
            ASSERT_EQ(length, std::strlen(text)) << index << " " << what;
            ASSERT_LT(length, ParameterTextBuffer::kSize) << index << " " << what;
            ASSERT_EQ(text[ParameterTextBuffer::kSize], 'x') << index << " " << what;
            withText += length > 0 ? 1 : 0;
            if (index < 0 || index >= kGuiIndexCount) {
                EXPECT_EQ(length, 0u) << index;
            }
        }
        // Whether an index has a text depends on the index alone. The total isn't simply the
        // indexes 0 to 390: 63 and 245 have no text, while 932 has one.
        EXPECT_EQ(withText, 391) << what;
    };
    // Each strange value makes one uniform sweep and 4 * 4 mixed ones, so 8 * 17 = 136 sweeps in
    // all.
    for (const float s : strange) {
        sweep([s](ParameterIndex) noexcept { return s; }, "all strange");
        for (const float o : others) {
            // Parity separates pairs such as 224 and 385 or 432 and 433. It can't separate 230 and
            // 386, both even, or 63 and 481, both odd; the split at 380 does that. A new pair with
            // equal parity on one side of 380 would need another split.
            sweep([s, o](ParameterIndex p) noexcept { return p % 2 == 0 ? s : o; }, "even");
            sweep([s, o](ParameterIndex p) noexcept { return p % 2 == 1 ? s : o; }, "odd");
            sweep([s, o](ParameterIndex p) noexcept { return p < 380 ? s : o; }, "low");
            sweep([s, o](ParameterIndex p) noexcept { return p >= 380 ? s : o; }, "high");
        }
    }
}

// Strange input is neither rejected nor replaced; the text shows what the formula yields. A NaN
// that selects among named choices fails each comparison and ends at the last one, as in "Bell
// 12dB", whereas a NaN turned into a step number counts as 0 and gives -12 semi-tones.
TEST(ParameterDisplay, StrangeValuesAreShownAsTheyComeOut) {
    // The offset is added after saturation in a type wider than 32 bits, or -2147483659, which
    // lies below the 32-bit minimum of -2147483648, would wrap round. In the pan text the left
    // side is one minus the right, so an infinite right gives a left of minus infinity.
    const Case rows[] = {
        {4, {{4, kNaN}}, "nan"},
        {4, {{4, 1e30f}}, "1000000015047466219876688855040.00"},
        {4, {{4, -kInf}}, "-inf"},
        {0, {{0, kInf}}, "inf ms"},
        {0, {{0, -kInf}}, "-1.00 ms"},
        // Integer steps saturate: NaN counts as 0, huge values as the 32-bit ends.
        {64, {{64, kNaN}}, "-12 semi-tones (right click)"},
        {64, {{64, -1e30f}}, "-2147483659 semi-tones (right click)"},
        {64, {{64, 1e30f}}, "+2147483636 semi-tones (right click)"},
        {932, {{63, 1e30f}}, "+1073741818 octaves"},
        {932, {{63, -1e30f}, {481, 1.0f}}, "-2147483659 semi-tones"},
        {344, {{344, kNaN}}, "1 semi-tone"},
        {344, {{344, 1e30f}}, "2147483649 semi-tones"},
        {344, {{344, -1.0f}}, "-46 semi-tones"},
        {224, {{224, kNaN}, {385, 1.0f}}, "Tempo*9"},
        {224, {{224, 0.5f}, {385, kNaN}}, "Tempo*2"},
        {273, {{273, kNaN}, {384, 0.0f}}, "Tempo/9"},
        {432, {{432, kNaN}, {433, kNaN}}, "Bell 12dB"},
        {3, {{3, kNaN}}, "nan ms"},
        {161, {{161, kInf}}, "R:inf  L:-inf"},
        {310, {{310, 1.0f}, {389, kNaN}}, "5000.00 Hz"},
    };
    for (const Case& c : rows) {
        EXPECT_EQ(textOf(c.index, c.settings), c.text) << "index " << c.index;
    }
}

// With each parameter at 1, index 0 reads "38415.00 ms" in full, which leaves enough to cut at
// every size tried.
TEST(ParameterDisplay, TextsAreCutToTheBuffer) {
    const auto read = [](ParameterIndex) noexcept { return 1.0f; };
    char text[16];
    std::memset(text, 'x', sizeof text);
    // Six bytes hold five characters and the terminator. The result is the length written, not the
    // length the full text would need, so a caller can't detect the cut from it.
    EXPECT_EQ(writeParameterValueText(0, StoredValues(read), text, 6), 5u);
    EXPECT_STREQ(text, "38415");
    EXPECT_EQ(text[6], 'x');
    EXPECT_EQ(writeParameterValueText(0, StoredValues(read), text, 1), 0u);
    EXPECT_STREQ(text, "");
    // The '8' is left from the previous call: with size 1 only the terminator at byte 0 is
    // written.
    EXPECT_EQ(text[1], '8');
    // Byte 0 is set again because the last call put a terminator there, and a second one would go
    // unnoticed.
    text[0] = 'x';
    EXPECT_EQ(writeParameterValueText(0, StoredValues(read), text, 0), 0u);
    EXPECT_EQ(text[0], 'x');
}

// Names and value texts share one storage: the pointer got for the name reads "Note Hold" once the
// value text is asked for. Show or copy one before requesting the other.
TEST(ParameterDisplay, SharesTheTextBufferWithTheLongNames) {
    ProgramRecord record;
    record.storeParameter(3, 1.0f);
    const auto read = [&record](ParameterIndex p) noexcept { return record.getParameter(p); };
    ParameterTextBuffer buffer;
    const char* name = buffer.getParameterLongName(3);
    EXPECT_STREQ(name, "ReleaseTime Vca1");
    EXPECT_EQ(getParameterValueText(buffer, 3, StoredValues(read)), name);
    EXPECT_STREQ(name, "Note Hold");
    // An index without a text empties the buffer, so the previous text can't be mistaken for its
    // own.
    EXPECT_EQ(getParameterValueText(buffer, 391, StoredValues(read)), name);
    EXPECT_STREQ(name, "");
}

TEST(ParameterDisplay, TextsIgnoreADecimalCommaLocale) {
    const test_locale::DecimalCommaLocale german;
    if (!german.installed()) {
        GTEST_SKIP() << test_locale::kDecimalCommaMissing;
    }
    // Makes sure the decimal comma is really active; otherwise the table would pass without
    // testing anything.
    ASSERT_TRUE(german.inEffect());
    // Runs the whole table again, so each number format is covered, from "0.25" to "R:0.25
    // L:0.75". The check that follows shows that the point wasn't obtained by changing the locale
    // of the process.
    expectCases();
    EXPECT_TRUE(german.inEffect()) << "the process locale was switched";
}

} // namespace
} // namespace tw::plugin
