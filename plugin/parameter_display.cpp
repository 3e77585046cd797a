/*
 * Turns a parameter's stored value into the text the editor shows, with its unit or the name of a
 * choice. buildRows fills a table at compile time that gives each GUI index a family, a number
 * format or choice list, the parameter to read and sometimes a second one that selects the mode.
 * At run time writeParameterValueText finds the row, fetches the one or two stored values through
 * the caller's accessor, and addText branches on the family. All text passes through TextWriter,
 * which cuts it at the buffer's end.
 */
#include "plugin/parameter_display.h"

#include "plugin/parameter_catalogue.h"
#include "plugin/saturating_cast.h"
#include "plugin/value_tapers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string_view>

namespace tw::plugin {
namespace {

// A text under construction in a caller's buffer: every append stops at the buffer's end, and
// the terminator always fits.
class TextWriter {
public:
    // The size must be at least 1: last_ is the place kept for the terminator, and the constructor
    // already writes one. writeParameterValueText checks this before it builds a writer.
    TextWriter(char* text, std::size_t size) noexcept
        : begin_(text), at_(text), last_(text + size - 1) {
        *at_ = '\0';
    }

    void add(std::string_view part) noexcept {
        // The room leaves out the terminator's place: an empty buffer of 8 bytes takes 7
        // characters. Once the room is 0, later parts add nothing.
        const auto room = static_cast<std::size_t>(last_ - at_);
        at_ = std::copy_n(part.data(), std::min(part.size(), room), at_);
        *at_ = '\0';
    }
    // As "%.<decimals>f" in the "C" locale.
    void addFixed(double value, int decimals) noexcept {
        // A sign, the 309 digits of the largest finite double, the point and the decimals.
        char digits[320];
        const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                          std::chars_format::fixed, decimals);
        // If the conversion fails, nothing is added, and a unit added afterwards would stand
        // alone.
        if (result.ec == std::errc{}) {
            add({digits, static_cast<std::size_t>(result.ptr - digits)});
        }
    }
    // As "%d", or as "%+d" with the sign always shown.
    void addInteger(std::int64_t value, bool withSign) noexcept {
        // A 64-bit integer needs at most 20 characters with its sign, so the conversion cannot
        // fail.
        char digits[24];
        char* end = digits;
        // Only the plus sign is written by hand, since to_chars writes the minus itself. Zero
        // counts as positive and shows as "+0".
        if (withSign && value >= 0) {
            *end++ = '+';
        }
        end = std::to_chars(end, digits + sizeof digits, value).ptr;
        add({digits, static_cast<std::size_t>(end - digits)});
    }

