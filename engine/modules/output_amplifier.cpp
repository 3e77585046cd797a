/*
 * Turns each voice's audio into a finished output block: a slow average is subtracted to remove
 * DC, the result is multiplied by an envelope and amplitude-modulation gain and by a common level,
 * and saturation is optionally applied. process() works through the voices in groups of four:
 * fillGain() prepares one gain row per voice, glideAmGroup() completes the rows with audio-rate
 * modulation, and one loop then filters and scales all four lanes together. The rows live in
 * work_, which every group reuses. Rendering happens only while at least one audio input is
 * connected and at least one output is in use. Messages change targets and flags that the next
 * process() call picks up.
 */
#include "engine/modules/output_amplifier.h"

#include "engine/dsp/voice_group.h"
#include "engine/module_ports.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace engine {

namespace {

// Just above the smallest normal float (about 1.18e-38), so values are zeroed before they decay
// into slow denormal arithmetic.
constexpr float kFlush = 1e-37f;
constexpr float kLn10 = 2.302585093f;
// Rows of work_: four gain rows, silence, scratch.
constexpr int kWorkRows = dsp::kGroupLanes + 2;
// Stands in as input for lanes with nothing to read. It must stay all zero, so nothing may write
// to it after init().
constexpr int kSilenceRow = dsp::kGroupLanes;
// Takes the writes of unused lanes, so the four-lane stores need no branches. Its contents are
// never read as a signal.
constexpr int kScratchRow = dsp::kGroupLanes + 1;

} // namespace

int OutputAmplifier::init(const ModuleConfig& config, int code, int sampleRate) {
    // Releasing first lets init() run again on a live module, and the failure path below uses the
    // same call, so a failed init keeps no buffers.
    release();
    sampleRate_ = sampleRate > 0 ? static_cast<float>(sampleRate) : config.sampleRate;
    const ModuleShape shape = moduleShape(config, code == kCodeInit);
    voices_ = shape.voices;
    block_ = shape.block;
    history_ = shape.history;
    work_.reset(new (std::nothrow) float[static_cast<std::size_t>(kWorkRows * block_)]);
    if (!work_ || !out_.allocate(VoiceOutputFlags{0, 0, kPortSignal}, history_, block_) ||
        saturator_.init(sampleRate_, kMaxVoices) != 0) {
        release();
        return 1;
    }
    // The silence row relies on this fill; the gain rows are rewritten before use.
    std::fill_n(work_.get(), kWorkRows * block_, 0.0f);
    voice_.fill(Voice{});
    dc_.fill(0.0f);
    amDepth_ = 0.0f;
    saturation_ = false;
    processAll_ = false;
    levelTarget_ = 0.0f;
    level_ = 0.0f;
    audioInputs_ = 0;
    outputUses_ = 0;
    active_ = false;
    clearPending_ = false;
    computeCoefficients();
    return 0;
}

void OutputAmplifier::release() noexcept {
    out_.release();
    work_.reset();
    saturator_.release();
}

// One-pole coefficients: 1 ms for the AM gain, per sample and per block, and 10 ms for the level,
// per block. At 44100 Hz the per-sample AM value is 1 - exp(-1 / 44.1), about 0.0224. Depends on
// sampleRate_ and block_, so both must be set before the call.
void OutputAmplifier::computeCoefficients() noexcept {
    const double rate = sampleRate_;
    kAmSample_ = static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.001)));
    kAmBlock_ = static_cast<float>(1.0 - std::exp(-static_cast<double>(block_) / (rate * 0.001)));
    kLevel_ = static_cast<float>(1.0 - std::exp(-static_cast<double>(block_) / (rate * 0.01)));
    // Decay of the DC average: 10^(-16 / rate) per sample, about 0.99917 at 44100 Hz. This puts
    // the high-pass corner near 5.9 Hz whatever the rate.
    dcA_ = static_cast<float>(std::pow(10.0, -16.0 / rate));
    dcB_ = 1.0f - dcA_;
}

void OutputAmplifier::setSampleRate(float rate) noexcept {
    // A NaN, infinite, zero or negative rate is ignored and the previous rate stays in force.
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    sampleRate_ = rate;
    computeCoefficients();
    saturator_.setSampleRate(rate);
}

