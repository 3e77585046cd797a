/*
 * A low-frequency oscillator that computes one value per block for each waveform in use, scales it
 * by a per-voice gain and fills that voice's block with it. process() first resolves modulation
 * from the connected ports into rate and width, then steps a table sine, a chaotic held value and
 * a two-slope ramp shared by saw, square, triangle and gate, and last moves the voice gains
 * through delay and fade. The phases are common to the voices, which differ in gain alone. init()
 * must succeed before process() does anything, and the use counts kept by acquireOutput() and
 * releaseOutput() decide which generators run.
 */
#include "engine/modules/lfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace engine {

namespace {

constexpr int kOwnTablePoints = 8192;

// Output kind -> index into the per-output arrays; -1 for a kind the LFO does not have.
int outputIndex(int kind) noexcept {
    switch (kind) {
    case Lfo::kSineOutput:
        return 0;
    case Lfo::kSquareOutput:
        return 1;
    case Lfo::kSawOutput:
        return 2;
    case Lfo::kTriangleOutput:
        return 3;
    case Lfo::kSampleHoldOutput:
        return 4;
    case Lfo::kCycleGateOutput:
        return 5;
    default:
        return -1;
    }
}
constexpr int kSine = 0, kSquare = 1, kSaw = 2, kTriangle = 3, kSampleHold = 4, kGate = 5;
// Indexed by the constants above and by outputIndex(), so the three must keep the same order. A
// true entry makes the output count toward rampUses_, without which stepRamp() does not run.
constexpr bool kNeedsRamp[Lfo::kOutputCount] = {false, true, true, true, false, true};

// x reduced into [lo, lo + span); a non-finite x gives lo, so no value can stall a block.
double wrapInto(double x, double lo, double span) noexcept {
    if (!std::isfinite(x)) return lo;
    double r = std::fmod(x - lo, span);
    // fmod keeps the sign of its first argument, so a negative remainder is lifted by one span: x
    // = -3.5 with lo = -1 and span = 2 gives -0.5, then 1.5, and returns 0.5.
    if (r < 0.0) r += span;
    // Adding span to a tiny negative remainder can round to span itself, which would break the
    // half-open range.
    if (!(r < span)) r = 0.0;
    return lo + r;
}

// The slopes divide by both width and 1 - width, so the two limits must stay strictly between 0
// and 1.
double clampWidth(double w) noexcept {
    if (!(w >= Lfo::kMinWidth)) return Lfo::kMinWidth; // also NaN
    return std::min(w, Lfo::kMaxWidth);
}

float finiteOr0(float x) noexcept {
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

int Lfo::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    if (code == 5) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        block_ = std::max(1, config.blockLength);
        history_ = std::max(0, config.historyLength);
        table_ = config.sine;
    } else {
        voices_ = kMaxVoices;
        block_ = kBlockSize;
        history_ = kHistoryLength;
        table_ = LookupTable{};
    }
    if (!table_.valid()) {
        // One point more than the table length, because the interpolation in process() reads point
        // i + 1 even for the last i.
        ownTable_.reset(new (std::nothrow) float[kOwnTablePoints + 1]);
        if (!ownTable_) return 1;
        const double twoPi = static_cast<double>(6.2831855f);
        for (int i = 0; i < kOwnTablePoints; ++i)
            ownTable_[static_cast<std::size_t>(i)] =
                static_cast<float>(std::sin(twoPi * i / kOwnTablePoints));
        ownTable_[kOwnTablePoints] = ownTable_[0];
        table_ = {ownTable_.get(), kOwnTablePoints, 0.0f, 6.2831855f};
    }
    const VoiceOutputFlags signal{1, 0, kPortSignal};
    const VoiceOutputFlags gate{1, 1, kPortGate};
    for (int k = 0; k < kOutputCount; ++k) {
        if (!outputs_[static_cast<std::size_t>(k)].allocate(k == kGate ? gate : signal, history_,
                                                            block_)) {
            release();
            return 1;
        }
    }