    // Characters written so far, without the terminator.
    std::size_t size() const noexcept { return static_cast<std::size_t>(at_ - begin_); }

private:
    // begin_ <= at_ <= last_ holds throughout, and the byte at at_ is the terminator after every
    // append.
    char* begin_;
    char* at_;
    char* last_;
};

// A number shown in a unit: curve(v) times factor, with decimals and the unit's suffix. The
// factors are single-precision constants; the product is formed in double.
struct Number {
    // A plain function pointer, so that the formats below can be constants and share one type
    // whatever their curve.
    double (*curve)(float) noexcept;
    double factor;
    int decimals;
    // Includes the leading space, since addNumber puts it directly after the digits.
    std::string_view unit;
};

double raw(float v) noexcept {
    return static_cast<double>(v);
}
// Maps 0..1 to -1..+1, so 0.5 shows as 0.
double centred(float v) noexcept {
    return 2.0 * static_cast<double>(v) - 1.0;
}
// Gives a single-precision taper the signature Number::curve needs. The taper is a template
// argument, so each one yields its own ordinary function.
template <float (*Taper)(float) noexcept> double tapered(float v) noexcept {
    return static_cast<double>(Taper(v));
}

constexpr Number kExpTime{tapered<expTaper14>, 1.0, 2, " ms"};
constexpr Number kReleaseTime{tapered<envelopeTimeTaper>, 1.0, 2, " ms"};
constexpr Number kTime3000{tapered<timeTaper3000>, 1.0, 2, " ms"};
constexpr Number kTime5000{tapered<timeTaper5000>, 1.0, 2, " ms"};
// The curve of kTime5000 at a quarter of its value.
constexpr Number kSequencerSustain{tapered<timeTaper5000>, 0.25, 2, " ms"};
constexpr Number kChorusDelay{tapered<rangeTaper30>, 1.0, 2, " ms"};
constexpr Number kLongFollowerTime{tapered<followerTimeTaper>, 1.0, 2, " ms"};
// 0.1f is widened rather than written as 0.1, because the two differ as doubles and the last shown
// digit could change.
constexpr Number kShortFollowerTime{tapered<followerTimeTaper>, static_cast<double>(0.1f), 2,
                                    " ms"};
constexpr Number kFrequency{tapered<frequencyTaper>, 1.0, 2, " Hz"};
constexpr Number kRate{tapered<rateTaper20>, 1.0, 2, " Hz"};
// The factor shrinks the rate twentyfold, so four decimals are shown where kRate shows two.
constexpr Number kSlowLfoRate{tapered<rateTaper20>, static_cast<double>(0.05f), 4, " Hz"};
constexpr Number kSampleHoldRate{tapered<rateTaper20>, 10.0, 2, " Hz"};
constexpr Number kRingRate{tapered<rateTaper5000>, 1.0, 2, " Hz"};
constexpr Number kFineRate{tapered<fineTaper15>, 1.0, 2, " Hz"};
constexpr Number kStereoRate{tapered<fineTaper15>, static_cast<double>(0.1f), 2, " Hz"};
constexpr Number kLevelDb{tapered<levelDbTaper>, 1.0, 2, " dB"};
constexpr Number kGainDb{tapered<gainDbTaper>, 1.0, 2, " dB"};
constexpr Number kAmount{tapered<signedAmountTaper>, 1.0, 4, ""};
constexpr Number kTune{tapered<ratioTaper>, 1.0, 4, ""};
constexpr Number kResonance{tapered<rangeTaper20>, 1.0, 2, ""};
constexpr Number kWidth{tapered<halfRangeTaper>, 1.0, 2, ""};
constexpr Number kSlope{tapered<quarterSnapTaper>, 1.0, 4, ""};
constexpr Number kRaw{raw, 1.0, 2, ""};
constexpr Number kRawFine{raw, 1.0, 4, ""};
// The unit is a single space, so 0.5 shows as "0.50" followed by a space.
constexpr Number kPhaserAmount{raw, 1.0, 2, " "};
constexpr Number kCentred{centred, 1.0, 2, ""};

// A named choice: the text of the first bound the value is below, the last text when it is
// below none (a value equal to a bound takes the text above it; NaN takes the last text).
// Bounds such as 1/7 or 0.1 are compared as the doubles nearest to them.
struct Choice {
    // The bounds must ascend, and texts must hold exactly one entry more than bounds. Nothing
    // checks this at run time.
    std::span<const double> bounds;
    std::span<const std::string_view> texts;
};

std::size_t stepOf(std::span<const double> bounds, float v) noexcept {
    std::size_t step = 0;
    // Written as "not below" rather than "at or above" so that NaN, which fails every comparison,
    // walks past all the bounds. With kThirds, 0.5 is not below 1/3 but is below 2/3, so the step
    // is 1.
    while (step < bounds.size() && !(static_cast<double>(v) < bounds[step])) {
        ++step;
    }
    return step;
}

std::string_view pick(const Choice& choice, float v) noexcept {
    // The step can equal the number of bounds, which is why the last text needs no bound of its
    // own.
    return choice.texts[stepOf(choice.bounds, v)];
}

constexpr std::array<double, 1> kHalves = {0.5};
// addText also compares the LFO mode with these two bounds.
constexpr std::array<double, 2> kThirds = {1.0 / 3.0, 2.0 / 3.0};
// Used both for the shifter range's text and for picking its curve, so the shown range and the
// frequency change at the same values.
constexpr std::array<double, 4> kFifths = {0.2, 0.4, 0.6, 0.8};
constexpr std::array<double, 5> kSixths = {1.0 / 6.0, 2.0 / 6.0, 0.5, 4.0 / 6.0, 5.0 / 6.0};
constexpr std::array<double, 6> kSevenths = {1.0 / 7.0, 2.0 / 7.0, 3.0 / 7.0,
                                             4.0 / 7.0, 5.0 / 7.0, 6.0 / 7.0};
constexpr std::array<double, 9> kTenths = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};