int OutputAmplifier::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case kCodeVoiceCount:
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
        break;
    case kCodeVoiceState: {
        // Every voice stays reachable, also above a lowered voice count.
        const int voice = std::clamp(msg.i(3), 0, kMaxVoices - 1);
        voice_[static_cast<std::size_t>(voice)].state = msg.i(4);
        // Raises the scan limit so that process() finds this voice even if it lies above the voice
        // count.
        if (msg.i(4) == kVoicePlaying) run_ = std::max(run_, voice + 1);
        break;
    }
    case kCodeAmDepth:
        if (std::isfinite(msg.f(5))) amDepth_ = msg.f(5);
        break;
    case kCodeSaturation: {
        const bool on = msg.i(6) != 0;
        // Channels kept no state while saturation was off: start them clean.
        if (on && !saturation_) saturator_.clearAll();
        saturation_ = on;
        break;
    }
    case kCodeProcessAll:
        processAll_ = true;
        break;
    case kCodeProcessPlaying:
        processAll_ = false;
        break;
    case kCodeLevel: {
        // Decibels to linear gain: -20 gives 0.1, and minus infinity gives 0, which is accepted as
        // silence. NaN or an overflowing value fails the check below and leaves the old target.
        // level_ itself glides in process().
        const float target =
            static_cast<float>(std::pow(10.0, static_cast<double>(msg.f(7)) * 0.05));
        if (std::isfinite(target)) levelTarget_ = target;
        break;
    }
    default:
        break;
    }
    return 0;
}

// Returns the address of the stored port pointer, so connecting, disconnecting and inspecting
// share one lookup. Null means an invalid voice or an unknown kind; a valid but unconnected input
// gives a non-null address holding null.
const VoicePort** OutputAmplifier::slot(int kind, int voice) noexcept {
    if (!validVoice(voice)) return nullptr;
    Voice& v = voice_[static_cast<std::size_t>(voice)];
    switch (kind) {
    case kInputAudio:
        return &v.audio;
    case kInputEnvelope:
        return &v.envelope;
    case kInputAm:
        return &v.am;
    default:
        return nullptr;
    }
}

const VoicePort* OutputAmplifier::inputPort(int kind, int voice) const noexcept {
    const VoicePort** s = const_cast<OutputAmplifier*>(this)->slot(kind, voice);
    return s != nullptr ? *s : nullptr;
}

void OutputAmplifier::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    const VoicePort** s = slot(kind, voice);
    if (s == nullptr) return;
    if (port == nullptr) {
        disconnectInput(kind, voice);
        return;
    }
    // Replacing one audio port with another must not count twice: audioInputs_ counts connected
    // voices, not calls.
    const bool had = *s != nullptr;
    *s = port;
    if (kind == kInputAudio && !had) {
        ++audioInputs_;
        if (outputUses_ > 0) {
            active_ = true;
            clearPending_ = true;
        }
    }
}

void OutputAmplifier::disconnectInput(int kind, int voice) noexcept {
    const VoicePort** s = slot(kind, voice);
    if (s == nullptr) return;
    const bool had = *s != nullptr;
    *s = nullptr;
    if (kind == kInputAudio && had) {
        --audioInputs_;
        if (audioInputs_ <= 0) active_ = false;
    }
}

// The kind is ignored, and uses are counted across all voices together, so each acquire needs one
// matching release.
VoicePort* OutputAmplifier::acquireOutput(int /*kind*/, int voice) noexcept {
    if (!validVoice(voice) || !out_.allocated()) return nullptr;
    ++outputUses_;
    if (audioInputs_ > 0) {
        active_ = true;
        clearPending_ = true;
    }
    return &out_.port(voice);
}

int OutputAmplifier::releaseOutput(int /*kind*/, int /*voice*/) noexcept {
    if (outputUses_ > 0) --outputUses_;
    if (outputUses_ <= 0) active_ = false;
    return outputUses_;
}

// With the AM gain at 0, a modulated voice rises from silence towards its target over about 1 ms
// instead of resuming at its old gain.
void OutputAmplifier::resetVoice(int v) noexcept {
    if (!validVoice(v)) return;
    saturator_.clear(v);
    dc_[static_cast<std::size_t>(v)] = 0.0f;
    voice_[static_cast<std::size_t>(v)].amGain = 0.0f;
    out_.zeroVoice(v);
}

// ---------------------------------------------------------------------------------------------
// Rendering

