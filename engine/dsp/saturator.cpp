#include "engine/dsp/saturator.h"

#include "engine/dsp/halfband_fir.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace engine::dsp {

namespace {

constexpr int kTaps = kHalfbandFirTaps;
constexpr int kFold = Saturator::kHistory / 2; // folded pairs of the up-sampler
constexpr int kDown = Saturator::kHistory + 1; // folded pairs of the down-sampler
constexpr int kChunk = 64;                     // samples per inner pass (stack buffers)
static_assert(kTaps == 2 * kDown);
static_assert(kChunk % kGroupLanes == 0);

// Up-sampler pairs j = 1 .. 16 (index j - 1): sum[.] = h[2j] + h[2j-1] and
// diff[.] = h[2j] - h[2j-1] (the factor 2 of the up-sampler cancels the 1/2 of the fold).
// Down-sampler: down[k] = h[2k], k = 0 .. 32.
struct Taps {
    std::array<float, kFold> sum;
    std::array<float, kFold> diff;
    std::array<float, kDown> down;
};
constexpr Taps kT = [] {
    Taps t{};
    for (int j = 1; j <= kFold; ++j) {
        const auto e = static_cast<std::size_t>(2 * j);
        t.sum[static_cast<std::size_t>(j - 1)] =
            static_cast<float>(halfbandFir[e] + halfbandFir[e - 1]);
        t.diff[static_cast<std::size_t>(j - 1)] =
            static_cast<float>(halfbandFir[e] - halfbandFir[e - 1]);
    }
    for (int k = 0; k < kDown; ++k)
        t.down[static_cast<std::size_t>(k)] = halfbandFirFloat[static_cast<std::size_t>(2 * k)];
    return t;
}();

// The table as neighbour pairs for the four-lane shaper: pair i = (point i, point i + 1), the
// last point standing in for its missing neighbour; one more pair past the end holds the last
// point twice, for arguments that land exactly on the table's end.
struct AtanPairs {
    alignas(16) float pairs[2 * (AtanTable::kPoints + 1)];
};

const AtanPairs& atanPairs() {
    static const AtanPairs table = [] {
        const AtanTable& t = atanTable();
        AtanPairs p{};
        for (int i = 0; i <= AtanTable::kPoints; ++i) {
            const int a = std::min(i, AtanTable::kPoints - 1);
            const int b = std::min(i + 1, AtanTable::kPoints - 1);
            p.pairs[2 * i] = t.points[static_cast<std::size_t>(a)];
            p.pairs[2 * i + 1] = t.points[static_cast<std::size_t>(b)];
        }
        return p;
    }();
    return table;
}

// shape() on four lanes, with the same values: NaN takes the argument 0 and anything outside
// [-10, 10] the nearer end, which reads (1 - 0) * end + 0 * end, the end point itself. Inside,
// the index and fraction are those of shape(); an argument that rounds onto the end of the
// table reads the extra pair, (1 - 0) * last + 0 * last, as shape() reads 0 * last + 1 * last.
[[gnu::always_inline]] inline F4 shape4(F4 v, const float* pairs) noexcept {
    const F4 arg = max(min(_mm_andnot_ps((v != v).v, v.v), F4(10.0f)), F4(-10.0f));
    const F4 pos = arg * F4(AtanTable::kScale) + F4(AtanTable::kCentre);
    const __m128i i = truncToInt(pos);
    alignas(16) std::int32_t idx[kGroupLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    const auto pair = [pairs](__m128 into, std::int32_t k, bool high) {
        const auto* at = reinterpret_cast<const __m64*>(pairs + 2 * k);
        return high ? _mm_loadh_pi(into, at) : _mm_loadl_pi(into, at);
    };
    const __m128 p01 = pair(pair(_mm_setzero_ps(), idx[0], false), idx[1], true);
    const __m128 p23 = pair(pair(_mm_setzero_ps(), idx[2], false), idx[3], true);
    const F4 a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const F4 b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    const F4 f = pos - toFloat(i);
    return (F4(1.0f) - f) * a + f * b;
}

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
    pairs_ = atanPairs().pairs;
    allowWideRegisters(true);
    const int n = std::clamp(channels, 1, kMaxVoices);
    states_.reset(new (std::nothrow) GroupState[static_cast<std::size_t>(groupsFor(n))]);
    if (!states_) return 1;
    channels_ = n;
    clearAll();
    return 0;
}

void Saturator::allowWideRegisters(bool allow) noexcept {
    wide_ = allow && __builtin_cpu_supports("avx") != 0;
}

void Saturator::release() noexcept {
    states_.reset();
    channels_ = 0;
}

void Saturator::clear(int channel) noexcept {
    if (channel < 0 || channel >= channels_) return;
    GroupState& st = states_[static_cast<std::size_t>(channel / kGroupLanes)];
    const int k = channel % kGroupLanes;
    for (int i = 0; i < H; ++i) {
        st.input[i * kGroupLanes + k] = 0.0f;
        st.shaped0[i * kGroupLanes + k] = 0.0f;
        st.shaped1[i * kGroupLanes + k] = 0.0f;
    }
}

void Saturator::clearAll() noexcept {
    for (int g = 0; g < groupsFor(channels_); ++g)
        states_[static_cast<std::size_t>(g)] = GroupState{};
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
    GroupState& st = states_[static_cast<std::size_t>(channel / kGroupLanes)];
    for (int done = 0; done < count; done += kChunk)
        processChunk(samples + done, std::min(kChunk, count - done), st, channel % kGroupLanes);
}

void Saturator::processGroup(float* const samples[kGroupLanes], int count, int group,
                             int lanes) noexcept {
    if (group < 0 || group >= groupsFor(channels_) || count <= 0) return;
    alignas(16) float scratch[kChunk];
    alignas(16) std::int32_t keepBits[kGroupLanes];
    int run = 0;
    for (int k = 0; k < kGroupLanes; ++k) {
        const bool on =
            ((lanes >> k) & 1) != 0 && samples[k] != nullptr && group * kGroupLanes + k < channels_;
        keepBits[k] = on ? 0 : -1;
        run |= on ? 1 << k : 0;
    }
    if (run == 0) return;
    const F4 keep = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(keepBits)));
    GroupState& st = states_[static_cast<std::size_t>(group)];
    for (int done = 0; done < count; done += kChunk) {
        const int n = std::min(kChunk, count - done);
        float* p[kGroupLanes];
        for (int k = 0; k < kGroupLanes; ++k) {
            if (((run >> k) & 1) != 0) {
                p[k] = samples[k] + done;
            } else {
                // Idle lanes read silence and write a scratch block nobody reads.
                std::fill_n(scratch, n, 0.0f);
                p[k] = scratch;
            }
        }
        processGroupChunk(p, n, st, keep);
    }
}