constexpr std::array<std::string_view, 7> kFilterTypeTexts = {
    "LowPass 12dB",  "BandPass 12dB",  "Notch",    "HighPass 12dB",
    "LowShell 12dB", "HighShell 12dB", "Bell 12dB"};
constexpr std::array<std::string_view, 6> kOscillatorRangeTexts = {
    "Low : 10 octaves bellow", "2 octaves bellow", "1 octave bellow", "Tuned",
    "1 octave above",          "2 octaves above"};
constexpr std::array<std::string_view, 2> kRangeModeTexts = {"octave-fifth", "semi-tones"};
constexpr std::array<std::string_view, 10> kNextStepTexts = {"Stop",   "Step 1", "Step 2", "Step 3",
                                                             "Step 4", "Step 5", "Step 6", "Step 7",
                                                             "Step 8", "Random"};
constexpr std::array<std::string_view, 3> kChorusTypeTexts = {"Simple", "Middle", "Complex"};
constexpr std::array<std::string_view, 2> kPhaserTypeTexts = {"6-stages", "12-stages"};
constexpr std::array<std::string_view, 2> kFollowerRangeTexts = {"short", "long"};
constexpr std::array<std::string_view, 5> kShifterRangeTexts = {"1", "2", "3", "4", "5"};
constexpr std::array<std::string_view, 3> kTriggerModeTexts = {"separate", "parallel", "serie"};

// Each Choice only refers to the arrays above, which are constants of static duration and so
// outlive it. The number of texts must stay one above the number of bounds when either array
// changes.
constexpr Choice kFilterType{kSevenths, kFilterTypeTexts};
constexpr Choice kOscillatorRange{kSixths, kOscillatorRangeTexts};
constexpr Choice kRangeMode{kHalves, kRangeModeTexts};
constexpr Choice kNextStep{kTenths, kNextStepTexts};
constexpr Choice kChorusType{kThirds, kChorusTypeTexts};
constexpr Choice kPhaserType{kHalves, kPhaserTypeTexts};
constexpr Choice kFollowerRange{kHalves, kFollowerRangeTexts};
constexpr Choice kShifterRange{kFifths, kShifterRangeTexts};
constexpr Choice kTriggerMode{kThirds, kTriggerModeTexts};

// How a GUI index's text is made. The families after Choice read a second parameter, a mode
// switch of the same module, unless they say otherwise.
enum class Family : std::uint8_t {
    None,
    Number,
    Choice,
    ReleaseTime,      // "Note Hold" at exactly 1, else a release time (no mode)
    Chord,            // semitones -12..+12 (no mode)
    Pan,              // right and left shares (no mode)
    BendRange,        // semitones 1..48, whole octaves by name (no mode)
    FilterType,       // the filter model picks the own model's name or the type's name
    BankRange,        // the bank's first oscillator's frequency in semitones or octaves
    LfoRate,          // slow, normal or tempo-synced
    SequencerRate,    // free or tempo-synced
    DelayTime,        // free or tempo-synced, the tempo ratio reversed
    FollowerTime,     // short or long range
    ShifterFrequency, // the shifter's range picks the curve
};

struct Row {
    // A default row has no text, so a GUI index that buildRows does not mention shows as empty.
    Family family = Family::None;
    // Set for Family::Number only and read without a null test there; choice likewise belongs to
    // Family::Choice alone.
    const Number* number = nullptr;
    const Choice* choice = nullptr;
    ParameterIndex value = -1; // the parameter whose stored value v is shown
    ParameterIndex mode = -1;  // the second parameter m, or -1
};

