// The ranges of the engine message words. Each rule names a run of codes, the float words they
// read, and one range with its neutral value. The ranges are those the settings can mean (the
// plug-in's own values lie inside them); the sample rate (code 26) has its own rule in the
// engine, which ignores a rate that is not finite and above 0.
#include "engine/message_limits.h"

#include <array>
#include <cmath>

namespace engine {

namespace {

struct Rule {
    std::uint8_t firstCode;
    std::uint8_t lastCode;
    std::array<std::int8_t, 12> words; // ends at the first -1
    WordLimit limit;
};

constexpr std::array<std::int8_t, 12> words(std::initializer_list<int> list) {
    std::array<std::int8_t, 12> w{};
    w.fill(-1);
    std::size_t n = 0;
    for (int k : list)
        w[n++] = static_cast<std::int8_t>(k);
    return w;
}

// Ranges shared by many words.
constexpr WordLimit kUnit{0.0f, 1.0f, 0.0f};
constexpr WordLimit kSignedUnit{-1.0f, 1.0f, 0.0f};  // modulation amounts, bend, row values
constexpr WordLimit kLevelDb{-1000.0f, 24.0f, 0.0f}; // levels (far below: silence), thresholds
constexpr WordLimit kGainDb{-60.0f, 24.0f, 0.0f};    // filter, band and formant gains
constexpr WordLimit kLongMs{0.0f, 70000.0f, 0.0f};   // envelope, glide and fade times
constexpr WordLimit kTempo{1.0f, 1000.0f, 120.0f};   // beats per minute
constexpr WordLimit kAudioHz{20.0f, 22050.0f, 1000.0f};

constexpr Rule kRules[] = {
    // Envelopes: times, slope and sustain levels.
    {2, 9, words({7, 8, 9, 10}), kLongMs},
    {2, 9, words({13, 14}), kUnit},
    {4, 9, words({11, 12, 15}), kUnit},
    // Oscillators: width, tune factor, range and fine positions; FM and PWM levels.
    {16, 16, words({25}), {0.0f, 0.5f, 0.0f}},
    {16, 16, words({26}), {1.0f / 32.0f, 32.0f, 1.0f}},
    {16, 16, words({28, 29}), {0.0f, 1.0f, 0.5f}},
    {46, 46, words({65, 66, 67, 68, 69}), kSignedUnit},
    {47, 47, words({65, 66}), kSignedUnit},
    // Filters: resonance, cutoff, band width, gain; modulation amounts.
    {17, 20, words({40}), {0.0f, 20.0f, 1.0f}},
    {17, 20, words({41}), kAudioHz},
    {17, 20, words({42}), {0.0f, 1.0f, 1.0f}},
    {17, 20, words({43}), kGainDb},
    {42, 45, words({65, 66, 67, 68, 69}), kSignedUnit},
    // VCA bank gain in dB (21) and CV amount (22); amplifiers' AM amount and level.
    {21, 21, words({61}), kLevelDb},
    {22, 22, words({61}), kSignedUnit},
    {48, 49, words({65}), kSignedUnit},
    {66, 67, words({16}), kLevelDb},
    // Keyboard follows, glide, bend, wheel, pads, aftertouch.
    {27, 30, words({46}), {-4.0f, 4.0f, 0.0f}},
    {31, 31, words({56}), kLongMs},
    {34, 34, words({51}), kUnit},
    {34, 34, words({52}), {1.0f, 16.0f, 2.0f}},
    {36, 36, words({53}), kSignedUnit},
    {37, 37, words({54}), kUnit},
    {38, 38, words({65, 66, 67, 68}), kSignedUnit},
    {41, 41, words({55}), kUnit},
    // Bus gains, dry factors, tune factor and master volume, spread, drift.
    {60, 61, words({63, 64}), {0.0f, 1.0f, 0.5f}},
    {134, 135, words({86}), kLevelDb},
    {136, 136, words({26}), {0.5f, 2.0f, 1.0f}},
    {136, 136, words({61}), kLevelDb},
    {121, 121, words({26}), kUnit},
    {128, 128, words({26}), kUnit},
    // Fixed filter banks: gain in dB, quality.
    {64, 65, words({57}), kGainDb},
    {64, 65, words({58}), {0.0f, 1.0f, 0.5f}},
    // Trigger delay (whole blocks: three seconds at the highest rate) and noise cutoffs.
    {68, 68, words({70, 71}), {0.0f, 13100.0f, 0.0f}},
    {70, 70, words({73}), {0.0f, 22050.0f, 22050.0f}},
    {70, 70, words({74}), {0.0f, 22050.0f, 0.0f}},
    // Stereo delays: times, feedback and cross levels, tempo, wet and dry.
    {73, 73, words({75, 76}), {0.0f, 5000.0f, 1000.0f}},
    {80, 80, words({75, 76}), {0.0f, 5000.0f, 1000.0f}},
    {73, 73, words({77, 78, 79, 80}), {-100.0f, 24.0f, -100.0f}},
    {80, 80, words({77, 78, 79, 80}), {-100.0f, 24.0f, -100.0f}},
    {73, 73, words({82}), kTempo},
    {80, 80, words({82}), kTempo},
    {73, 73, words({85, 86}), kLevelDb},
    {80, 80, words({85, 86}), kLevelDb},
    // Choruses: wet, depth, base delay, rates, spread.
    {81, 82, words({85}), kLevelDb},
    {81, 82, words({88}), {0.0f, 1.0f, 0.5f}},
    {81, 82, words({89}), {0.0f, 30.0f, 5.0f}},
    {81, 82, words({90, 91}), {0.0f, 15.0f, 0.015f}},
    {81, 82, words({92}), {0.0f, 1.0f, 0.4f}},
    // LFOs: amounts, tempo, rate, width, delay, fade.
    {83, 84, words({65, 66}), kSignedUnit},
    {83, 84, words({82}), kTempo},
    {83, 84, words({93}), {0.0f, 1000.0f, 1.0f}},
    {83, 84, words({94}), {0.0f, 1.0f, 0.5f}},
    {83, 84, words({95, 96}), kLongMs},
    // Step sequencer: row values, amount, tempo, rate, glides, trigger length.
    {85, 85, words({98, 99, 100}), kSignedUnit},
    {86, 86, words({65}), kSignedUnit},
    {86, 86, words({82}), kTempo},
    {86, 86, words({93}), {0.0f, 1000.0f, 1.0f}},
    {86, 86, words({107, 108, 109, 110}), kLongMs},
    {86, 86, words({111}), {0.0f, 5000.0f, 0.0f}},
    // Followers: time (10 ms units), threshold.
    {114, 117, words({7}), {0.0f, 1000.0f, 1.0f}},
    {114, 117, words({11}), kLevelDb},
    // Sample and holds: glide, amount, rate.
    {118, 119, words({56}), kLongMs},
    {118, 119, words({65}), kSignedUnit},
    {118, 119, words({93}), {0.0f, 1000.0f, 1.0f}},
    // Ring modulator: depth, amounts, frequency.
    {120, 120, words({61}), kUnit},
    {120, 120, words({65, 66}), kSignedUnit},
    {120, 120, words({93}), {0.01f, 5000.0f, 100.0f}},
    // Formant filter: Q, frequency, gain, amounts; vowel and its amount.
    {129, 129, words({40}), {0.01f, 40.0f, 1.0f}},
    {129, 129, words({41}), {30.0f, 20000.0f, 1000.0f}},
    {129, 129, words({43}), kGainDb},
    {129, 129, words({65, 66, 67}), kSignedUnit},
    {137, 137, words({42}), kUnit},
    {137, 137, words({68}), kSignedUnit},
    // Frequency shifter: mix, amounts, shift.
    {130, 130, words({61}), kUnit},
    {130, 130, words({65, 66, 67}), kSignedUnit},
    {130, 130, words({93}), {-5000.0f, 5000.0f, 0.0f}},
    // Phasers: feedback, wet, depth, sweep centre, rate, stereo offset.
    {131, 132, words({40}), kSignedUnit},
    {131, 132, words({85}), kLevelDb},
    {131, 132, words({88}), {0.0f, 1.0f, 0.5f}},
    {131, 132, words({89}), kAudioHz},
    {131, 132, words({90}), {0.0f, 15.0f, 0.015f}},
    {131, 132, words({92}), kUnit},
};

} // namespace

const WordLimit* wordLimit(int code, int word) noexcept {
    for (const Rule& r : kRules) {
        if (code < r.firstCode || code > r.lastCode) continue;
        for (std::int8_t w : r.words) {
            if (w < 0) break;
            if (w == word) return &r.limit;
        }
    }
    return nullptr;
}

void limitMessageWords(EngineMessage& m, int code) noexcept {
    for (const Rule& r : kRules) {
        if (code < r.firstCode || code > r.lastCode) continue;
        for (std::int8_t w : r.words) {
            if (w < 0) break;
            const float v = m.f(w);
            const WordLimit& l = r.limit;
            m.setF(w, std::isnan(v) ? l.neutral : (v < l.low ? l.low : (v > l.high ? l.high : v)));
        }
    }
}

} // namespace engine
