#include "engine/dsp/saturator.h"

#include "engine/dsp/halfband_fir.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace engine::dsp {

namespace {

constexpr int kTaps = kHalfbandFirTaps;
constexpr int kBranch = Saturator::kHistory; // taps per up-sampling branch
constexpr int kChunk = 64;                   // samples per inner pass (stack buffers)

// Up-sampling branches with the factor 2 folded in: up0[j - 1] = 2 h[2j - 1],
// up1[j - 1] = 2 h[2j], j = 1 .. 32.
struct UpTaps {
    std::array<float, kBranch> up0;
    std::array<float, kBranch> up1;
};
constexpr UpTaps kUp = [] {
    UpTaps t{};
    for (int j = 1; j <= kBranch; ++j) {
        t.up0[static_cast<std::size_t>(j - 1)] =
            static_cast<float>(2.0 * halfbandFir[static_cast<std::size_t>(2 * j - 1)]);
        t.up1[static_cast<std::size_t>(j - 1)] =
            static_cast<float>(2.0 * halfbandFir[static_cast<std::size_t>(2 * j)]);
    }
    return t;
}();
static_assert(kTaps == 2 * (kBranch + 1));

} // namespace

const AtanTable& atanTable() {
    static const AtanTable table = [] {
        AtanTable t{};
        for (int i = 0; i < AtanTable::kPoints; ++i)
            t.points[static_cast<std::size_t>(i)] = static_cast<float>(
                std::atan(static_cast<double>(i - 8192) * 20.0 / AtanTable::kPoints));
        return t;
    }();
    return table;
}

int Saturator::init(float sampleRate, int channels) {
    release();
    sampleRate_ = sampleRate;
    const AtanTable& t = atanTable();
    table_ = t.points.data();
    first_ = t.points.front();
    last_ = t.points.back();
    const int n = std::clamp(channels, 1, kMaxVoices);
    states_.reset(new (std::nothrow) ChannelState[static_cast<std::size_t>(n)]);
    if (!states_) return 1;
    channels_ = n;
    return 0;
}

void Saturator::release() noexcept {
    states_.reset();
    channels_ = 0;
}

void Saturator::clear(int channel) noexcept {
    if (channel < 0 || channel >= channels_) return;
    states_[static_cast<std::size_t>(channel)] = ChannelState{};
}

void Saturator::clearAll() noexcept {
    for (int c = 0; c < channels_; ++c)
        states_[static_cast<std::size_t>(c)] = ChannelState{};
}

float Saturator::shape(float v) const noexcept {
    if (v >= 10.0f) return last_;
    if (v < -10.0f) return first_;
    if (v != v) return 0.0f; // NaN
    const float pos = v * AtanTable::kScale + AtanTable::kCentre;
    // Arguments just below 10 may round to the end of the table: both neighbours are then the
    // last point.
    const int i = std::clamp(static_cast<int>(pos), 0, AtanTable::kPoints - 1);
    const int j = std::min(i + 1, AtanTable::kPoints - 1);
    const float f = pos - static_cast<float>(i);
    return (1.0f - f) * table_[i] + f * table_[j];
}

void Saturator::process(float* samples, int count, int channel) noexcept {
    if (samples == nullptr || channel < 0 || channel >= channels_) return;
    ChannelState& st = states_[static_cast<std::size_t>(channel)];
    for (int done = 0; done < count; done += kChunk)
        processChunk(samples + done, std::min(kChunk, count - done), st);
}

// The filters run as "one tap over the whole chunk" loops so that each output keeps its own
// accumulation order while the compiler vectorises across samples.
void Saturator::processChunk(float* samples, int count, ChannelState& st) const noexcept {
    constexpr int H = kHistory;
    float x[H + kChunk];
    float s0[H + kChunk];
    float s1[H + kChunk];
    float y[kChunk];
    std::copy(st.input.begin(), st.input.end(), x);
    std::copy(samples, samples + count, x + H);
    std::copy(st.shaped0.begin(), st.shaped0.end(), s0);
    std::copy(st.shaped1.begin(), st.shaped1.end(), s1);

    float* u0 = s0 + H;
    float* u1 = s1 + H;
    std::fill_n(u0, count, 0.0f);
    std::fill_n(u1, count, 0.0f);
    for (int j = 1; j <= kBranch; ++j) {
        const float c0 = kUp.up0[static_cast<std::size_t>(j - 1)];
        const float c1 = kUp.up1[static_cast<std::size_t>(j - 1)];
        const float* xp = x + H - j;
        for (int n = 0; n < count; ++n) {
            u0[n] += c0 * xp[n];
            u1[n] += c1 * xp[n];
        }
    }
    for (int n = 0; n < count; ++n) {
        u0[n] = shape(u0[n]);
        u1[n] = shape(u1[n]);
    }

    // y[n] = sum_{k=0..32} h[2k] s1[n-k] + h[2k+1] s0[n-k]
    std::fill_n(y, count, 0.0f);
    for (int k = 0; k <= kBranch; ++k) {
        const float e = halfbandFirFloat[static_cast<std::size_t>(2 * k)];
        const float o = halfbandFirFloat[static_cast<std::size_t>(2 * k + 1)];
        const float* p1 = s1 + H - k;
        const float* p0 = s0 + H - k;
        for (int n = 0; n < count; ++n)
            y[n] += e * p1[n] + o * p0[n];
    }

    std::copy(x + count, x + count + H, st.input.begin());
    std::copy(s0 + count, s0 + count + H, st.shaped0.begin());
    std::copy(s1 + count, s1 + count + H, st.shaped1.begin());
    std::copy(y, y + count, samples);
}

} // namespace engine::dsp
