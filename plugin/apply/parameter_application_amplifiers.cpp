// Handlers of the envelopes, the output amplifiers, the VCA mixer, the envelope followers and
// the fixed filter bank.
#include "plugin/apply/parameter_application_internal.h"
#include "plugin/value_tapers.h"

namespace tw::plugin::apply {
namespace {

// Maps each stage of an envelope to its parameter index, so that writeEnvelope can serve both the
// output and the auxiliary envelopes, whose parameters are numbered differently.
struct EnvelopeIndexes {
    ParameterIndex attack, slopeTime, decay, release, slopeLevel, sustain, loop, retrigger;
};

// Output envelope i (0: VCA1, 1: VCA2).
constexpr EnvelopeIndexes vcaEnvelope(int i) {
    const ParameterIndex b = 8 * i;
    return {b, b + 1, b + 2, b + 3, b + 4, b + 5, 404 + 2 * i, 405 + 2 * i};
}
// Auxiliary envelope i (0..5).
constexpr EnvelopeIndexes auxEnvelope(int i) {
    const ParameterIndex b = 16 + 4 * i;
    // The settings of one envelope lie in two blocks of four. For i = 2, b is 24 and s is 416:
    // attack 24, decay 25, release 26 and sustain 27, then slope time 416, slope level 417, loop
    // 418 and retrigger 419.
    const ParameterIndex s = 408 + 4 * i;
    return {b, s, b + 1, b + 2, s + 1, b + 3, s + 2, s + 3};
}

// Output amplifier i (0, 1).
constexpr ParameterIndex amplifierVolume(int i) {
    return 6 + 8 * i;
}
constexpr ParameterIndex amplifierAm(int i) {
    return 7 + 8 * i;
}
constexpr ParameterIndex amplifierClip(int i) {
    return 354 + i;
}
constexpr ParameterIndex kPanVca1 = 161;
constexpr ParameterIndex kPanVca2 = 162;

// Fixed filter bank.
constexpr ParameterIndex bandGain(int band) {
    return 163 + band;
}
constexpr ParameterIndex bandQuality(int band) {
    // The formula holds for bands 1 to 12 (177..188). Band 0 would land on 176, the gain of band
    // 13, and band 13 on 189, the bank volume, so these two have indexes of their own.
    return band == 0 ? 524 : (band == 13 ? 525 : 176 + band);
}
constexpr int kBands = 14;
constexpr ParameterIndex kBankVolume = 189;
// Routing of the bank into amplifier i: on in the lower half.
constexpr ParameterIndex bankRouting(int i) {
    return 352 + i;
}

// Mixer channel i (0..15).
constexpr ParameterIndex mixerGain(int i) {
    return 190 + i;
}
constexpr ParameterIndex mixerAm(int i) {
    return 206 + i;
}
constexpr ParameterIndex mixerLink(int i) {
    return 525 + i; // channels 2..16 only
}
constexpr ParameterIndex mixerClip(int i) {
    return 541 + i;
}
constexpr ParameterIndex mixerInvert(int i) {
    return 557 + i;
}

// Envelope follower i (0..3).
constexpr ParameterIndex followerTime(int i) {
    return 294 + 2 * i;
}
constexpr ParameterIndex followerThreshold(int i) {
    return 295 + 2 * i;
}
constexpr ParameterIndex followerMode(int i) {
    return 758 + i;
}

// Codes whose name ends in 1 belong to instance 0; the handlers add the instance number, so
// auxiliary envelope 5 is sent with code 9.
constexpr int kCodeEnvelopeVca1 = 2;
constexpr int kCodeEnvelopeAux1 = 4;
constexpr int kCodeAmplifierLevel1 = 66;
constexpr int kCodeAmplifierAm1 = 48;
constexpr int kCodePanRight = 61;
constexpr int kCodePanLeft = 60;
constexpr int kCodeMixerChannel = 21;
constexpr int kCodeMixerAm = 22;
constexpr int kCodeMixerLink = 23;
constexpr int kCodeFollower1 = 114;
constexpr int kCodeBankBand1 = 64;

// Fills the envelope words without sending. Word 4 is not touched: applyEnvelopeVca sets it
// afterwards, while applyEnvelopeAux leaves it as it was.
void writeEnvelope(const EnvelopeIndexes& e, Stored& p, engine::EngineMessage& m) noexcept {
    m.setF(7, expTaper14(p(e.attack)));
    m.setF(8, expTaper14(p(e.slopeTime)));
    m.setF(9, expTaper14(p(e.decay)));
    m.setF(10, envelopeTimeTaper(p(e.release)));
    // Constant, but it has to be written: applyFollower puts its threshold in the same word of the
    // shared message.
    m.setF(11, 0.0f);
    m.setF(12, 1.0f);
    m.setF(13, p(e.slopeLevel));
    m.setF(14, p(e.sustain));
    m.setF(15, 0.0f);
    m.setI(17, 1);
    m.setI(18, below(p(e.loop)));
    m.setI(19, atLeast(p(e.retrigger)));
}

// Output level of amplifier i in dB: its volume, plus the bank's volume when the bank is
// routed into it.
float amplifierLevel(int i, Stored& p) noexcept {
    // Adding decibels multiplies the gains: an amplifier at -6 dB with the bank routed in at -3 dB
    // is sent as -9 dB.
    const float level = levelDbTaper(p(amplifierVolume(i)));
    if (below(p(bankRouting(i))) == 0) return level;
    return level + levelDbTaper(p(kBankVolume));
}

// Shared with the bank handlers, because the bank's routing and volume are part of this level. The
// clip switch is written again here since the mixer uses word 62 too.
void sendAmplifierLevel(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setF(16, amplifierLevel(i, p));
    m.setI(62, below(p(amplifierClip(i))));
    ctx.target.send(m, kCodeAmplifierLevel1 + i);
}

} // namespace

void applyEnvelopeVca(int i, Stored& p, ApplyContext& ctx) noexcept {
    const EnvelopeIndexes e = vcaEnvelope(i);
    engine::EngineMessage& m = ctx.message;
    writeEnvelope(e, p, m);
    // A release of exactly 1 holds the note's level while the note is held.
    m.setI(4, p(e.release) == 1.0f ? 1 : 0);
    ctx.target.send(m, kCodeEnvelopeVca1 + i);
}

void applyEnvelopeAux(int i, Stored& p, ApplyContext& ctx) noexcept {
    const EnvelopeIndexes e = auxEnvelope(i);
    // The auxiliary envelopes run without the slope stage.
    p.store(e.slopeLevel, 1.0f);
    p.store(e.slopeTime, 0.0f);
    // Must follow the two stores: writeEnvelope reads both fields back from the record, so the
    // message carries the fixed values whatever was set before.
    writeEnvelope(e, p, ctx.message);
    ctx.target.send(ctx.message, kCodeEnvelopeAux1 + i);
}

void applyAmplifierLevel(int i, Stored& p, ApplyContext& ctx) noexcept {
    sendAmplifierLevel(i, p, ctx);
    ctx.message.setF(65, signedAmountTaper(p(amplifierAm(i))));
    ctx.target.send(ctx.message, kCodeAmplifierAm1 + i);
}

// Both amplifiers travel in one message, so the instance is not needed. The sides are
// complementary: a pan of 0.25 sends 0.25 to the right and 0.75 to the left. The right side goes
// out before its words are reused for the left.
void applyAmplifierPan(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    const float pan1 = p(kPanVca1);
    const float pan2 = p(kPanVca2);
    m.setF(63, pan1);
    m.setF(64, pan2);
    ctx.target.send(m, kCodePanRight);
    m.setF(63, 1.0f - pan1);
    m.setF(64, 1.0f - pan2);
    ctx.target.send(m, kCodePanLeft);
}

// Sends three messages for one channel, with the channel number staying in word 60. Words 61 and
// 62 are reused between the sends (gain then AM amount, clip then link), so the order of writes
// and sends matters.
void applyMixerChannel(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    m.setI(60, i);
    m.setF(61, levelDbTaper(p(mixerGain(i))));
    m.setI(62, below(p(mixerClip(i))));
    m.setI(4, below(p(mixerInvert(i))));
    ctx.target.send(m, kCodeMixerChannel);
    m.setF(61, signedAmountTaper(p(mixerAm(i))));
    ctx.target.send(m, kCodeMixerAm);
    // The first channel has no link setting; its computed index would be 525, the quality of
    // filter band 13, so a 0 is sent instead.
    m.setI(62, i == 0 ? 0 : below(p(mixerLink(i))));
    ctx.target.send(m, kCodeMixerLink);
}

void applyFollower(int i, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    const float time = followerTimeTaper(p(followerTime(i)));
    // The lower half of the mode shortens the time to a tenth: a tapered time of 50 is sent as 5
    // with word 4 at 0, in the upper half as 50 with word 4 at 1.
    if (p(followerMode(i)) < 0.5f) {
        m.setI(4, 0);
        m.setF(7, time * 0.1f);
    } else {
        m.setI(4, 1);
        m.setF(7, time);
    }
    m.setF(11, levelDbTaper(p(followerThreshold(i))));
    ctx.target.send(m, kCodeFollower1 + i);
}

// Sends the 14 bands once per amplifier with that amplifier's routing flag, 28 messages in all.
// Both amplifier levels follow, because switching the routing adds the bank's volume to a level or
// takes it away.
void applyBankBands(int, Stored& p, ApplyContext& ctx) noexcept {
    engine::EngineMessage& m = ctx.message;
    for (int channel = 0; channel < 2; ++channel) {
        m.setI(59, below(p(bankRouting(channel))));
        for (int band = 0; band < kBands; ++band) {
            m.setI(20, band);
            m.setF(58, p(bandQuality(band)));
            m.setF(57, gainDbTaper(p(bandGain(band))));
            ctx.target.send(m, kCodeBankBand1 + channel);
        }
    }
    sendAmplifierLevel(0, p, ctx);
    sendAmplifierLevel(1, p, ctx);
}

// An amplifier without the bank routed in has no bank volume in its level, so it needs no message.
void applyBankVolume(int, Stored& p, ApplyContext& ctx) noexcept {
    for (int channel = 0; channel < 2; ++channel)
        if (below(p(bankRouting(channel))) != 0) sendAmplifierLevel(channel, p, ctx);
}

} // namespace tw::plugin::apply
