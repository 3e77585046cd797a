// Handlers of the oscillators, the multimode filters and the keyboard-follow sources.
#include "plugin/apply/parameter_application_internal.h"
#include "plugin/value_tapers.h"

namespace tw::plugin::apply {
namespace {

// Oscillator i (0..8): settings from its two bases.
constexpr ParameterIndex oscillatorBase(int i) {
    // Each oscillator owns eleven consecutive parameters: offsets 0 to 3 feed the main message, 4
    // to 8 the FM amounts and 9 to 10 the PWM amounts. Oscillator 0 starts at 61 and oscillator 8
    // at 149, so the blocks end at 159.
    return 61 + 11 * i;
}
// The stepped settings lie apart from the continuous ones, five per oscillator: oscillator 8 has
// 518 to 522.
constexpr ParameterIndex oscillatorSwitches(int i) {
    return 478 + 5 * i;
}
// Filter i (0..2).
constexpr ParameterIndex filterBase(int i) {
    // Filter 2 starts at 54 and ends at 60, right before the first oscillator block, so the stride
    // cannot grow without an overlap.
    return 40 + 7 * i;
}
constexpr ParameterIndex filterSwitches(int i) {
    return 432 + 5 * i;
}
// The fourth source (i = 3) takes 471 to 477, directly below the oscillator switches at 478.
constexpr ParameterIndex followBase(int i) {
    return 450 + 7 * i;
}

// The oscillator codes are shared by all nine instances, so their messages carry the instance in
// field 20. Filter and follow codes are the first of a run, and the handler adds i instead.
constexpr int kCodeOscillator = 16;
constexpr int kCodeOscillatorFm = 46;
constexpr int kCodeOscillatorPwm = 47;
constexpr int kCodeOscillatorRow = 100;
constexpr int kCodeFilter1 = 17;
constexpr int kCodeFilterModulation1 = 42;
constexpr int kCodeFilterRow1 = 96;
constexpr int kCodeFollow1 = 27;

// Filter modes of the seven types, in the order of the type selector.
constexpr std::int32_t kFilterTypeModes[7] = {6, 7, 10, 5, 9, 8, 4};
// Glide and bend choices of a keyboard-follow source, in selector order.
constexpr std::int32_t kFollowChoices[3] = {1, 2, 0};

} // namespace

void applyOscillatorMain(int i, Stored& p, ApplyContext& ctx) noexcept {
    const ParameterIndex b = oscillatorBase(i);
    const ParameterIndex s = oscillatorSwitches(i);
    const float tune = p(b + 1);
    engine::EngineMessage& m = ctx.message;
    m.setI(20, i);
    m.setF(25, halfRangeTaper(p(b)));
    m.setF(26, ratioTaper(tune));
    m.setF(28, p(b + 2));
    m.setF(29, p(b + 3));
    const int range = stepOf(p(s + 2), 6);
    // Field 26 already holds the ordinary ratio and is overwritten for range 0 only, so this test
    // must come after that write.
    m.setI(21, range);
    // The lowest range is a modulation source: its tune spans five octaves each way.
    if (range == 0) m.setF(26, reciprocalRatioTaper(tune));
    m.setI(27, below(p(s + 3)));
    m.setI(31, p(s + 4) >= 0.5f ? 1 : 2);
    m.setI(24, 1);
    const int follow = stepOf(p(s), 6);
    // Step 0 clears field 24 and leaves field 22 unwritten; steps 1 to 5 keep the 1 set above and
    // send 0 to 4 in field 22.
    if (follow == 0)
        m.setI(24, 0);
    else
        m.setI(22, follow - 1);
    ctx.target.send(m, kCodeOscillator);
}

void applyOscillatorRow(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(20, i);
    m.setI(23, stepOf(p(oscillatorSwitches(i) + 1), 5));
    ctx.target.send(m, kCodeOscillatorRow);
}

void applyOscillatorFm(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(20, i);
    // Fields 65 and up are reused by the PWM and filter modulation messages; only the code passed
    // to send tells them apart.
    for (int n = 0; n < 5; ++n)
        m.setF(65 + n, signedAmountTaper(p(oscillatorBase(i) + 4 + n)));
    ctx.target.send(m, kCodeOscillatorFm);
}

void applyOscillatorPwm(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(20, i);
    m.setF(65, signedAmountTaper(p(oscillatorBase(i) + 9)));
    m.setF(66, signedAmountTaper(p(oscillatorBase(i) + 10)));
    ctx.target.send(m, kCodeOscillatorPwm);
}

// The mode depends on two switches. The quarter that select falls in decides first, and type
// matters only in the first and last quarters. With select 0.1, type step 2 gives mode 10; with
// select 0.8, type 0.3 gives 15 and type 0.7 keeps the initial 14.
void applyFilterMain(int i, Stored& p, ApplyContext& ctx) noexcept {
    const ParameterIndex b = filterBase(i);
    const ParameterIndex s = filterSwitches(i);
    const float type = p(s);
    const float select = p(s + 1);
    std::int32_t mode = 14;
    if (select < 0.25f)
        mode = kFilterTypeModes[stepOf(type, 7)];
    else if (select < 0.5f)
        mode = 12;
    else if (select < 0.75f)
        mode = 13;
    else if (type < 0.5f)
        mode = 15;
    engine::EngineMessage& m = ctx.message;
    m.setF(41, frequencyTaper(p(b)));
    // One parameter fills two fields: 40 gets the tapered value and 42 the raw one.
    m.setF(40, rangeTaper20(p(b + 1)));
    m.setF(42, p(b + 1));
    m.setI(39, mode);
    m.setF(43, gainDbTaper(p(b + 2)));
    m.setI(22, stepOf(p(s + 2), 5));
    ctx.target.send(m, kCodeFilter1 + i);
}

void applyFilterRow(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(23, stepOf(p(filterSwitches(i) + 3), 5));
    ctx.target.send(m, kCodeFilterRow1 + i);
}

void applyFilterModulation(int i, Stored& p, ApplyContext& ctx) noexcept {
    const ParameterIndex b = filterBase(i);
    engine::EngineMessage& m = ctx.message;
    m.setF(65, signedAmountTaper(p(b + 3)));
    m.setF(66, signedAmountTaper(p(b + 4)));
    m.setF(67, signedAmountTaper(p(b + 5)));
    m.setF(68, signedAmountTaper(p(filterSwitches(i) + 4))); // the spare amount
    m.setF(69, signedAmountTaper(p(b + 6)));
    ctx.target.send(m, kCodeFilterModulation1 + i);
}

void applyKeyboardFollow(int i, Stored& p, ApplyContext& ctx) noexcept {
    const ParameterIndex b = followBase(i);
    const float glide = p(b + 5);
    // The step indexes the table directly, so it has to stay within 0 to 2.
    std::int32_t glideChoice = kFollowChoices[stepOf(glide, 3)];
    // The fourth source splits its glide choice at the half.
    if (i == 3) glideChoice = glide < 0.5f ? 1 : (static_cast<double>(glide) < 2.0 / 3.0 ? 2 : 0);
    engine::EngineMessage& m = ctx.message;
    m.setI(45, midiValueTaper(p(b + 2)));
    m.setI(44, midiValueTaper(p(b)));
    m.setF(46, quarterSnapTaper(p(b + 1)));
    m.setI(47, midiValueTaper(p(b + 3)));
    m.setI(48, midiValueTaper(p(b + 4)));
    m.setI(50, kFollowChoices[stepOf(p(b + 6), 3)]);
    m.setI(49, glideChoice);
    ctx.target.send(m, kCodeFollow1 + i);
}

} // namespace tw::plugin::apply
