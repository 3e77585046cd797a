/*
 * Generates white and pink noise and filters patched inputs, one block at a time, for the voices
 * marked as playing. Messages and port calls only change state: cutoffs, voice states, input slots
 * and use counts. process() reads that state, collects one lane per voice and signal, and hands
 * the lanes to kernels that step several of them together. The order matters because the pink
 * kernel reads the blocks the white kernel has just written. Kernels load recursive state from the
 * voices, run on local copies and store it back, so the signals continue across blocks. init()
 * must succeed before process() does anything.
 */
#include "engine/modules/noise_generator.h"

#include "engine/module_ports.h"

#include "engine/denormal_guard.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace engine {

namespace {

constexpr int kWhiteA = 0, kWhiteB = 1, kPinkA = 2, kPinkB = 3, kLowPass = 4, kHighPass = 5;

// Maps a public output kind to its index in outputs_ and uses_, or -1 for an unknown kind, which
// callers must check. The mapping is not a plain offset: kind 7 (high-pass) is stored at 5 and
// kind 8 (low-pass) at 4.
int outputIndex(int kind) noexcept {
    switch (kind) {
    case NoiseGenerator::kWhiteAOutput:
        return kWhiteA;
    case NoiseGenerator::kWhiteBOutput:
        return kWhiteB;
    case NoiseGenerator::kPinkAOutput:
        return kPinkA;
    case NoiseGenerator::kPinkBOutput:
        return kPinkB;
    case NoiseGenerator::kLowPassOutput:
        return kLowPass;
    case NoiseGenerator::kHighPassOutput:
        return kHighPass;
    default:
        return -1;
    }
}

// One block of white noise 2x - 1 from the logistic map x = 4 q x (1 - x) for each lane. Each
// map is a serial chain of multiplies, so four independent maps are stepped side by side.
struct WhiteLane {
    // Points at the voice's map state, read when the block starts and written back when it ends.
    double* x;
    double q4; // 4 q
    float* out;
};

// Runs the lanes in groups of four, padding the last group so that the inner loop has a fixed
// length. Six lanes make two groups, the second with two padding lanes that write to scratch,
// which must hold n samples.
void whiteBlocks(const WhiteLane* lanes, int count, float* scratch, int n) noexcept {
    constexpr int kLanes = 4;
    for (int g = 0; g < count; g += kLanes) {
        double x[kLanes], q4[kLanes];
        float* out[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            const bool used = g + l < count;
            x[l] = used ? *lanes[g + l].x : 0.5;
            q4[l] = used ? lanes[g + l].q4 : 0.0;
            out[l] = used ? lanes[g + l].out : scratch;
        }
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < kLanes; ++l) {
                // With a factor below 4, an x between 0 and 1 stays there. For example, x = 0.1
                // with a factor near 4 gives about 0.36, which is output as -0.28. The state stays
                // in double and only the output is narrowed.
                x[l] = q4[l] * x[l] * (1.0 - x[l]);
                out[l][i] = static_cast<float>(2.0 * x[l] - 1.0);
            }
        for (int l = 0; l < kLanes && g + l < count; ++l)
            *lanes[g + l].x = x[l];
    }
}

// Pink filter: six one-pole sections and a one-sample-delayed direct path, summed. Lanes are
// filtered side by side, like the white maps.
struct PinkLane {
    // Entries 0 to 5 are the one-pole sections; entry 6 holds the scaled previous input of the
    // delayed path.
    std::array<double, 7>* s;
    const float* white;
    float* out;
};