    // Blocks of one value that fill the history as well as the block.
    uniformAfter_ = 1 + (history_ + block_ - 1) / block_;
    markZeroed();
    uses_ = {};
    rampUses_ = totalUses_ = 0;
    active_ = needsClear_ = false;
    fmSlots_ = {};
    pwmSlots_ = {};
    voice_ = {};
    baseWidth_ = width_ = pendingWidth_ = kMinWidth;
    widthPending_ = false;
    fmAmount_ = pwmAmount_ = 0.0f;
    delayMs_ = fadeMs_ = 0.0f;
    delayBlocks_ = 0;
    fade_ = 1.0f;
    sinePhase_ = 0.0f;
    shTimer_ = 0.0;
    chaos_ = 0.1;
    chaosFactor_ = 0.74;
    ramp_ = triangle_ = 0.0;
    rising_ = 0;
    cycle_ = 0;
    applyWidth(kMinWidth);
    setSampleRate(static_cast<float>(sampleRate));
    baseRate_ = 0.1;
    applyRate(baseRate_);
    return 0;
}

void Lfo::release() noexcept {
    for (VoiceOutput& o : outputs_)
        o.release();
    // Must come before the reset below: table_ points into ownTable_ and would dangle. A table
    // taken from the configuration is left alone.
    if (ownTable_) table_ = LookupTable{};
    ownTable_.reset();
}

void Lfo::setSampleRate(float rate) noexcept {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    samplePeriod_ = 1.0f / rate;
    // At 48000 Hz with blocks of 64 this is 0.75 blocks per millisecond, and the rate limit below
    // becomes 375 Hz.
    blocksPerMs_ = rate / (static_cast<float>(block_) * 1000.0f);
    // One value per block: above half the block rate the waveform would alias into nonsense.
    maxRate_ = static_cast<double>(rate) / (2.0 * block_);
    applyRate(rate_);
    // Delay and fade are kept in milliseconds, so they last as long at the new rate.
    applyTimes();
}

int Lfo::clampVoice(int voice) const noexcept {
    // The inner max keeps the upper bound at 0 when there are no voices, so the result is still a
    // valid index.
    return std::clamp(voice, 0, std::max(0, std::min(voices_, kMaxVoices) - 1));
}

void Lfo::applyRate(double rate) noexcept {
    if (!(rate >= kMinRate)) rate = kMinRate; // also NaN
    rate_ = std::min(rate, maxRate_);
    period_ = 1.0 / rate_;
    // The ramp covers its 2 units in the (1 - width) part of the period and the triangle climbs
    // back in the width part. At width 0.25 and 1 Hz, fall is 2.667 and rise is 8 per second.
    fall_ = 2.0 * rate_ / (1.0 - width_);
    rise_ = 2.0 * rate_ / width_;
    chaosFactor_ = width_ * 0.5 + 0.749999;
    shPeriod_ = period_;
}

void Lfo::applyTimes() noexcept {
    const float delayBlocks = blocksPerMs_ * delayMs_;
    // The cap keeps the conversion to int defined for huge delays; a negative or NaN delay becomes
    // 0.
    delayBlocks_ = delayBlocks > 0.0f ? static_cast<int>(std::min(delayBlocks, 1e9f)) : 0;
    // Share of the remaining distance to 1 that a gain covers per step. A fade of zero or less
    // gives 1, so the gain arrives in a single step.
    fade_ = fadeMs_ > 0.0f && std::isfinite(fadeMs_)
                ? static_cast<float>(
                      1.0 - std::exp(-1.0 / (static_cast<double>(sampleRate_) * fadeMs_ * 0.001)))
                : 1.0f;
}