using Rows = std::array<Row, kGuiIndexCount>;

// Fills first to last inclusive. Each row reads the parameter with its own GUI index, and a later
// call for the same row replaces the earlier one.
constexpr void number(Rows& rows, int first, int last, const Number& n) {
    for (int i = first; i <= last; ++i) {
        rows[static_cast<std::size_t>(i)] = {Family::Number, &n, nullptr, i, -1};
    }
}
constexpr void number(Rows& rows, int index, const Number& n) {
    number(rows, index, index, n);
}
constexpr void choice(Rows& rows, int index, const Choice& c) {
    rows[static_cast<std::size_t>(index)] = {Family::Choice, nullptr, &c, index, -1};
}
// For families whose formatting is coded in addText, so neither a number nor a choice is attached.
// Families that use m must be given a mode here.
constexpr void special(Rows& rows, int index, Family family, ParameterIndex mode = -1) {
    rows[static_cast<std::size_t>(index)] = {family, nullptr, nullptr, index, mode};
}

// The index arithmetic follows repeated modules: a fixed start plus a stride per module. Since the
// result is a constant, a row index outside the table stops the build instead of writing past it.
constexpr Rows buildRows() {
    Rows r{};
    for (int a = 0; a < 2; ++a) { // VCA 1, 2
        const int base = 8 * a;
        number(r, base, base + 2, kExpTime);
        special(r, base + 3, Family::ReleaseTime);
        number(r, base + 4, base + 5, kRaw);
        number(r, base + 6, kLevelDb);
        number(r, base + 7, kAmount);
    }
    for (int e = 0; e < 6; ++e) { // envelopes 1 to 6
        const int base = 16 + 4 * e;
        number(r, base, base + 1, kExpTime);
        number(r, base + 2, kReleaseTime);
        number(r, base + 3, kRaw);
    }
    for (int f = 0; f < 3; ++f) { // filters 1 to 3
        const int base = 40 + 7 * f;
        number(r, base, kFrequency);
        number(r, base + 1, kResonance);
        number(r, base + 2, kGainDb);
        number(r, base + 3, base + 6, kAmount);
        // The type and model lie in a separate block with a stride of 5: filter 2 shows parameter
        // 437 and takes its mode from 438.
        special(r, 432 + 5 * f, Family::FilterType, 433 + 5 * f);
    }
    for (int o = 0; o < 9; ++o) { // oscillators 1 to 9; the frequency has no text
        const int base = 61 + 11 * o;
        number(r, base, kWidth);
        number(r, base + 1, kTune);
        special(r, base + 3, Family::Chord);
        number(r, base + 4, base + 10, kAmount);
        // A stride of 5 here too, apart from the 11 of the other oscillator values: oscillator 3
        // has its range at 490.
        choice(r, 480 + 5 * o, kOscillatorRange);
    }
    for (int b = 0; b < 3; ++b) { // group ids: the bank's first oscillator's values
        const auto at = [&r, b](int k) -> Row& {
            return r[static_cast<std::size_t>(930 + 42 * b + k)];
        };
        // A bank is three oscillators, so 33 is three strides of 11 and the 15 below three strides
        // of 5.
        const ParameterIndex oscillator = 33 * b;
        const ParameterIndex rangeMode = 481 + 15 * b;
        // These rows are filled directly because the GUI index differs from the parameter read.
        // For the second bank, row 974 shows parameter 96 with mode 496. Parameter 63 is the
        // oscillator frequency, which has no text under its own index.
        at(2) = {Family::BankRange, nullptr, nullptr, 63 + oscillator, rangeMode};
        at(3) = {Family::Choice, nullptr, &kRangeMode, rangeMode, -1};
        at(4) = {Family::Number, &kWidth, nullptr, 61 + oscillator, -1};
        // Offsets 4, 5, 6, 9 and 10 from the oscillator's start at 61. Offsets 7 and 8 have no row
        // in the group, so the list cannot be a plain range.
        constexpr std::array<ParameterIndex, 5> kAmounts = {65, 66, 67, 70, 71};
        for (std::size_t k = 0; k < kAmounts.size(); ++k) {
            at(10 + static_cast<int>(k)) = {Family::Number, &kAmount, nullptr,
                                            kAmounts[k] + oscillator, -1};
        }
    }
    number(r, 160, kExpTime); // portamento
    special(r, 161, Family::Pan);
    special(r, 162, Family::Pan);
    number(r, 163, 176, kGainDb); // filter bank
    number(r, 177, 188, kRaw);
    number(r, 189, kLevelDb);
    number(r, 190, 205, kLevelDb); // mixer
    number(r, 206, 221, kAmount);
    number(r, 222, 223, kFrequency); // noise filters
    for (int n = 0; n < 2; ++n) {    // LFO 1, 2
        const int base = 224 + 6 * n;
        // LFO 1 takes its mode from 385 and LFO 2 from 386.
        special(r, base, Family::LfoRate, 385 + n);
        number(r, base + 1, kWidth);
        number(r, base + 2, kTime3000);
        number(r, base + 3, kExpTime);
        number(r, base + 4, base + 5, kAmount);
    }
    special(r, 236, Family::SequencerRate, 388); // sequencer
    number(r, 237, 240, kExpTime);
    number(r, 241, kSequencerSustain);
    number(r, 242, kAmount);
    number(r, 243, kCentred);
    number(r, 244, kRaw);
    number(r, 249, 272, kCentred);
    for (int i = 360; i <= 367; ++i) {
        choice(r, i, kNextStep);
    }
    // Both delay times follow the one mode switch at 384.
    special(r, 273, Family::DelayTime, 384); // stereo delay
    special(r, 274, Family::DelayTime, 384);
    number(r, 275, 280, kLevelDb);
    number(r, 281, kRaw); // chorus
    number(r, 282, kChorusDelay);
    number(r, 283, kFineRate);
    number(r, 284, kStereoRate);
    number(r, 285, kRaw);
    number(r, 286, 287, kLevelDb);
    choice(r, 348, kChorusType);
    number(r, 288, kFrequency); // phaser
    number(r, 289, kRaw);
    number(r, 290, kFineRate);
    number(r, 291, kLevelDb);
    number(r, 292, kPhaserAmount);
    number(r, 293, kRaw);
    choice(r, 349, kPhaserType);
    for (int n = 0; n < 4; ++n) { // envelope and keyboard followers
        // Times are at 294, 296, 298 and 300, each followed by its level, with the range switches
        // at 758 to 761. The switch has its own text too, and it changes at 0.5 just as the time
        // format in addText does.
        special(r, 294 + 2 * n, Family::FollowerTime, 758 + n);
        number(r, 295 + 2 * n, kLevelDb);
        choice(r, 758 + n, kFollowerRange);
        number(r, 451 + 7 * n, kSlope);
    }
    number(r, 302, kSampleHoldRate); // sample and hold
    number(r, 303, kExpTime);
    number(r, 304, kSampleHoldRate);
    number(r, 305, kExpTime);
    number(r, 306, kRingRate); // ring modulator
    number(r, 307, kRaw);
    number(r, 308, 309, kAmount);
    // Parameter 389 is used twice: as the mode that picks the curve here, and as a value with its
    // own text in the next row.
    special(r, 310, Family::ShifterFrequency, 389); // frequency shifter
    choice(r, 389, kShifterRange);
    number(r, 311, kRaw);
    number(r, 312, 314, kAmount);
    number(r, 315, kRaw); // voice detune
    number(r, 316, kRaw); // formant filter
    number(r, 317, kAmount);
    for (int n = 0; n < 4; ++n) {
        number(r, 318 + 3 * n, kFrequency);
        number(r, 319 + 3 * n, kGainDb);
        number(r, 320 + 3 * n, kResonance);
    }
    number(r, 330, 341, kAmount);
    number(r, 342, kGainDb); // general
    number(r, 343, kTune);
    special(r, 344, Family::BendRange);
    number(r, 345, kRawFine);
    number(r, 707, 708, kTime3000); // trigger delay
    choice(r, 709, kTriggerMode);
    return r;
}