// Works like whiteBlocks with eight lanes to a group. Padding lanes start from zero state and read
// silence, so they stay at zero; silence and scratch must each hold n samples.
void pinkBlocks(const PinkLane* lanes, int count, const float* silence, float* scratch,
                int n) noexcept {
    constexpr int kLanes = 8;
    for (int g = 0; g < count; g += kLanes) {
        double s[7][kLanes];
        const float* in[kLanes];
        float* out[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            const bool used = g + l < count;
            for (int k = 0; k < 7; ++k)
                s[k][l] = used ? (*lanes[g + l].s)[static_cast<std::size_t>(k)] : 0.0;
            in[l] = used ? lanes[g + l].white : silence;
            out[l] = used ? lanes[g + l].out : scratch;
        }
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < kLanes; ++l) {
                const double w = in[l][i];
                // The nearer a pole is to 1, the lower the band its section lifts: this one has a
                // gain of about 4.87 at DC (0.00555179 / 0.00114).
                s[0][l] = 0.99886 * s[0][l] + 0.00555179 * w;
                s[1][l] = 0.99332 * s[1][l] + 0.0750759 * w;
                s[2][l] = 0.969 * s[2][l] + 0.153852 * w;
                s[3][l] = 0.8665 * s[3][l] + 0.3104856 * w;
                s[4][l] = 0.55 * s[4][l] + 0.5329522 * w;
                // The negative pole makes this section strongest at the top of the spectrum, with
                // a gain of about -0.071 at Nyquist against -0.0096 at DC.
                s[5][l] = -0.7616 * s[5][l] - 0.016898 * w;
                // s[6] still holds the previous sample's share here. From zero state, a white
                // sample of 1 gives 0.25 * 1.5972, about 0.399.
                out[l][i] = static_cast<float>(0.25 * (0.5362 * w + s[0][l] + s[1][l] + s[2][l] +
                                                       s[3][l] + s[4][l] + s[5][l] + s[6][l]));
                // Stored after the sum, which is what delays this path by one sample; moved above
                // it, the path would merge with the direct term.
                s[6][l] = 0.115926 * w;
            }
        for (int l = 0; l < kLanes && g + l < count; ++l)
            for (int k = 0; k < 7; ++k)
                (*lanes[g + l].s)[static_cast<std::size_t>(k)] = s[k][l];
    }
}

// One-pole filters of the patched inputs, lanes side by side: low-pass y = x - c (x - y),
// high-pass y = c (y + x - x[n-1]).
struct FilterLane {
    float* y;
    float* prev; // high-pass only: the previous input
    const float* in;
    float* out;
};

// The filter type is fixed at compile time, and all lanes share the coefficient c. At c = 1 the
// low-pass holds its last value and the high-pass follows the input's changes in full; at c = 0
// the low-pass passes its input and the high-pass is silent.
template <bool kHigh>
void filterBlocks(const FilterLane* lanes, int count, float c, const float* silence, float* scratch,
                  int n) noexcept {
    constexpr int kLanes = 8;
    for (int g = 0; g < count; g += kLanes) {
        float y[kLanes], prev[kLanes];
        const float* in[kLanes];
        float* out[kLanes];
        for (int l = 0; l < kLanes; ++l) {
            const bool used = g + l < count;
            y[l] = used ? *lanes[g + l].y : 0.0f;
            // Low-pass lanes carry a null prev, so it may be read only when kHigh is set.
            prev[l] = used && kHigh ? *lanes[g + l].prev : 0.0f;
            in[l] = used ? lanes[g + l].in : silence;
            out[l] = used ? lanes[g + l].out : scratch;
        }
        for (int i = 0; i < n; ++i)
            for (int l = 0; l < kLanes; ++l) {
                const float x = in[l][i];
                if constexpr (kHigh) {
                    y[l] = c * (y[l] + x - prev[l]);
                    prev[l] = x;
                } else {
                    // For example, with c = 0.25, y = 0 and x = 1 the result is 0.75.
                    y[l] = x - c * (x - y[l]);
                }
                out[l][i] = y[l];
            }
        for (int l = 0; l < kLanes && g + l < count; ++l) {
            *lanes[g + l].y = y[l];
            if constexpr (kHigh) *lanes[g + l].prev = prev[l];
        }
    }
}

} // namespace

// Can be called again: it frees the old buffers first, and any failed allocation frees everything
// and returns 1. Success also resets use counts and input slots, so ports must be acquired and
// connected anew.
int NoiseGenerator::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    if (code == 36) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        block_ = std::max(1, config.blockLength);
        history_ = std::max(0, config.historyLength);
    } else {
        voices_ = kMaxVoices;
        block_ = kBlockSize;
        history_ = kHistoryLength;
    }
    scratch_.reset(new (std::nothrow) float[static_cast<std::size_t>(block_)]);
    // The trailing parentheses zero the buffer, which the kernels read as input; scratch is only
    // written and needs no initial value.
    silence_.reset(new (std::nothrow) float[static_cast<std::size_t>(block_)]());
    if (!scratch_ || !silence_) {
        release();
        return 1;
    }
    for (VoiceOutput& o : outputs_) {
        if (!o.allocate({0, 0, kPortSignal}, history_, block_)) {
            release();
            return 1;
        }
    }
    uses_ = {};
    totalUses_ = 0;
    active_ = needsClear_ = false;
    highSlots_ = {};
    lowSlots_ = {};
    // Seeds every possible voice, not just voices_, because message 36 can raise the count later.
    // Voice 3, for example, starts its maps at 0.13 and 0.63. The seeds are fixed, so each init
    // starts the same sequences.
    for (int v = 0; v < kMaxVoices; ++v) {
        Voice& s = voice_[static_cast<std::size_t>(v)];
        s = Voice{};
        s.a = 0.1 + 0.01 * v;
        s.qa = 0.9999999 + 1e-10 * v;
        s.b = 0.6 + 0.01 * v;
        s.qb = 0.9999998 + 1e-10 * v;
    }
    lowPass_ = highPass_ = Filter{};
    // Must follow the setting of block_, which the glide depends on, and the filter reset, since
    // it recomputes the targets.
    setSampleRate(static_cast<float>(sampleRate));
    return 0;
}