// One channel (lane `lane` of its group): the filters run as "one tap over the whole chunk"
// loops, which the compiler vectorises across samples while each output keeps the
// accumulation order of the grouped kernel.
void Saturator::processChunk(float* samples, int count, GroupState& st, int lane) const noexcept {
    constexpr int L = kGroupLanes;
    float x[H + kChunk];
    float s0[H + kChunk];
    float s1[H + kChunk];
    float a[kChunk];
    float b[kChunk];
    float y[kChunk];
    for (int i = 0; i < H; ++i) {
        x[i] = st.input[i * L + lane];
        s0[i] = st.shaped0[i * L + lane];
        s1[i] = st.shaped1[i * L + lane];
    }
    std::copy(samples, samples + count, x + H);

    // A and B of the fold, pair j = 1 first.
    {
        const float* p = x + H - 1;
        const float* q = x + H - 32;
        for (int n = 0; n < count; ++n) {
            a[n] = kT.sum[0] * (p[n] + q[n]);
            b[n] = kT.diff[0] * (p[n] - q[n]);
        }
    }
    for (int j = 2; j <= kFold; ++j) {
        const float cs = kT.sum[static_cast<std::size_t>(j - 1)];
        const float cd = kT.diff[static_cast<std::size_t>(j - 1)];
        const float* p = x + H - j;
        const float* q = x + H - 33 + j;
        for (int n = 0; n < count; ++n) {
            a[n] += cs * (p[n] + q[n]);
            b[n] += cd * (p[n] - q[n]);
        }
    }
    float* u0 = s0 + H;
    float* u1 = s1 + H;
    // The shaper four samples at a time (the same values as shape()); the padding past count
    // shapes zeros into the unused end of the chunk buffers.
    const int padded = (count + L - 1) / L * L;
    std::fill(a + count, a + padded, 0.0f);
    std::fill(b + count, b + padded, 0.0f);
    for (int n = 0; n < padded; n += L) {
        const F4 sa = F4::loadu(a + n);
        const F4 sb = F4::loadu(b + n);
        shape4(sa + sb, pairs_).storeu(u1 + n);
        shape4(sa - sb, pairs_).storeu(u0 + n);
    }

    // y[n] = sum_{k=0..32} h[2k] (s1[n-k] + s0[n-32+k])
    {
        const float c = kT.down[0];
        const float* p1 = s1 + H;
        const float* p0 = s0;
        for (int n = 0; n < count; ++n)
            y[n] = c * (p1[n] + p0[n]);
    }
    for (int k = 1; k < kDown; ++k) {
        const float c = kT.down[static_cast<std::size_t>(k)];
        const float* p1 = s1 + H - k;
        const float* p0 = s0 + k;
        for (int n = 0; n < count; ++n)
            y[n] += c * (p1[n] + p0[n]);
    }

    for (int i = 0; i < H; ++i) {
        st.input[i * L + lane] = x[count + i];
        st.shaped0[i * L + lane] = s0[count + i];
        st.shaped1[i * L + lane] = s1[count + i];
    }
    std::copy(y, y + count, samples);
}