// Holds pointers to the format constants above, so those must remain objects of static duration.
constexpr Rows kRows = buildRows();

constexpr std::size_t textCount() {
    return static_cast<std::size_t>(std::count_if(
        kRows.begin(), kRows.end(), [](const Row& row) { return row.family != Family::None; }));
}
// Catches a row dropped or overwritten by a slip in the index arithmetic. Adding or removing a
// text means changing this count as well.
static_assert(textCount() == 391);

void addNumber(TextWriter& out, const Number& n, float v) noexcept {
    // The factor is applied after the curve, so it scales the shown result and not the position on
    // the curve.
    out.addFixed(n.curve(v) * n.factor, n.decimals);
    out.add(n.unit);
}

// The semitone count shown for a stored value scaled by span: offset - trunc(-span * v).
// Wide enough that a saturated truncation cannot overflow it.
std::int64_t semitones(std::int64_t offset, double span, float v) noexcept {
    // Truncation drops the fraction, so a semitone shows only once it is fully reached. With
    // offset -12 and span 24, 0.5 gives -12 + 12 = 0, and 0.53, at 12.72, still gives 0.
    return offset - saturatingTrunc(-span * static_cast<double>(v));
}

// A tempo ratio step as a multiple or a fraction of the tempo; reversed for the delay times.
void addTempo(TextWriter& out, float v, bool reversed) noexcept {
    const std::int64_t step = saturatingTrunc(static_cast<double>(tempoRatioTaper(v)));
    // The direction goes into the sign's text and the size into the number. A step of 3 gives
    // "Tempo*3" and -3 gives "Tempo/3"; with reversed set the two swap.
    out.add((step > 0) != reversed ? "Tempo*" : "Tempo/");
    // The step is held in 64 bits, so negating even the lowest 32-bit value cannot overflow.
    out.addInteger(step < 0 ? -step : step, false);
}