void NoiseGenerator::release() noexcept {
    for (VoiceOutput& o : outputs_)
        o.release();
    scratch_.reset();
    silence_.reset();
}

void NoiseGenerator::setSampleRate(float rate) noexcept {
    // Written as a negated comparison so that NaN is rejected too; a bad rate leaves the previous
    // settings in place.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    samplePeriod_ = 1.0f / rate;
    // For example, 48 samples at 48000 Hz give 1 - exp(-48 / 240), about 0.181 of the remaining
    // distance per block.
    glide_ = static_cast<float>(1.0 - std::exp(-static_cast<double>(block_) / (rate * 0.005)));
    // The coefficients follow the cutoffs in hertz, so they stay where they were heard.
    retarget(lowPass_);
    retarget(highPass_);
}

// Sets only the target; process() glides the current value towards it. At 48000 Hz a cutoff of
// 12000 gives r = -0.5 and a target of 0.25. Without the limit at Nyquist the square would rise
// again for higher cutoffs.
void NoiseGenerator::retarget(Filter& f) const noexcept {
    const float nyquist = sampleRate_ * 0.5f;
    const float hz = f.cutoff > 0.0f ? std::min(f.cutoff, nyquist) : 0.0f; // also NaN
    const float r = 2.0f * hz / sampleRate_ - 1.0f;
    f.target = r * r;
}

// With a voice count of 0 the upper bound is still 0, so the result is always a valid index.
int NoiseGenerator::clampVoice(int voice) const noexcept {
    return std::clamp(voice, 0, std::max(0, std::min(voices_, kMaxVoices) - 1));
}

int NoiseGenerator::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case 36:
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
        break;
    case 38:
        voice_[static_cast<std::size_t>(clampVoice(msg.i(3)))].state = msg.i(4);
        break;
    case 39: {
        const float low = msg.f(5);
        const float high = msg.f(6);
        if (low != lowPass_.cutoff) {
            // Kept as received, without the Nyquist limit, so that 30000 Hz limited at a rate of
            // 44100 takes full effect after a change to 96000.
            lowPass_.cutoff = low;
            retarget(lowPass_);
        }
        if (high != highPass_.cutoff) {
            highPass_.cutoff = high;
            retarget(highPass_);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

// Stores the pointer itself, so the port must outlive the connection; null disconnects. Unknown
// kinds and invalid voices are ignored.
void NoiseGenerator::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (!validVoice(voice)) return;
    if (kind == kHighPassInput) highSlots_[static_cast<std::size_t>(voice)] = port;
    if (kind == kLowPassInput) lowSlots_[static_cast<std::size_t>(voice)] = port;
}

const VoicePort* NoiseGenerator::inputPort(int kind, int voice) const noexcept {
    if (!validVoice(voice)) return nullptr;
    if (kind == kHighPassInput) return highSlots_[static_cast<std::size_t>(voice)];
    if (kind == kLowPassInput) return lowSlots_[static_cast<std::size_t>(voice)];
    return nullptr;
}

// Uses are counted per output kind, not per voice: one acquired port makes process() compute that
// output for every playing voice.
VoicePort* NoiseGenerator::acquireOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return nullptr;
    ++uses_[static_cast<std::size_t>(k)];
    ++totalUses_;
    active_ = needsClear_ = true;
    return &outputs_[static_cast<std::size_t>(k)].port(voice);
}

int NoiseGenerator::releaseOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return 0;
    int& u = uses_[static_cast<std::size_t>(k)];
    // A surplus release changes nothing, which keeps totalUses_ equal to the sum of the counts.
    if (u > 0) {
        --u;
        --totalUses_;
    }
    if (totalUses_ < 1) active_ = false;
    return u;
}