void Lfo::applyWidth(double width) noexcept {
    width_ = width;
    fall_ = 2.0 * rate_ / (1.0 - width_);
    rise_ = 2.0 * rate_ / width_;
    // Level the ramp reaches when the rising half ends, having started at +1: it falls by fall *
    // width * period = 2 * width / (1 - width). Width 0.25 gives 1 - 0.667 = 0.333.
    turn_ = 1.0 - 2.0 * width_ / (1.0 - width_);
}

int Lfo::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case 1: {
        double rate = msg.f(1);
        if (msg.i(13) != 0) {
            const int factor = msg.i(15);
            const double beats = static_cast<double>(msg.f(14)) / 60.0;
            // A factor of zero or more multiplies, a negative one divides: at 120 per minute, 4
            // gives 8 Hz and -4 gives 0.5 Hz. Converting to double before abs avoids overflow for
            // the smallest int. Factor 0 gives 0 Hz, which the next step raises to kMinRate.
            rate = factor >= 0 ? beats * factor : beats / std::abs(static_cast<double>(factor));
        }
        baseRate_ = rate >= kMinRate ? rate : kMinRate;
        baseWidth_ = clampWidth(msg.f(2));
        applyWidth(baseWidth_);
        // Drops a modulated width still waiting for the cycle restart, which would otherwise
        // replace the width just set.
        widthPending_ = false;
        applyRate(baseRate_);
        delayMs_ = msg.f(5);
        fadeMs_ = msg.f(4);
        applyTimes();
        fmAmount_ = finiteOr0(msg.f(6));
        pwmAmount_ = finiteOr0(msg.f(7));
        break;
    }
    case 3: {
        VoiceState& v = voice_[static_cast<std::size_t>(clampVoice(msg.i(12)))];
        v.state = msg.i(10);
        // Going idle rewinds delay and fade, so the next start begins from silence. Other states
        // keep the gain reached so far.
        if (v.state == kVoiceIdle) {
            v.gain = 0.0f;
            v.blocks = 0;
        }
        break;
    }
    case 5:
        voices_ = std::clamp(msg.i(11), 0, kMaxVoices);
        break;
    // Rewinds delay and fade without changing the state, so a playing voice fades in again from
    // zero.
    case 6: {
        VoiceState& v = voice_[static_cast<std::size_t>(clampVoice(msg.i(12)))];
        v.gain = 0.0f;
        v.blocks = 0;
        break;
    }
    default:
        break;
    }
    return 0;
}

void Lfo::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (!validVoice(voice)) return;
    // The pointer itself is stored, and modulation() reads through it on later blocks, so the port
    // must outlive the connection.
    if (kind == kFmInput) fmSlots_[static_cast<std::size_t>(voice)] = port;
    if (kind == kPwmInput) pwmSlots_[static_cast<std::size_t>(voice)] = port;
}

const VoicePort* Lfo::inputPort(int kind, int voice) const noexcept {
    if (!validVoice(voice)) return nullptr;
    if (kind == kFmInput) return fmSlots_[static_cast<std::size_t>(voice)];
    if (kind == kPwmInput) return pwmSlots_[static_cast<std::size_t>(voice)];
    return nullptr;
}

VoicePort* Lfo::acquireOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return nullptr;
    ++uses_[static_cast<std::size_t>(k)];
    if (kNeedsRamp[k]) ++rampUses_;
    ++totalUses_;
    active_ = true;
    // Arms the single zeroing pass that process() makes once the last use is gone.
    needsClear_ = true;
    return &outputs_[static_cast<std::size_t>(k)].port(voice);
}

int Lfo::releaseOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return 0;
    int& u = uses_[static_cast<std::size_t>(k)];
    // Surplus releases are ignored, so the counts cannot go negative and the totals stay equal to
    // the sums of the per-output counts.
    if (u > 0) {
        --u;
        if (kNeedsRamp[k]) --rampUses_;
        --totalUses_;
    }
    if (totalUses_ < 1) active_ = false;
    return u;
}

