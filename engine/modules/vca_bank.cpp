/*
 * Scales voice signals by a gain and an optional CV, channel by channel, with optional saturation,
 * and mixes linked channels into the head of their chain. Messages set gains, amounts and links;
 * process() walks the channels upward once per block, calls gainStage() for the voices to be
 * rendered and adds linked results into the port the head left in sum_. Gains glide per lane
 * across blocks. Channels and voices that stop are cleared once and then skipped, tracked by
 * clearPending, idleCleared and ranLastBlock_. init() must succeed before process() does anything.
 */
#include "engine/modules/vca_bank.h"

#include "engine/module_ports.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>

namespace engine {

namespace {

// Sizes of a bank initialised with a foreign code.

constexpr float kSettled = 0.0001f; // a gain this close to its target is taken as reached
constexpr float kMaxLinearFactor = 1e8f;

// 10^e for e within +-kMaxCvExponent: 2^n x 2^f with n = round(e log2 10) and |f| <= 0.5, 2^f
// by its degree-6 series (relative error below 2e-7). Plain arithmetic, so loops vectorise.
inline float pow10Limited(float e) noexcept {
    // For e = 1, y is 3.3219, n is 3 and the remainder 0.3219 gives p = 1.25, so the result is 8 x
    // 1.25 = 10.
    const float y = e * 3.32192809f;
    const int n = static_cast<int>(y + 128.5f) - 128; // y > -128: truncation is floor
    const float f = (y - static_cast<float>(n)) * 0.693147181f;
    const float p =
        1.0f +
        f * (1.0f +
             f * (0.5f + f * (1.0f / 6.0f +
                              f * (1.0f / 24.0f + f * (1.0f / 120.0f + f * (1.0f / 720.0f))))));
    // Builds 2^n by writing the biased exponent straight into the float's bits; n = 3 gives 130 <<
    // 23, which is 8.0. This holds only while n + 127 stays within 1 to 254, hence the limit on e.
    return p * std::bit_cast<float>(static_cast<std::uint32_t>(n + 127) << 23);
}

// The exponent 2 x v limited to +-kMaxCvExponent; NaN takes the lower bound.
inline float limitedExponent(float v) noexcept {
    // std::min passes NaN on, std::max(-limit, NaN) gives -limit.
    return std::max(-VcaBank::kMaxCvExponent, std::min(2.0f * v, VcaBank::kMaxCvExponent));
}

// The linear factor 0.5 v + 0.5 limited to +-kMaxLinearFactor; NaN gives 0.
inline float limitedLinear(float v) noexcept {
    // v = 1 gives full gain, v = 0 half and v = -1 silence; below -1 the polarity flips.
    const float m = 0.5f * v + 0.5f;
    const float limited =
        m > -kMaxLinearFactor ? (m < kMaxLinearFactor ? m : kMaxLinearFactor) : -kMaxLinearFactor;
    // NaN is the one value unequal to itself. It would otherwise leave the comparisons above as
    // the lower limit.
    return m == m ? limited : 0.0f;
}

} // namespace

int VcaBank::init(const ModuleConfig& config, int code, int sampleRate) {
    // Frees what an earlier init left, and every failure below releases again, so the bank is
    // either complete or empty.
    release();
    const ModuleShape shape = moduleShape(config, code == kCodeInit);
    voices_ = shape.voices;
    block_ = shape.block;
    history_ = shape.history;
    sampleRate_ = sampleRate > 0 ? static_cast<float>(sampleRate) : config.sampleRate;
    work_.reset(new (std::nothrow) float[static_cast<std::size_t>(block_)]());
    decay_.reset(new (std::nothrow) float[static_cast<std::size_t>(block_)]());
    if (!work_ || !decay_) {
        release();
        return 1;
    }
    for (int c = 0; c < kChannels; ++c) {
        // The saturators are sized for the largest voice count, so a later voice count message
        // needs no memory.
        if (!out_[idx(c)].allocate(VoiceOutputFlags{0, 0, kPortSignal}, history_, block_) ||
            saturator_[idx(c)].init(sampleRate_, kMaxVoices) != 0) {
            release();
            return 1;
        }
        Channel& ch = ch_[idx(c)];
        ch = Channel{};
        ch.exponential = c < kFirstLinearChannel;
        lane_[idx(c)].fill(Lane{});
    }
    state_.fill(kVoiceIdle);
    sum_.fill(SumTarget{});
    processAll_ = false;
    totalUses_ = 0;
    // Makes the first process() take the full pass, which sets up the ports of idle channels.
    ranLastBlock_ = true;
    // Needs the rate, the block length and the decay table set above.
    computeCoefficients();
    return 0;
}

void VcaBank::release() noexcept {
    work_.reset();
    decay_.reset();
    for (VoiceOutput& o : out_)
        o.release();
    for (dsp::Saturator& s : saturator_)
        s.release();
}

void VcaBank::computeCoefficients() noexcept {
    const double rate = sampleRate_;
    kGain_ = static_cast<float>(1.0 - std::exp(-1.0 / (rate * 0.0003)));
    // The same 0.3 ms constant taken over a whole block, because the CV amount moves once per
    // block. At 48000 Hz the per-sample kGain_ is about 0.067, while a block of 64 gives about
    // 0.988.
    kAmount_ = static_cast<float>(1.0 - std::exp(-static_cast<double>(block_) / (rate * 0.0003)));
    // The table is absent before a successful init, while setSampleRate() may still be called.
    // Entry i holds what remains of a gap after i + 1 samples, so the first sample has already
    // moved.
    if (decay_)
        for (int i = 0; i < block_; ++i)
            decay_[static_cast<std::size_t>(i)] =
                static_cast<float>(std::pow(1.0 - static_cast<double>(kGain_), i + 1));
}

void VcaBank::setSampleRate(float rate) noexcept {
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    sampleRate_ = rate;
    computeCoefficients();
    for (dsp::Saturator& s : saturator_)
        s.setSampleRate(rate);
}

int VcaBank::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case kCodeVoiceCount:
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
        break;
    case kCodeVoiceState:
        // Every voice stays reachable, also above a lowered voice count.
        state_[idx(std::clamp(msg.i(3), 0, kMaxVoices - 1))] = msg.i(5);
        break;
    case kCodeGain: {
        const int c = clampChannel(msg.i(4));
        Channel& ch = ch_[idx(c)];
        const float g = static_cast<float>(std::pow(10.0, static_cast<double>(msg.f(6)) * 0.05));
        // A gain that is not finite leaves the old one in place, while -inf dB gives 0. A nonzero
        // word 9 inverts the polarity. Lanes glide to the new value in gainStage().
        if (std::isfinite(g)) ch.gain = msg.i(9) != 0 ? -g : g;
        const bool on = msg.i(10) != 0;
        // Channels keep no state while saturation is off: start them clean.
        if (on && !ch.saturation) saturator_[idx(c)].clearAll();
        ch.saturation = on;
        break;
    }
    case kCodeCvAmount: {
        const float a = 4.0f * msg.f(6);
        // Only the target changes; process() moves the amount itself.
        if (std::isfinite(a)) ch_[idx(clampChannel(msg.i(4)))].amountTarget = a;
        break;
    }
    case kCodeLink: {
        const int c = msg.i(4);
        // Channel 0 has nothing before it to add into. The raw number is tested before clamping,
        // so a negative one is ignored.
        if (c >= 1) ch_[idx(clampChannel(c))].linked = msg.i(8) != 0;
        break;
    }
    case kCodeProcessAll:
        processAll_ = true;
        break;
    case kCodeProcessPlaying:
        processAll_ = false;
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Ports

void VcaBank::connectInput(int channel, const VoicePort* port, int voice) noexcept {
    // Ports are borrowed, and a null pointer disconnects. They must outlive the connection, since
    // process() reads through them.
    if (validVoice(voice)) lane_[idx(clampChannel(channel))][idx(voice)].signal = port;
}
void VcaBank::disconnectInput(int channel, int voice) noexcept {
    connectInput(channel, nullptr, voice);
}
void VcaBank::connectCvInput(int channel, const VoicePort* port, int voice) noexcept {
    if (validVoice(voice)) lane_[idx(clampChannel(channel))][idx(voice)].cv = port;
}
void VcaBank::disconnectCvInput(int channel, int voice) noexcept {
    connectCvInput(channel, nullptr, voice);
}
const VoicePort* VcaBank::inputPort(int channel, int voice) const noexcept {
    return validVoice(voice) ? lane_[idx(clampChannel(channel))][idx(voice)].signal : nullptr;
}
const VoicePort* VcaBank::cvInputPort(int channel, int voice) const noexcept {
    return validVoice(voice) ? lane_[idx(clampChannel(channel))][idx(voice)].cv : nullptr;
}

VoicePort* VcaBank::acquireOutput(int channel, int voice) noexcept {
    const int c = clampChannel(channel);
    if (!validVoice(voice) || !out_[idx(c)].allocated()) return nullptr;
    Channel& ch = ch_[idx(c)];
    ++ch.uses;
    ++totalUses_;
    // Asks for one clearing if the channel is not running when process() next sees it.
    ch.clearPending = true;
    return &out_[idx(c)].port(voice);
}

int VcaBank::releaseOutput(int channel, int voice) noexcept {
    Channel& ch = ch_[idx(clampChannel(channel))];
    // The channel count and the total move together, and a surplus release changes neither.
    if (validVoice(voice) && ch.uses > 0) {
        --ch.uses;
        --totalUses_;
    }
    return ch.uses;
}

// ---------------------------------------------------------------------------------------------
// Rendering

bool VcaBank::chainInUse(int c) const noexcept {
    // Looks at earlier channels down to the head. With 1 and 2 linked to 0, use of 1 alone answers
    // true for channel 2. The use count is tested before the link, so the head itself is included.
    for (int k = c - 1; k >= 0; --k) {
        if (ch_[idx(k)].uses > 0) return true;
        if (!ch_[idx(k)].linked) break; // the head of the chain
    }
    return false;
}

// The CV factor m for v = A x cv; finite for any input.
float VcaBank::cvFactor(const Channel& ch, float v) const noexcept {
    // With v = 0 the exponential curve gives 1 and the linear one 0.5; v = 0.5 gives 10 and 0.75.
    return ch.exponential ? pow10Limited(limitedExponent(v)) : limitedLinear(v);
}

void VcaBank::gainStage(int c, int v, const float* in, const VoicePort* cv, float* out) noexcept {
    const Channel& ch = ch_[idx(c)];
    Lane& lane = lane_[idx(c)][idx(v)];
    const float G = ch.gain;
    const float k = kGain_;
    float g = lane.g;
    const int n = block_;
    // A control rate of 0 marks a port with a value for every sample.
    if (cv != nullptr && cv->controlRate == 0) {
        // Audio-rate CV: each sample's target first (vectorised), then the glide.
        const float* m = cv->data;
        const float A = ch.amount;
        float* target = work_.get();
        if (ch.exponential) {
            // Two loops: together they would not vectorise.
            for (int i = 0; i < n; ++i)
                target[i] = limitedExponent(A * m[i]);
            for (int i = 0; i < n; ++i)
                target[i] = pow10Limited(target[i]) * G;
        } else {
            for (int i = 0; i < n; ++i)
                target[i] = limitedLinear(A * m[i]) * G;
        }
        // g - (g - t) k as one multiply-add per sample on the serial path.
        const float a = 1.0f - k;
        for (int i = 0; i < n; ++i)
            target[i] *= k;
        for (int i = 0; i < n; ++i) {
            g = a * g + target[i];
            out[i] = g * in[i];
        }
        // Stored so that the next block continues the glide without a step.
        lane.g = g;
        return;
    }
    // Control-rate CV has one value per block, taken from the first sample; without CV the target
    // is the plain gain.
    const float target = cv != nullptr ? cvFactor(ch, ch.amount * cv->data[0]) * G : G;
    if (std::fabs(g - target) > kSettled) {
        // The per-sample glide toward a fixed target in closed form:
        // g[i] = target + (g - target) (1 - k)^(i + 1).
        const float d = g - target;
        const float* decay = decay_.get();
        // Precomputed powers replace the serial recurrence, so samples do not depend on each
        // other. Falling from 1 to 0 with k = 0.067 gives gains of 0.933, 0.870 and so on.
        for (int i = 0; i < n; ++i)
            out[i] = (target + d * decay[i]) * in[i];
        g = target + d * decay[n - 1];
    } else {
        // Snapping ends the glide, and the block takes the constant gain.
        g = target;
        for (int i = 0; i < n; ++i)
            out[i] = target * in[i];
    }
    lane.g = g;
}

void VcaBank::zeroVoice(int c, int v) noexcept {
    // Covers the history as well as the current block, so a reader looking back finds no old
    // samples.
    std::fill_n(out_[idx(c)].buffer(v), history_ + block_, 0.0f);
}

bool VcaBank::running(int c) const noexcept {
    const Channel& ch = ch_[idx(c)];
    // A linked channel must run without readers of its own when an earlier channel in its chain
    // has some.
    return ch.uses > 0 || (ch.linked && chainInUse(c));
}

void VcaBank::clearOnce(int c) noexcept {
    Channel& ch = ch_[idx(c)];
    ch.clearPending = false;
    out_[idx(c)].zero();
    saturator_[idx(c)].clearAll();
    for (Lane& l : lane_[idx(c)]) {
        // Starting at the channel gain avoids a fade from a stale value when the lane next plays.
        l.g = ch.gain;
        l.idleCleared = true;
    }
}

void VcaBank::process() noexcept {
    if (!out_[0].allocated()) return;
    bool anyRunning = false;
    for (int c = 0; c < kChannels && !anyRunning; ++c)
        anyRunning = running(c);
    if (!anyRunning && !ranLastBlock_) {
        // Nothing ran in the last block either: the idle channels' ports are set already, and
        // no sum is left to zero (nobody reads the ports of a channel that does not run).
        for (int c = 0; c < kChannels; ++c)
            if (ch_[idx(c)].clearPending) clearOnce(c);
        return;
    }
    // The first block after everything stops still takes the full pass, which zeroes sums left
    // from the block before.
    ranLastBlock_ = anyRunning;
    sum_.fill(SumTarget{});
    // Upward order matters: a head must leave its port in sum_ before its linked channels look for
    // it.
    for (int c = 0; c < kChannels; ++c) {
        Channel& ch = ch_[idx(c)];
        VoiceOutput& out = out_[idx(c)];
        auto& lanes = lane_[idx(c)];
        dsp::Saturator& sat = saturator_[idx(c)];

        if (!running(c)) {
            // 3. Not running: zeroed once; a sum from the last block is zeroed every block.
            if (ch.clearPending) {
                clearOnce(c);
            } else if (ch.summed != 0) {
                // Bit v marks a voice that linked channels added into. Zeroing it before they add
                // again keeps the sum from growing block after block.
                for (int v = 0; v < kMaxVoices; ++v)
                    if ((ch.summed >> v) & 1u) zeroVoice(c, v);
            }
            ch.summed = 0;
            if (!ch.linked)
                for (int v = 0; v < kMaxVoices; ++v) {
                    out.port(v).controlRate = 1;
                    // A head that does not run still lends its port as the place to sum; the true
                    // flag has those additions recorded in summed.
                    sum_[idx(v)] = SumTarget{&out.port(v), c, true};
                }
            continue;
        }

        // 2. Running.
        ch.amount -= (ch.amount - ch.amountTarget) * kAmount_;
        for (int v = 0; v < voices_; ++v) {
            Lane& lane = lanes[idx(v)];
            VoicePort& port = out.port(v);
            // An idle voice is cleared in its first idle block and afterwards costs only this
            // test.
            if (!processAll_ && state_[idx(v)] != kVoicePlaying) {
                port.controlRate = 1;
                if (!lane.idleCleared) {
                    lane.idleCleared = true;
                    sat.clear(v);
                    zeroVoice(c, v);
                    lane.g = ch.gain;
                }
                continue;
            }
            lane.idleCleared = false;
            // The old block must move into the history before the new one overwrites it.
            out.shiftHistory(v);
            float* own = out.data(v);
            const VoicePort* sig = lane.signal;
            if (sig == nullptr) {
                // A head without input still offers a zeroed block, so linked channels can add to
                // it.
                std::fill_n(own, block_, 0.0f);
                port.controlRate = 1;
                if (!ch.linked) sum_[idx(v)] = SumTarget{&port, c, false};
                continue;
            }
            // A mono source is read through voice 0's slot when that is patched; otherwise the
            // voice keeps its own pointer. CV follows the same rule.
            if (sig->mono != 0 && lanes[0].signal != nullptr) sig = lanes[0].signal;
            const VoicePort* cv = lane.cv;
            if (cv != nullptr && cv->mono != 0 && lanes[0].cv != nullptr) cv = lanes[0].cv;
            port.controlRate = sig->controlRate;
            gainStage(c, v, sig->data, cv, own);
            // Runs after the gain, so the gain sets the drive, and before summing, so linked
            // channels are not saturated by the head.
            if (ch.saturation && sig->controlRate == 0) sat.process(own, block_, v);
            if (!ch.linked) {
                sum_[idx(v)] = SumTarget{&port, c, false};
                continue;
            }
            SumTarget& t = sum_[idx(v)];
            if (t.port == nullptr || t.port->data == nullptr) continue;
            float* dst = t.port->data;
            for (int i = 0; i < block_; ++i)
                dst[i] += own[i];
            // An audio-rate addition turns a control-rate sum into an audio-rate one; the reverse
            // does not happen.
            if (t.port->controlRate != 0) t.port->controlRate = sig->controlRate;
            // For voice 3 this sets bit 8, which has the head's next idle pass zero that voice.
            if (t.unused) ch_[idx(t.channel)].summed |= 1u << v;
        }
    }
}

} // namespace engine