void NoiseGenerator::process() noexcept {
    if (!outputs_[0].allocated()) return;
    if (!active_) {
        // The first block after the last release zeroes the outputs once, so readers do not keep
        // seeing the final noise block; later idle blocks cost nothing.
        if (needsClear_) {
            needsClear_ = false;
            for (VoiceOutput& o : outputs_)
                o.zero();
        }
        return;
    }
    const DenormalGuard guard;
    // One step per block, shared by all voices. With a glide of 0.181, going from 1 towards 0.25
    // gives about 0.864.
    lowPass_.current += (lowPass_.target - lowPass_.current) * glide_;
    highPass_.current += (highPass_.target - highPass_.current) * glide_;
    const float cLow = lowPass_.current;
    const float cHigh = highPass_.current;

    // Pink noise is filtered from the white output's buffer, so white must be generated even when
    // only pink is in use.
    const bool whiteA = uses_[kWhiteA] > 0 || uses_[kPinkA] > 0;
    const bool whiteB = uses_[kWhiteB] > 0 || uses_[kPinkB] > 0;
    const bool pinkA = uses_[kPinkA] > 0;
    const bool pinkB = uses_[kPinkB] > 0;
    const bool lowPass = uses_[kLowPass] > 0;
    const bool highPass = uses_[kHighPass] > 0;
    const int voices = std::min(voices_, kMaxVoices);
    const int n = block_;

    std::array<WhiteLane, 2 * kMaxVoices> lanes;
    int laneCount = 0;
    for (int v = 0; v < voices; ++v) {
        Voice& s = voice_[static_cast<std::size_t>(v)];
        if (s.state != kVoicePlaying) continue;
        if (whiteA) {
            // The history has to be shifted before the kernel overwrites the block it is taken
            // from.
            outputs_[kWhiteA].shiftHistory(v);
            lanes[static_cast<std::size_t>(laneCount++)] = {&s.a, 4.0 * s.qa,
                                                            outputs_[kWhiteA].data(v)};
        }
        if (whiteB) {
            outputs_[kWhiteB].shiftHistory(v);
            lanes[static_cast<std::size_t>(laneCount++)] = {&s.b, 4.0 * s.qb,
                                                            outputs_[kWhiteB].data(v)};
        }
    }
    whiteBlocks(lanes.data(), laneCount, scratch_.get(), n);

    std::array<PinkLane, 2 * kMaxVoices> pinks;
    int pinkCount = 0;
    for (int v = 0; v < voices; ++v) {
        Voice& s = voice_[static_cast<std::size_t>(v)];
        if (s.state != kVoicePlaying) continue;
        if (pinkA) {
            outputs_[kPinkA].shiftHistory(v);
            pinks[static_cast<std::size_t>(pinkCount++)] = {&s.pinkA.s, outputs_[kWhiteA].data(v),
                                                            outputs_[kPinkA].data(v)};
        }
        if (pinkB) {
            outputs_[kPinkB].shiftHistory(v);
            pinks[static_cast<std::size_t>(pinkCount++)] = {&s.pinkB.s, outputs_[kWhiteB].data(v),
                                                            outputs_[kPinkB].data(v)};
        }
    }
    pinkBlocks(pinks.data(), pinkCount, silence_.get(), scratch_.get(), n);

    std::array<FilterLane, kMaxVoices> lows, highs;
    int lowCount = 0, highCount = 0;
    for (int v = 0; v < voices; ++v) {
        Voice& s = voice_[static_cast<std::size_t>(v)];
        if (s.state != kVoicePlaying) continue;
        if (lowPass) {
            // Without a source the voice gets no lane, so its filter state and last output block
            // stay as they are.
            if (const VoicePort* src = sourceOf(lowSlots_, v)) {
                outputs_[kLowPass].shiftHistory(v);
                lows[static_cast<std::size_t>(lowCount++)] = {&s.lowY, nullptr, src->data,
                                                              outputs_[kLowPass].data(v)};
            }
        }
        if (highPass) {
            if (const VoicePort* src = sourceOf(highSlots_, v)) {
                outputs_[kHighPass].shiftHistory(v);
                highs[static_cast<std::size_t>(highCount++)] = {&s.highY, &s.highPrev, src->data,
                                                                outputs_[kHighPass].data(v)};
            }
        }
    }
    filterBlocks<false>(lows.data(), lowCount, cLow, silence_.get(), scratch_.get(), n);
    filterBlocks<true>(highs.data(), highCount, cHigh, silence_.get(), scratch_.get(), n);
}

} // namespace engine