void Lfo::zeroOutputs() noexcept {
    for (VoiceOutput& o : outputs_)
        o.zero();
    markZeroed();
}

// Records that block and history are already zero in every voice, so a value of +0 is skipped at
// once. Call it only when the buffers really hold zeros.
void Lfo::markZeroed() noexcept {
    for (auto& f : filled_)
        f.fill(0u);
    for (auto& n : filledBlocks_)
        n.fill(uniformAfter_);
}

// First sample of voice 0's source, plus voice 1's when that source is per voice, times amount;
// 0 while either slot is empty.
double Lfo::modulation(int kind, float amount) const noexcept {
    const auto& slots = kind == kFmInput ? fmSlots_ : pwmSlots_;
    const VoicePort* p0 = slots[0];
    const VoicePort* p1 = slots[1];
    if (p0 == nullptr || p1 == nullptr || p0->data == nullptr || p1->data == nullptr) return 0.0;
    double m = p0->data[0];
    if (p1->mono == 0) m += p1->data[0];
    m *= amount;
    return std::isfinite(m) ? m : 0.0;
}

// The two-slope ramp: it falls at `fall` throughout. In the falling half the triangle follows
// it; below -1 the cycle restarts (ramp + 2) and the rising half begins, in which the triangle
// climbs at `rise` until the ramp passes the turn point, where both restart near +1.
void Lfo::stepRamp(double dt) noexcept {
    ramp_ -= fall_ * dt;
    if (rising_ == 0) {
        triangle_ = ramp_;
        if (ramp_ < -1.0) {
            cycle_ = 1;
            // Adding 2 keeps the overshoot, so the period does not drift: -1.1 becomes 0.9. A step
            // that went further than one span needs the full reduction.
            ramp_ = ramp_ >= -3.0 ? ramp_ + 2.0 : wrapInto(ramp_, -1.0, 2.0);
            rising_ = 1;
            // A modulated width waits for this point, where the triangle is at its bottom, so that
            // slopes and turn level change together without a jump in mid-slope.
            if (widthPending_) {
                applyWidth(pendingWidth_);
                widthPending_ = false;
            }
        }
    } else {
        triangle_ += rise_ * dt;
        if (ramp_ < turn_) {
            rising_ = 0;
            // Carries the overshoot past the turn into the new falling half: with a turn of 0.333,
            // a ramp of 0.3 restarts at 0.967.
            ramp_ = ramp_ + 1.0 - turn_;
            triangle_ = ramp_;
        }
    }
    if (!std::isfinite(ramp_) || !std::isfinite(triangle_)) {
        ramp_ = triangle_ = 0.0;
        rising_ = 0;
    }
}