float OutputAmplifier::amTarget(float am) const noexcept {
    // The gain is 10^(2 * depth * am): depth 0.5 with am 1 gives 10, am -1 gives 0.1, and am 0
    // leaves the envelope unchanged.
    float e = 2.0f * amDepth_ * am;
    // NaN takes the lower bound: a broken modulation source silences rather than poisons.
    e = e > -kMaxAmExponent ? (e < kMaxAmExponent ? e : kMaxAmExponent) : -kMaxAmExponent;
    return std::exp(e * kLn10);
}

// The voice's gain row, or for an audio-rate AM source the row of its per-sample AM targets
// (returns true; the glide through them runs grouped in process()).
bool OutputAmplifier::fillGain(int v, float* work) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    if (vc.envelope == nullptr) {
        std::fill_n(work, block_, 0.0f);
        return false;
    }
    const float* env = vc.envelope->data;
    if (vc.am == nullptr) {
        std::copy(env, env + block_, work);
        return false;
    }
    const VoicePort* am = vc.am;
    // A mono source is read through voice 0's port when that is connected, so all voices follow
    // the same modulation.
    if (am->mono != 0 && voice_[0].am != nullptr) am = voice_[0].am;
    const float* m = am->data;
    if (am->controlRate == 0) {
        for (int i = 0; i < block_; ++i)
            work[i] = amTarget(m[i]);
        return true;
    }
    float g = vc.amGain;
    // A control-rate source is read once, at the first sample. The gain takes one block-sized step
    // and then holds for the block, while the envelope still varies per sample.
    g -= (g - amTarget(m[0])) * kAmBlock_;
    for (int i = 0; i < block_; ++i)
        work[i] = g * env[i];
    vc.amGain = g;
    return false;
}

// The per-sample AM glides of a group's voices with audio-rate sources (bits of `lanes`), in
// the lanes of one register: g -= (g - target) * k, gain = g * envelope, in place of the
// targets in each voice's work row.
void OutputAmplifier::glideAmGroup(int group, int lanes) noexcept {
    using dsp::F4;
    constexpr int L = dsp::kGroupLanes;
    float* const silence = work_.get() + kSilenceRow * block_;
    float* const scratch = work_.get() + kScratchRow * block_;
    const float* target[L];
    const float* env[L];
    float* gain[L];
    alignas(16) float g0[L];
    for (int k = 0; k < L; ++k) {
        const bool on = ((lanes >> k) & 1) != 0;
        const Voice& vc = voice_[static_cast<std::size_t>(group * L + k)];
        target[k] = on ? work_.get() + k * block_ : silence;
        env[k] = on ? vc.envelope->data : silence;
        gain[k] = on ? work_.get() + k * block_ : scratch;
        g0[k] = on ? vc.amGain : 0.0f;
    }
    const F4 c = kAmSample_;
    F4 g = F4::load(g0);
    int i = 0;
    for (; i + L <= block_; i += L) {
        F4 t[L];
        F4 e[L];
        // Four samples of each lane are loaded before any are stored, which is why target and gain
        // may point to the same row.
        dsp::load4x4(target, i, t);
        dsp::load4x4(env, i, e);
        for (int m = 0; m < L; ++m) {
            g -= (g - t[m]) * c;
            t[m] = g * e[m];
        }
        dsp::store4x4(gain, i, t);
    }
    // Finishes a block length that is not a multiple of four, carrying on from the same glide
    // state.
    for (; i < block_; ++i) {
        g -= (g - F4::gather(target, i)) * c;
        (g * F4::gather(env, i)).scatter(gain, i);
    }
    g.store(g0);
    for (int k = 0; k < L; ++k)
        if (((lanes >> k) & 1) != 0) voice_[static_cast<std::size_t>(group * L + k)].amGain = g0[k];
}