void addBankRange(TextWriter& out, float p, float m) noexcept {
    // The same count serves both modes: semitones when m is at least 0.5, otherwise half-octave
    // steps.
    const std::int64_t n = semitones(-12, 24.0, p);
    if (m >= 0.5f) {
        out.addInteger(n, true);
        out.add(" semi-tones");
        return;
    }
    const double half = static_cast<double>(n) * 0.5;
    // Halving an integer is exact in a double, so the equality below reliably tells even counts
    // from odd ones. A count of 6 gives "+3 octaves", and 7 gives 3.5 and so "+3 octaves + fifth".
    const std::int32_t octaves = saturatingTrunc(half);
    out.addInteger(octaves, true);
    out.add(half == static_cast<double>(octaves) ? " octaves" : " octaves + fifth");
}

void addBendRange(TextWriter& out, float v) noexcept {
    // Stored values 0..1 give 1..48. For 0.25, 47 * 0.25 = 11.75 truncates to 11, which makes 12
    // and shows as "1 octave".
    const std::int64_t n = semitones(1, 47.0, v);
    switch (n) {
    case 1:
        out.add("1 semi-tone");
        return;
    case 12:
        out.add("1 octave");
        return;
    case 24:
    case 36:
    case 48:
        // Only exact multiples of 12 get here, so the division leaves no remainder: 36 gives "3
        // octaves".
        out.addInteger(n / 12, false);
        out.add(" octaves");
        return;
    default:
        out.addInteger(n, false);
        out.add(" semi-tones");
    }
}