void Lfo::process() noexcept {
    if (!outputs_[0].allocated()) return;
    if (!active_) {
        if (needsClear_) {
            needsClear_ = false;
            zeroOutputs();
        }
        return;
    }
    const double dt = static_cast<double>(block_) * samplePeriod_;
    const int voices = std::min(voices_, kMaxVoices);

    // 1.-3. Modulation, resolved once per block.
    const double fm = modulation(kFmInput, fmAmount_);
    // Exponential, six octaves per unit: fm = 0.5 gives 2^3, eight times the base rate, before
    // applyRate() limits it.
    if (fm != 0.0) applyRate(std::exp2(6.0 * fm) * baseRate_);
    const double pwm = modulation(kPwmInput, pwmAmount_);
    if (pwm != 0.0) {
        pendingWidth_ = clampWidth(pwm * 0.5 + baseWidth_);
        widthPending_ = true;
        chaosFactor_ = baseWidth_ * 0.5 + 0.749999;
        shPeriod_ = period_;
    }

    // The block's value of every output in use.
    std::array<float, kOutputCount> value{};
    if (uses_[kSine] > 0) {
        const int n = table_.points;
        sinePhase_ += static_cast<float>(n * dt * rate_);
        // Written as a negated comparison so that a NaN phase also enters the branch, where
        // wrapInto() returns it to 0.
        if (!(sinePhase_ < static_cast<float>(n))) {
            cycle_ = 1;
            sinePhase_ = static_cast<float>(wrapInto(sinePhase_, 0.0, n));
        }
        const int i = std::clamp(static_cast<int>(sinePhase_), 0, n - 1);
        const float f = sinePhase_ - static_cast<float>(i);
        value[kSine] = (1.0f - f) * table_.data[i] + f * table_.data[i + 1];
    }
    if (uses_[kSampleHold] > 0) {
        shTimer_ += dt;
        if (shTimer_ > shPeriod_) {
            cycle_ = 1;
            // Restarts from zero instead of keeping the excess, so a value is held for whole
            // blocks: with a 10 ms period and 1.333 ms blocks, a new one comes after 8 blocks.
            shTimer_ = 0.0;
            // One step of the logistic map x = r x (1 - x), where r = 2 * width + 2.999996. The
            // two checks below hold x strictly inside 0 to 1, since 0 would repeat forever and
            // larger r can throw x out of range.
            chaos_ = 4.0 * chaosFactor_ * chaos_ * (1.0 - chaos_);
            if (!(chaos_ > 0.0)) chaos_ = 1e-6;
            if (chaos_ >= 1.0) chaos_ = 0.999999;
        }
        value[kSampleHold] = static_cast<float>(chaos_);
    }
    if (rampUses_ > 0) {
        stepRamp(dt);
        // The second tooth runs below -1 for widths above 0.5; it is held at -1.
        value[kSaw] = static_cast<float>(std::clamp(ramp_, -1.0, 1.0));
        value[kSquare] = static_cast<float>(rising_);
        value[kTriangle] = static_cast<float>(std::clamp(triangle_, -1.0, 1.0));
    }

    for (int k = 0; k < kOutputCount; ++k) {
        if (k == kGate || uses_[static_cast<std::size_t>(k)] == 0) continue;
        VoiceOutput& out = outputs_[static_cast<std::size_t>(k)];
        const float v = value[static_cast<std::size_t>(k)];
        auto& filled = filled_[static_cast<std::size_t>(k)];
        auto& blocks = filledBlocks_[static_cast<std::size_t>(k)];
        for (int voice = 0; voice < voices; ++voice) {
            const auto i = static_cast<std::size_t>(voice);
            const float x = voice_[i].gain * v;
            // Comparing bits rather than floats tells -0 from +0 and lets a repeated NaN count as
            // equal.
            const auto bits = std::bit_cast<std::uint32_t>(x);
            if (bits == filled[i]) {
                // An unchanged value is still written until the history is full of it too; from
                // then on shifting and filling would change nothing.
                if (blocks[i] >= uniformAfter_) continue;
                ++blocks[i];
            } else {
                filled[i] = bits;
                blocks[i] = 1;
            }
            out.shiftHistory(voice);
            std::fill_n(out.data(voice), block_, x);
        }
    }
    if (uses_[kGate] > 0) {
        GateState* g = outputs_[kGate].gate(0);
        // High during the falling half, the opposite of the square output, which is 1 while the
        // triangle rises.
        g->gate = rising_ == 0 ? 1 : 0;
        g->anyGate = rising_;
        g->anyRetrigger = 0;
    }

    // 8. Voice gains: after the delay, glide toward 1 once per block.
    for (int voice = 0; voice < voices; ++voice) {
        VoiceState& v = voice_[static_cast<std::size_t>(voice)];
        if (v.state != kVoicePlaying) continue;
        if (v.blocks <= delayBlocks_) ++v.blocks; // counts no further than it needs
        if (v.blocks > delayBlocks_) v.gain = v.gain * (1.0f - fade_) + fade_;
    }
}

} // namespace engine