void OutputAmplifier::process() noexcept {
    if (!out_.allocated()) return;
    if (!active_) {
        // Connecting sets clearPending_, so the first inactive block after an active spell wipes
        // outputs and filter state once; later inactive blocks cost nothing.
        if (clearPending_) {
            clearPending_ = false;
            out_.zero();
            saturator_.clearAll();
            dc_.fill(0.0f);
        }
        return;
    }
    // The level moves one step per block and is constant within it.
    level_ -= (level_ - levelTarget_) * kLevel_;
    const float level = level_;

    // Voices above a lowered count that still play are finished as well. None from run_ (last
    // block's) up was playing then, and a message that sets one playing raises run_.
    int run = voices_;
    // Example: the count drops from 8 to 4 while voice 6 still plays. The scan starts at voice 7,
    // stops at 6, and run becomes 7, so two groups are rendered and lane 3 of the second is
    // skipped.
    for (int v = std::max(run_, voices_) - 1; v >= voices_; --v)
        if (voice_[static_cast<std::size_t>(v)].state == kVoicePlaying) {
            run = v + 1;
            break;
        }
    run_ = run;

    using dsp::F4;
    constexpr int L = dsp::kGroupLanes;
    float* const silence = work_.get() + kSilenceRow * block_;
    float* const scratch = work_.get() + kScratchRow * block_;
    const F4 a = dcA_;
    const F4 b = dcB_;
    const F4 gain = level;
    for (int g = 0; g < dsp::groupsFor(run); ++g) {
        const float* in[L];
        float* out[L];
        const float* gains[L];
        alignas(16) std::int32_t keepBits[L];
        int lanes = 0;
        int glides = 0;
        for (int k = 0; k < L; ++k) {
            const int v = g * L + k;
            // Each lane starts out as a dummy, silence in and scratch out, and only a voice that
            // really renders replaces these pointers.
            in[k] = silence;
            out[k] = scratch;
            gains[k] = silence;
            // All bits set keeps the lane's stored DC average after the loop; 0 lets the new one
            // replace it.
            keepBits[k] = -1;
            if (v >= run) continue;
            Voice& vc = voice_[static_cast<std::size_t>(v)];
            if (!processAll_ && vc.state != kVoicePlaying) {
                // Cleared once when the voice falls silent, not on every block it stays so.
                if (!vc.idleCleared) {
                    vc.idleCleared = true;
                    saturator_.clear(v);
                    dc_[static_cast<std::size_t>(v)] = 0.0f;
                }
                continue;
            }
            vc.idleCleared = false;
            float* work = work_.get() + k * block_;
            if (fillGain(v, work)) glides |= 1 << k;
            out_.shiftHistory(v);
            if (vc.audio == nullptr) continue;
            in[k] = vc.audio->data;
            out[k] = out_.data(v);
            gains[k] = work;
            keepBits[k] = 0;
            lanes |= 1 << k;
        }
        // Runs before the early exit, so a voice with envelope and AM but no audio still advances
        // its AM gain.
        if (glides != 0) glideAmGroup(g, glides);
        if (lanes == 0) continue;

        float* const dc = dc_.data() + g * L;
        F4 s = F4::load(dc);
        int i = 0;
        for (; i + L <= block_; i += L) {
            F4 x[L];
            F4 w[L];
            F4 y[L];
            dsp::load4x4(in, i, x);
            dsp::load4x4(gains, i, w);
            for (int m = 0; m < L; ++m) {
                // s must advance in sample order because each value depends on the last; the four
                // lanes are independent voices. Subtracting s from the input leaves the signal
                // without its slow offset.
                s = s * a + b * x[m];
                y[m] = (x[m] - s) * w[m] * gain;
            }
            dsp::store4x4(out, i, y);
        }
        for (; i < block_; ++i) {
            const F4 x = F4::gather(in, i);
            s = s * a + b * x;
            ((x - s) * F4::gather(gains, i) * gain).scatter(out, i);
        }
        s = dsp::select(dsp::abs(s) < F4(kFlush), F4(0.0f), s);
        const F4 keep =
            _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(keepBits)));
        // Lanes that only processed silence get their old average back, not one decayed by the
        // dummy input.
        dsp::select(keep, F4::load(dc), s).store(dc);

        // Saturation comes after the gains, so envelope and level determine how hard it is driven.
        if (saturation_) saturator_.processGroup(out, block_, g, lanes);
        for (int k = 0; k < L; ++k) {
            if (((lanes >> k) & 1) == 0) continue;
            Voice& vc = voice_[static_cast<std::size_t>(g * L + k)];
            // Only the first gain of the block is tested. On the first block where it is zero
            // after a nonzero one, residues below kFlush are set to exact zero; following
            // zero-gain blocks skip the pass.
            if (gains[k][0] != 0.0f) {
                vc.gainWasNonzero = true;
            } else if (vc.gainWasNonzero) {
                vc.gainWasNonzero = false;
                float* o = out[k];
                for (int j = 0; j < block_; ++j)
                    if (std::fabs(o[j]) < kFlush) o[j] = 0.0f;
            }
        }
    }
}

} // namespace engine