namespace {

// The grouped filters. Buffers hold four floats (one per lane) per sample: sample t of a
// buffer at [4 t]. Each output keeps the accumulation order of the single-channel loops; four
// samples at a time so that their sums overlap. The AVX versions hold two consecutive samples
// in one 256-bit register and compute exactly the same lane arithmetic (no fused operations).
constexpr int L = kGroupLanes;
constexpr int H = Saturator::kHistory;

// a[n] and b[n] of the fold for samples n < padded; x holds H samples of history first.
void upsample(const float* x, float* a, float* b, int padded) noexcept {
    for (int n = 0; n < padded; n += L) {
        const float* xp = x + (H + n) * L;
        F4 sa[L];
        F4 sb[L];
        {
            const F4 cs = kT.sum[0];
            const F4 cd = kT.diff[0];
            for (int m = 0; m < L; ++m) {
                const F4 p = F4::load(xp + (m - 1) * L);
                const F4 q = F4::load(xp + (m - 32) * L);
                sa[m] = cs * (p + q);
                sb[m] = cd * (p - q);
            }
        }
        for (int j = 2; j <= kFold; ++j) {
            const F4 cs = kT.sum[static_cast<std::size_t>(j - 1)];
            const F4 cd = kT.diff[static_cast<std::size_t>(j - 1)];
            for (int m = 0; m < L; ++m) {
                const F4 p = F4::load(xp + (m - j) * L);
                const F4 q = F4::load(xp + (m - 33 + j) * L);
                sa[m] += cs * (p + q);
                sb[m] += cd * (p - q);
            }
        }
        for (int m = 0; m < L; ++m) {
            sa[m].store(a + (n + m) * L);
            sb[m].store(b + (n + m) * L);
        }
    }
}

// y[n] for samples n < padded; s0 and s1 hold H samples of history first.
void downsample(const float* s0, const float* s1, float* y, int padded) noexcept {
    for (int n = 0; n < padded; n += L) {
        F4 acc[L];
        {
            const F4 c = kT.down[0];
            for (int m = 0; m < L; ++m)
                acc[m] = c * (F4::load(s1 + (H + n + m) * L) + F4::load(s0 + (n + m) * L));
        }
        for (int k = 1; k < kDown; ++k) {
            const F4 c = kT.down[static_cast<std::size_t>(k)];
            for (int m = 0; m < L; ++m)
                acc[m] += c * (F4::load(s1 + (H + n + m - k) * L) + F4::load(s0 + (n + m + k) * L));
        }
        for (int m = 0; m < L; ++m)
            acc[m].store(y + (n + m) * L);
    }
}

[[gnu::target("avx")]] void upsampleAvx(const float* x, float* a, float* b, int padded) noexcept {
    for (int n = 0; n < padded; n += L) {
        const float* xp = x + (H + n) * L;
        __m256 sa[2];
        __m256 sb[2];
        {
            const __m256 cs = _mm256_set1_ps(kT.sum[0]);
            const __m256 cd = _mm256_set1_ps(kT.diff[0]);
            for (int m = 0; m < 2; ++m) {
                const __m256 p = _mm256_loadu_ps(xp + (2 * m - 1) * L);
                const __m256 q = _mm256_loadu_ps(xp + (2 * m - 32) * L);
                sa[m] = _mm256_mul_ps(cs, _mm256_add_ps(p, q));
                sb[m] = _mm256_mul_ps(cd, _mm256_sub_ps(p, q));
            }
        }
        for (int j = 2; j <= kFold; ++j) {
            const __m256 cs = _mm256_set1_ps(kT.sum[static_cast<std::size_t>(j - 1)]);
            const __m256 cd = _mm256_set1_ps(kT.diff[static_cast<std::size_t>(j - 1)]);
            for (int m = 0; m < 2; ++m) {
                const __m256 p = _mm256_loadu_ps(xp + (2 * m - j) * L);
                const __m256 q = _mm256_loadu_ps(xp + (2 * m - 33 + j) * L);
                sa[m] = _mm256_add_ps(sa[m], _mm256_mul_ps(cs, _mm256_add_ps(p, q)));
                sb[m] = _mm256_add_ps(sb[m], _mm256_mul_ps(cd, _mm256_sub_ps(p, q)));
            }
        }
        for (int m = 0; m < 2; ++m) {
            _mm256_storeu_ps(a + (n + 2 * m) * L, sa[m]);
            _mm256_storeu_ps(b + (n + 2 * m) * L, sb[m]);
        }
    }
}

[[gnu::target("avx")]] void downsampleAvx(const float* s0, const float* s1, float* y,
                                          int padded) noexcept {
    for (int n = 0; n < padded; n += L) {
        __m256 acc[2];
        {
            const __m256 c = _mm256_set1_ps(kT.down[0]);
            for (int m = 0; m < 2; ++m)
                acc[m] = _mm256_mul_ps(c, _mm256_add_ps(_mm256_loadu_ps(s1 + (H + n + 2 * m) * L),
                                                        _mm256_loadu_ps(s0 + (n + 2 * m) * L)));
        }
        for (int k = 1; k < kDown; ++k) {
            const __m256 c = _mm256_set1_ps(kT.down[static_cast<std::size_t>(k)]);
            for (int m = 0; m < 2; ++m)
                acc[m] = _mm256_add_ps(
                    acc[m],
                    _mm256_mul_ps(c, _mm256_add_ps(_mm256_loadu_ps(s1 + (H + n + 2 * m - k) * L),
                                                   _mm256_loadu_ps(s0 + (n + 2 * m + k) * L))));
        }
        for (int m = 0; m < 2; ++m)
            _mm256_storeu_ps(y + (n + 2 * m) * L, acc[m]);
    }
}

} // namespace