// v and m are stored values before any curve. Families without a mode receive 0 for m and do not
// read it.
void addText(TextWriter& out, const Row& row, float v, float m) noexcept {
    switch (row.family) {
    case Family::None:
        return;
    case Family::Number:
        addNumber(out, *row.number, v);
        return;
    case Family::Choice:
        out.add(pick(*row.choice, v));
        return;
    case Family::ReleaseTime:
        // An exact comparison: the largest float below 1 still shows a time. The row for this
        // family carries no number, so the format is named directly below.
        if (v == 1.0f) {
            out.add("Note Hold");
        } else {
            addNumber(out, kReleaseTime, v);
        }
        return;
    case Family::Chord:
        // The sign is always shown: 0 gives "-12", 0.5 gives "+0" and 1 gives "+12".
        out.addInteger(semitones(-12, 24.0, v), true);
        out.add(" semi-tones (right click)");
        return;
    case Family::Pan:
        out.add("R:");
        // The stored value is the right share and the left is what remains to 1, so 0.25 shows
        // "R:0.25  L:0.75".
        out.addFixed(static_cast<double>(v), 2);
        out.add("  L:");
        out.addFixed(1.0 - static_cast<double>(v), 2);
        return;
    case Family::BendRange:
        addBendRange(out, v);
        return;
    case Family::FilterType:
        // The model decides first: from 0.25 upwards the chosen type is not shown at all.
        out.add(m >= 0.25f ? std::string_view("Tarn Vcf") : pick(kFilterType, v));
        return;
    case Family::BankRange:
        addBankRange(out, v, m);
        return;
    case Family::LfoRate:
        // m is widened to double so that it meets the same thirds as the choice texts do. Below
        // 1/3 is slow, below 2/3 normal, and anything else, NaN included, is synced to the tempo.
        if (static_cast<double>(m) < kThirds[0]) {
            addNumber(out, kSlowLfoRate, v);
        } else if (static_cast<double>(m) < kThirds[1]) {
            addNumber(out, kRate, v);
        } else {
            addTempo(out, v, false);
        }
        return;
    case Family::SequencerRate:
        // The switch runs the other way from the LFO's: the upper half is the free rate and the
        // lower half follows the tempo.
        if (m >= 0.5f) {
            addNumber(out, kRate, v);
        } else {
            addTempo(out, v, false);
        }
        return;
    case Family::DelayTime:
        if (m >= 0.5f) {
            addNumber(out, kTime5000, v);
        } else {
            // Reversed, so a step that reads "Tempo*3" for an LFO or the sequencer reads "Tempo/3"
            // here.
            addTempo(out, v, true);
        }
        return;
    case Family::FollowerTime:
        // Both formats use one curve; the short range shows a tenth of the long one.
        addNumber(out, m >= 0.5f ? kLongFollowerTime : kShortFollowerTime, v);
        return;
    case Family::ShifterFrequency: {
        // The curve number is one more than the step. With m at 0.5 the step is 2 and the kind is
        // 3, the same number kShifterRange shows for that value.
        const int kind = 1 + static_cast<int>(stepOf(kFifths, m));
        out.addFixed(static_cast<double>(bipolarRangeTaper(v, kind)), 2);
        out.add(" Hz");
        return;
    }
    }
}

} // namespace

std::size_t writeParameterValueText(std::int32_t guiIndex, StoredValues values, char* text,
                                    std::size_t size) noexcept {
    // Must come before the writer is built, since its constructor writes into the buffer at once.
    if (text == nullptr || size == 0) {
        return 0;
    }
    // Built before the index is checked, so an unknown index or one without text leaves an empty
    // string and not the buffer's old content.
    TextWriter out(text, size);
    if (guiIndex < 0 || guiIndex >= kGuiIndexCount) {
        return 0;
    }
    const Row& row = kRows[static_cast<std::size_t>(guiIndex)];
    if (row.family == Family::None) {
        return 0;
    }
    // The accessor is called only after the row is known to have a text, and with the row's
    // parameter, which can differ from the GUI index.
    const float v = values(row.value);
    const float m = row.mode >= 0 ? values(row.mode) : 0.0f;
    addText(out, row, v, m);
    // The length after any cut, so a full buffer returns size - 1.
    return out.size();
}

const char* getParameterValueText(ParameterTextBuffer& buffer, std::int32_t guiIndex,
                                  StoredValues values) noexcept {
    // The length is not needed, because the buffer always ends up terminated, and empty when the
    // index has no text.
    writeParameterValueText(guiIndex, values, buffer.data(), ParameterTextBuffer::kSize);
    return buffer.c_str();
}

} // namespace tw::plugin
