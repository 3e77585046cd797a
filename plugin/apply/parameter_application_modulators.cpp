// Handlers of the LFOs, the noise filters, the sample-and-hold modules, the trigger delay, the
// step sequencer and the sound effects (ring modulator, frequency shifter, formant filter,
// stereo delay, chorus, phaser).
#include "plugin/apply/parameter_application_internal.h"
#include "plugin/value_tapers.h"

namespace tw::plugin::apply {
namespace {

// LFO i (0, 1): rate, width, delay, fade, FM amount, PWM amount, then its tempo switch.
constexpr ParameterIndex lfoBase(int i) {
    return 224 + 6 * i;
}
constexpr ParameterIndex lfoSync(int i) {
    return 385 + i;
}
constexpr ParameterIndex kNoiseHighPass = 222;
constexpr ParameterIndex kNoiseLowPass = 223;
constexpr ParameterIndex sampleRate(int i) {
    return 302 + 2 * i;
}
constexpr ParameterIndex sampleGlide(int i) {
    return 303 + 2 * i;
}
constexpr ParameterIndex sampleTrigger(int i) {
    return 379 + i;
}
// kDelayTime1, kDelayTime2 and kDelayMode belong to the trigger delay; the other kDelay names
// further down belong to the stereo delay.
constexpr ParameterIndex kDelayTime1 = 707;
constexpr ParameterIndex kDelayTime2 = 708;
constexpr ParameterIndex kDelayMode = 709;

// Sequencer clock and outputs.
constexpr ParameterIndex kSeqRate = 236;
constexpr ParameterIndex kSeqGlide1 = 237;
constexpr ParameterIndex kSeqTriggerLength = 241;
constexpr ParameterIndex kSeqFmAmount = 242;
constexpr ParameterIndex kSeqOrder = 387;
constexpr ParameterIndex kSeqSync = 388;
constexpr ParameterIndex kSeqRowMode = 718;
// Step i (0..7).
constexpr ParameterIndex stepOutput1(int i) {
    return 249 + 3 * i;
}
constexpr ParameterIndex stepNext(int i) {
    return 360 + i;
}
constexpr ParameterIndex stepWait(int i) {
    return 722 + 4 * i;
}
constexpr ParameterIndex stepTie(int i) {
    return 723 + 4 * i;
}
constexpr ParameterIndex stepRepeat(int i) {
    return 724 + 4 * i;
}
// Button b (0..12): start, stop, the three rows, the eight steps.
constexpr ParameterIndex buttonIndex(int b) {
    // The numbering has a gap: 360..367 hold the next-step settings. Button 1 is 359, button 2 is
    // 368 and button 12 is 378.
    return b < 2 ? 358 + b : 366 + b;
}
// Buttons 2..4 are the rows and 5..12 the steps; runButtonAction subtracts these bases to get a
// number from 0.
constexpr int kFirstRowButton = 2;
constexpr int kFirstStepButton = 5;

// Effects.
constexpr ParameterIndex kRingFrequency = 306;
constexpr ParameterIndex kRingDepth = 307;
constexpr ParameterIndex kRingFmAmount = 308;
constexpr ParameterIndex kRingDepthAmount = 309;
constexpr ParameterIndex kRingOversampling = 390;
constexpr ParameterIndex kShiftFrequency = 310;
constexpr ParameterIndex kShiftDepth = 311;
constexpr ParameterIndex kShiftFmAmount1 = 312;
constexpr ParameterIndex kShiftRange = 389;
constexpr ParameterIndex kVowel = 316;
constexpr ParameterIndex kVowelAmount = 317;
constexpr ParameterIndex formantFrequency(int band) {
    return 318 + 3 * band;
}
constexpr ParameterIndex formantFmAmount(int band) {
    return 330 + 3 * band;
}
constexpr int kFormantBands = 4;
// applyStereoDelay reads these two settings as delay times, and also as tempo steps when the delay
// follows the host.
constexpr ParameterIndex kDelayFreq0 = 273;
constexpr ParameterIndex kDelayFreq1 = 274;
constexpr ParameterIndex kDelayLevel0 = 275;
constexpr ParameterIndex kDelayLevel1 = 276;
constexpr ParameterIndex kDelayCross0 = 277;
constexpr ParameterIndex kDelayCross1 = 278;
constexpr ParameterIndex kDelayDry = 279;
constexpr ParameterIndex kDelayWet = 280;
constexpr ParameterIndex kDelayVca1 = 350;
constexpr ParameterIndex kDelayVca2 = 351;
constexpr ParameterIndex kDelaySync = 384;
constexpr ParameterIndex kChorusDepth = 281;
constexpr ParameterIndex kChorusDelay = 282;
constexpr ParameterIndex kChorusRate = 283;
constexpr ParameterIndex kChorusStereoRate = 284;
constexpr ParameterIndex kChorusStereoDepth = 285;
constexpr ParameterIndex kChorusDry = 286;
constexpr ParameterIndex kChorusWet = 287;
constexpr ParameterIndex kChorusVca1 = 346;
constexpr ParameterIndex kChorusVca2 = 347;
constexpr ParameterIndex kChorusType = 348;
constexpr ParameterIndex kPhaserSweep = 288;
constexpr ParameterIndex kPhaserResonance = 289;
constexpr ParameterIndex kPhaserRate = 290;
constexpr ParameterIndex kPhaserWet = 291;
constexpr ParameterIndex kPhaserAmount = 292;
constexpr ParameterIndex kPhaserStereoDepth = 293;
constexpr ParameterIndex kPhaserType = 349;
constexpr ParameterIndex kChorusOrPhaser = 403;

constexpr int kCodeLfo1 = 83;
constexpr int kCodeNoise = 70;
constexpr int kCodeSampleHold1 = 118;
constexpr int kCodeTriggerDelay = 68;
constexpr int kCodeSequencerStep = 85;
constexpr int kCodeSequencerClock = 86;
constexpr int kCodeSequencerStart = 87;
constexpr int kCodeSequencerStop = 88;
constexpr int kCodeSequencerJumpStep = 89;
constexpr int kCodeSequencerRow = 90;
constexpr int kCodeRingModulator = 120;
constexpr int kCodeFormantBand = 129;
constexpr int kCodeFrequencyShifter = 130;
constexpr int kCodeFormantVowel = 137;
constexpr int kCodeDelay1 = 73;
constexpr int kCodeDelay2 = 80;
constexpr int kCodeChorus1 = 81;
constexpr int kCodeChorus2 = 82;
constexpr int kCodeChorusDry1 = 134;
constexpr int kCodeChorusDry2 = 135;
constexpr int kCodePhaser1 = 131;
constexpr int kCodePhaser2 = 132;
constexpr int kCodeChorusOrPhaser = 133;

// The tempo of free-running modules.
constexpr float kFreeTempo = 120.0f;
// The rate at which a millisecond of trigger delay is one block.
constexpr double kBlockRate = 44100.0;

// The whole part of the tempo ratio: the sync factor of a tempo-synced module.
std::int32_t tempoStep(float p) noexcept {
    // The fraction is dropped, not rounded: a ratio of 3.9 gives 3.
    return saturatingTrunc(tempoRatioTaper(p));
}

float hostTempo(const ApplyContext& ctx) noexcept {
    return static_cast<float>(ctx.hostTempo);
}

// Milliseconds to the trigger delay's blocks at the engine's rate.
float delayBlocks(float ms, double rate) noexcept {
    // Written as a negated comparison so that NaN falls back to 44100 as well as zero and negative
    // rates. At 88200 Hz, 10 ms become 20 blocks; at 44100 Hz, 10.
    if (!(rate > 0.0)) rate = kBlockRate;
    return static_cast<float>(static_cast<double>(ms) * rate / kBlockRate);
}

// Start sends its message and leaves the stored value alone. The other buttons first have their
// stored value set to 1, whichever way the value crossed the middle.
void runButtonAction(int b, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    if (b == 0) {
        ctx.target.send(m, kCodeSequencerStart);
        return;
    }
    p.store(buttonIndex(b), 1.0f);
    if (b == 1) {
        ctx.target.send(m, kCodeSequencerStop);
    } else if (b < kFirstStepButton) {
        // Button 3 gives row 1; in the branch below, button 7 gives step 2.
        m.setI(97, b - kFirstRowButton);
        ctx.target.send(m, kCodeSequencerRow);
    } else {
        m.setI(97, b - kFirstStepButton);
        // Word 60 must be written here: it otherwise holds the last mixer channel or formant band
        // number.
        m.setI(60, -1); // the selected row stays
        ctx.target.send(m, kCodeSequencerJumpStep);
    }
}

} // namespace

// The rate setting serves twice: as a free rate through rateTaper20 and, when synced, as the tempo
// step. Words 65 and 66 carry the FM and PWM amounts, and other handlers reuse them, so they are
// filled again on each call.
void applyLfo(int i, Stored& p, ApplyContext& ctx) noexcept {
    const ParameterIndex b = lfoBase(i);
    const float rate = rateTaper20(p(b));
    engine::EngineMessage& m = ctx.message;
    m.setF(94, halfRangeTaper(p(b + 1)));
    m.setF(95, timeTaper3000(p(b + 2)));
    m.setF(96, expTaper14(p(b + 3)));
    m.setF(65, signedAmountTaper(p(b + 4)));
    m.setF(66, signedAmountTaper(p(b + 5)));
    // The switch is split in thirds: 0.2 runs slow, 0.5 at the normal rate and 0.8 follows the
    // host.
    switch (stepOf(p(lfoSync(i)), 3)) {
    case 0: // slow: a twentieth of the rate
        m.setF(93, rate * 0.05f);
        m.setF(82, kFreeTempo);
        m.setI(81, 0);
        break;
    case 1:
        m.setF(93, rate);
        m.setF(82, kFreeTempo);
        m.setI(81, 0);
        break;
    default:
        // Word 83 is written in this case alone. The stereo delay and the sequencer share it, so a
        // free-running LFO sends whatever step was there last, with word 81 at 0.
        m.setI(83, tempoStep(p(b)));
        m.setF(82, hostTempo(ctx));
        m.setI(81, 1);
        m.setF(93, rate);
        break;
    }
    ctx.target.send(m, kCodeLfo1 + i);
}

// Both cutoffs go in one message, so a change of either sends the other again from the record.
void applyNoiseFilters(int, Stored& p, ApplyContext& ctx) noexcept {
    ctx.message.setF(73, frequencyTaper(p(kNoiseLowPass)));
    ctx.message.setF(74, frequencyTaper(p(kNoiseHighPass)));
    ctx.target.send(ctx.message, kCodeNoise);
}

void applySampleHold(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    // Uses the same taper as the LFO rate but runs ten times faster: a tapered rate of 2 is sent
    // as 20.
    m.setF(93, rateTaper20(p(sampleRate(i))) * 10.0f);
    m.setF(56, expTaper14(p(sampleGlide(i))));
    m.setI(62, below(p(sampleTrigger(i))));
    // This module has no setting for the amount, yet the word must be set, since other handlers
    // leave their own modulation amounts in it.
    m.setF(65, 1.0f); // full depth of the rate modulation input
    ctx.target.send(m, kCodeSampleHold1 + i);
}

// The times are sent in blocks and so depend on the sample rate. Parameter 707 is in
// kSampleRateParameters for this reason; applying it sends both times again.
void applyTriggerDelay(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setF(70, delayBlocks(timeTaper3000(p(kDelayTime1)), ctx.sampleRate));
    m.setF(71, delayBlocks(timeTaper3000(p(kDelayTime2)), ctx.sampleRate));
    m.setI(72, stepOf(p(kDelayMode), 3));
    ctx.target.send(m, kCodeTriggerDelay);
}

void applySequencerClock(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setF(65, signedAmountTaper(p(kSeqFmAmount)));
    m.setF(93, rateTaper20(p(kSeqRate)));
    // The four glide settings 237..240 go to words 107..110 in the same order.
    for (int n = 0; n < 4; ++n)
        m.setF(107 + n, expTaper14(p(kSeqGlide1 + n)));
    // The tapered length is cut to a quarter: 800 is sent as 200.
    m.setF(111, timeTaper5000(p(kSeqTriggerLength)) * 0.25f);
    m.setI(112, stepOf(p(kSeqRowMode), 12));
    // Here the lower half means synced, as in the stereo delay, whereas the LFOs sync in the upper
    // third of their switch.
    if (p(kSeqSync) < 0.5f) {
        m.setI(83, tempoStep(p(kSeqRate)));
        m.setF(82, hostTempo(ctx));
        m.setI(81, 1);
    } else {
        m.setF(82, kFreeTempo);
        m.setI(81, 0);
    }
    m.setI(105, atLeast(p(kSeqOrder)));
    ctx.target.send(m, kCodeSequencerClock);
}

// Sends one step whole: its number in word 97, then where it leads, its switches, its length and
// its three row outputs.
void applySequencerStep(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(97, i);
    // Ten choices shifted down by one give -1..8. A setting of 0.05 falls in choice 0 and gives
    // -1; 0.35 falls in choice 3 and gives 2.
    m.setI(102, stepOf(p(stepNext(i)), 10) - 1); // -1 ends the sequence
    m.setI(103, below(p(stepTie(i))));
    m.setI(104, below(p(stepRepeat(i))));
    // Maps 0..1 to a whole number 1..8, where the added 0.5 turns truncation into rounding: 0
    // gives 1.5 and so 1, 0.5 gives 5, and 1 gives 8.5 and so 8.
    m.setI(101, saturatingTrunc(static_cast<double>(p(stepWait(i))) * 7.0 + 1.0 + 0.5));
    // The row outputs are stretched from 0..1 to -1..1, so the middle is zero and 0.75 gives 0.5.
    // Step i keeps its three rows side by side, starting at 249 + 3i.
    for (int row = 0; row < 3; ++row)
        m.setF(98 + row, 2.0f * p(stepOutput1(i) + row) - 1.0f);
    ctx.target.send(m, kCodeSequencerStep);
}

// A button acts when its value crosses 0.5, once on the way up and once on the way down; a
// value of exactly 0.5 never crosses. The side is swapped atomically, so that calls on several
// threads act once per crossing.
void applySequencerButton(int b, Stored& p, ApplyContext& ctx) noexcept {
    // The button number is used as an array index unchecked, so it must be 0..12.
    std::atomic_ref<std::int32_t> side(ctx.buttons[static_cast<std::size_t>(b)]);
    const float v = p(buttonIndex(b));
    bool crossed = false;
    // The exchange returns the side seen before. Starting at side 0, a value of 0.7 acts, a
    // following 0.9 does not, and 0.2 acts again.
    if (v > 0.5f)
        crossed = side.exchange(1, std::memory_order_relaxed) == 0;
    else if (v < 0.5f)
        crossed = side.exchange(0, std::memory_order_relaxed) != 0;
    if (crossed) runButtonAction(b, p, ctx);
}

void applyRingModulator(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setF(93, rateTaper5000(p(kRingFrequency)));
    // The depth goes out as the plain 0..1 setting, although the mixer puts decibels in the same
    // word.
    m.setF(61, p(kRingDepth));
    m.setF(65, signedAmountTaper(p(kRingFmAmount)));
    m.setF(66, signedAmountTaper(p(kRingDepthAmount)));
    m.setI(4, below(p(kRingOversampling)));
    ctx.target.send(m, kCodeRingModulator);
}

void applyFrequencyShifter(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    // The range is 1..5; a switch at 0.5 gives 3. The same number goes into word 21 and into the
    // frequency taper, so the two must stay in step.
    const int range = stepOf(p(kShiftRange), 5) + 1;
    m.setF(61, p(kShiftDepth));
    m.setI(21, range);
    m.setF(93, bipolarRangeTaper(p(kShiftFrequency), range));
    // Three neighbouring amounts, 312..314, fill words 65..67.
    for (int n = 0; n < 3; ++n)
        m.setF(65 + n, signedAmountTaper(p(kShiftFmAmount1 + n)));
    ctx.target.send(m, kCodeFrequencyShifter);
}

// A band has three neighbouring settings (frequency, gain, resonance) and three modulation amounts
// in a second block. For band 2 these are 324..326 and 336..338.
void applyFormantBand(int band, Stored& p, ApplyContext& ctx) noexcept {
    const ParameterIndex f = formantFrequency(band);
    engine::EngineMessage& m = ctx.message;
    m.setI(60, band);
    m.setF(41, frequencyTaper(p(f)));
    m.setF(43, gainDbTaper(p(f + 1)));
    m.setF(40, rangeTaper20(p(f + 2)));
    for (int n = 0; n < 3; ++n)
        m.setF(65 + n, signedAmountTaper(p(formantFmAmount(band) + n)));
    ctx.target.send(m, kCodeFormantBand);
}

// A vowel that loads sets the four bands in the engine; after a single change their new
// settings are read back into the record, and the bands are shown. The same vowel again (a new
// VM amount, a host restoring its values) loads nothing and leaves the stored bands as they
// are. A program being re-applied keeps its stored bands.
void applyFormantVowel(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(4, 1);
    m.setF(42, p(kVowel));
    m.setF(68, signedAmountTaper(p(kVowelAmount)));
    ctx.target.send(m, kCodeFormantVowel);
    // Returning here skips the editor notices as well as the read-back.
    if (ctx.reapplying) return;
    for (int band = 0; band < kFormantBands; ++band) {
        float frequency = 0.0f;
        float gain = 0.0f;
        float resonance = 0.0f;
        // The bands can be asked for only after the send above, since they describe the vowel that
        // message loaded. A false answer ends the read-back but not the method: the notices below
        // still go out with the stored values.
        if (!ctx.target.vowelBand(band, frequency, gain, resonance)) break;
        const ParameterIndex f = formantFrequency(band);
        // The engine's values in Hz, dB and resonance are turned back into settings, because
        // applyFormantBand applies the tapers again when it reads them.
        p.store(f, frequencyUntaper(frequency));
        p.store(f + 1, gainDbUntaper(gain));
        p.store(f + 2, rangeUntaper20(resonance));
    }
    // The notices go field by field, not band by band: the four frequencies (318, 321, 324, 327),
    // then the four gains, then the four resonances. Values are read from the record, so the
    // editor sees what was stored.
    for (int field = 0; field < 3; ++field)
        for (int band = 0; band < kFormantBands; ++band) {
            const ParameterIndex index = formantFrequency(band) + field;
            ctx.target.notifyEditor(index, p(index));
        }
}

// Builds one message and sends it for both amplifiers; between the two sends just the routing flag
// in word 59 changes.
void applyStereoDelay(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(59, below(p(kDelayVca1)));
    m.setF(75, timeTaper5000(p(kDelayFreq0)));
    m.setF(76, timeTaper5000(p(kDelayFreq1)));
    m.setF(77, levelDbTaper(p(kDelayLevel0)));
    m.setF(78, levelDbTaper(p(kDelayLevel1)));
    m.setF(79, levelDbTaper(p(kDelayCross0)));
    m.setF(80, levelDbTaper(p(kDelayCross1)));
    // Wet goes before dry in the message, the reverse of their parameter order (dry 279, wet 280).
    m.setF(85, levelDbTaper(p(kDelayWet)));
    m.setF(86, levelDbTaper(p(kDelayDry)));
    if (p(kDelaySync) < 0.5f) {
        // The tempo steps come from the same two settings as the times in words 75 and 76, which
        // are sent in either mode.
        m.setI(83, tempoStep(p(kDelayFreq0)));
        m.setI(84, tempoStep(p(kDelayFreq1)));
        m.setF(82, hostTempo(ctx));
        m.setI(81, 1);
    } else {
        m.setF(82, kFreeTempo);
        m.setI(81, 0);
    }
    ctx.target.send(m, kCodeDelay1);
    m.setI(59, below(p(kDelayVca2)));
    ctx.target.send(m, kCodeDelay2);
}

// Sends the same message to both chorus codes. The dry level and the routing are left to
// applyChorusDry, so changing them does not need these settings again.
void applyChorus(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(87, stepOf(p(kChorusType), 3));
    m.setF(88, p(kChorusDepth));
    m.setF(89, rangeTaper30(p(kChorusDelay)));
    m.setF(90, fineTaper15(p(kChorusRate)));
    // The stereo rate is a tenth of what the same setting gives as the main rate: a tapered 5 is
    // sent as 0.5.
    m.setF(91, fineTaper15(p(kChorusStereoRate)) * 0.1f);
    m.setF(92, p(kChorusStereoDepth));
    m.setF(85, levelDbTaper(p(kChorusWet)));
    ctx.target.send(m, kCodeChorus1);
    ctx.target.send(m, kCodeChorus2);
}

// The dry level is common to both sends, while the routing flag is rewritten in between for the
// second amplifier.
void applyChorusDry(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(59, below(p(kChorusVca1)));
    m.setF(86, levelDbTaper(p(kChorusDry)));
    ctx.target.send(m, kCodeChorusDry1);
    m.setI(59, below(p(kChorusVca2)));
    ctx.target.send(m, kCodeChorusDry2);
}

// Reuses the chorus words with other meanings: word 89 is a frequency here and a delay there, and
// word 87 is 6 or 12 instead of 0..2. Each handler therefore has to fill its words before sending.
void applyPhaser(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(87, p(kPhaserType) < 0.5f ? 6 : 12);
    m.setF(85, levelDbTaper(p(kPhaserWet)));
    m.setF(89, frequencyTaper(p(kPhaserSweep)));
    m.setF(88, p(kPhaserAmount));
    m.setF(90, fineTaper15(p(kPhaserRate)));
    m.setF(92, p(kPhaserStereoDepth));
    // The resonance is sent as the plain setting, while applyFormantBand puts a tapered value in
    // the same word.
    m.setF(40, p(kPhaserResonance));
    ctx.target.send(m, kCodePhaser1);
    ctx.target.send(m, kCodePhaser2);
}

void applyChorusOrPhaser(int, Stored& p, ApplyContext& ctx) noexcept {
    // The lower half of the switch sends 1, the upper half, 0.5 included, sends 0.
    ctx.message.setI(4, below(p(kChorusOrPhaser)));
    ctx.target.send(ctx.message, kCodeChorusOrPhaser);
}

} // namespace tw::plugin::apply