// Four channels, one per lane. Samples past count (up to the next multiple of four) are
// computed from zeros and dropped.
void Saturator::processGroupChunk(float* const samples[kGroupLanes], int count, GroupState& st,
                                  F4 keep) const noexcept {
    const int padded = (count + L - 1) / L * L;
    alignas(32) float x[(H + kChunk) * L];
    alignas(32) float s0[(H + kChunk) * L];
    alignas(32) float s1[(H + kChunk) * L];
    alignas(32) float a[kChunk * L];
    alignas(32) float b[kChunk * L];
    std::copy(st.input, st.input + H * L, x);
    std::copy(st.shaped0, st.shaped0 + H * L, s0);
    std::copy(st.shaped1, st.shaped1 + H * L, s1);
    int n = 0;
    for (; n + L <= count; n += L) {
        F4 in[L];
        load4x4(samples, n, in);
        for (int m = 0; m < L; ++m)
            in[m].store(x + (H + n + m) * L);
    }
    for (; n < count; ++n)
        F4::gather(samples, n).store(x + (H + n) * L);
    for (; n < padded; ++n)
        F4(0.0f).store(x + (H + n) * L);

    if (wide_)
        upsampleAvx(x, a, b, padded);
    else
        upsample(x, a, b, padded);
    for (n = 0; n < padded; ++n) {
        const F4 sa = F4::load(a + n * L);
        const F4 sb = F4::load(b + n * L);
        shape4(sa + sb, pairs_).store(s1 + (H + n) * L);
        shape4(sa - sb, pairs_).store(s0 + (H + n) * L);
    }
    float* y = a; // the sums are spent
    if (wide_)
        downsampleAvx(s0, s1, y, padded);
    else
        downsample(s0, s1, y, padded);

    for (n = 0; n + L <= count; n += L) {
        F4 out[L];
        for (int m = 0; m < L; ++m)
            out[m] = F4::load(y + (n + m) * L);
        store4x4(samples, n, out);
    }
    for (; n < count; ++n)
        F4::load(y + n * L).scatter(samples, n);

    for (int i = 0; i < H; ++i) {
        const int t = (count + i) * L;
        select(keep, F4::load(st.input + i * L), F4::load(x + t)).store(st.input + i * L);
        select(keep, F4::load(st.shaped0 + i * L), F4::load(s0 + t)).store(st.shaped0 + i * L);
        select(keep, F4::load(st.shaped1 + i * L), F4::load(s1 + t)).store(st.shaped1 + i * L);
    }
}

} // namespace engine::dsp
