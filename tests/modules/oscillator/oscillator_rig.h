// Test rig for the oscillator: one module driven the way the engine drives it (the pitch
// message for each voice every block, then process), with helpers that collect a voice's
// outputs and measure them.
#pragma once

#include "engine/modules/oscillator.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace osctest {

using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::Oscillator;
using engine::VoicePort;

constexpr int kBlock = engine::kBlockSize;
constexpr double kPi = 3.14159265358979323846;

struct VoiceSettings {
    float frequency = 441.0f;
    float width = 0.5f;
    std::int32_t state = engine::kVoicePlaying;
    std::int32_t controlRate = 0;
    std::int32_t syncMode = 0;
};

// Output kinds a rig collects for one voice.
struct Collect {
    bool saw = true;
    bool pulse = true;
    bool triangle = false;
    bool sine = true;
    bool sync = false;
    bool trigger = false;
};

struct Signals {
    std::vector<float> saw, pulse, triangle, sine;
    std::vector<std::int64_t> sync;
    std::vector<int> trigger; // per block
};

class Rig {
public:
    explicit Rig(int number = 1, float sampleRate = 44100.0f, int voices = 32) {
        ModuleConfig c;
        c.voices = voices;
        c.number = number;
        c.sampleRate = sampleRate;
        init = osc.init(c, 2, 44100);
        if (sampleRate != 44100.0f) osc.setSampleRate(sampleRate);
        noDrift();
    }

    // Drift depth 0, so that measured frequencies are the set ones.
    void noDrift() {
        ModuleMessage m;
        m.setF(11, 2e-6f).setF(12, 0.0f);
        osc.message(m, 6);
    }

    void set(int voice, const VoiceSettings& s) {
        settings.resize(
            std::max<std::size_t>(settings.size(), static_cast<std::size_t>(voice) + 1));
        settings[static_cast<std::size_t>(voice)] = s;
        sent.resize(settings.size(), false);
        sent[static_cast<std::size_t>(voice)] = true;
    }

    void sendVoice(int voice, const VoiceSettings& s) {
        ModuleMessage m;
        m.setI(1, voice).setF(2, s.frequency).setF(3, s.width).setI(4, s.state);
        m.setI(6, s.controlRate).setI(8, s.syncMode);
        osc.message(m, 3);
    }

    void acquire(int voice, const Collect& c) {
        ports.resize(6);
        auto take = [&](bool on, int kind, int slot) {
            if (on) ports[static_cast<std::size_t>(slot)] = osc.acquireOutput(kind, voice);
        };
        take(c.saw, Oscillator::kSaw, 0);
        take(c.pulse, Oscillator::kPulse, 1);
        take(c.triangle, Oscillator::kTriangle, 2);
        take(c.sine, Oscillator::kSine, 3);
        take(c.sync, Oscillator::kSync, 4);
        take(c.trigger, Oscillator::kTrigger, 5);
        collectVoice = voice;
    }

    // One block: the pitch message of every set voice, process, then the collected outputs.
    void block() {
        for (std::size_t v = 0; v < settings.size(); ++v)
            if (sent[v]) sendVoice(static_cast<int>(v), settings[v]);
        osc.process();
        append();
    }

    void append() {
        auto grab = [&](int slot, std::vector<float>& out) {
            const VoicePort* p = ports.empty() ? nullptr : ports[static_cast<std::size_t>(slot)];
            if (p != nullptr) out.insert(out.end(), p->data, p->data + kBlock);
        };
        grab(0, out.saw);
        grab(1, out.pulse);
        grab(2, out.triangle);
        grab(3, out.sine);
        if (!ports.empty() && ports[4] != nullptr)
            out.sync.insert(out.sync.end(), ports[4]->syncPhases, ports[4]->syncPhases + kBlock);
        if (!ports.empty() && ports[5] != nullptr) out.trigger.push_back(ports[5]->gate->gate);
    }

    void run(int blocks) {
        for (int b = 0; b < blocks; ++b)
            block();
    }

    Oscillator osc;
    int init = -1;
    std::vector<VoiceSettings> settings;
    std::vector<bool> sent;
    std::vector<VoicePort*> ports;
    int collectVoice = 0;
    Signals out;
};

// A control-rate or audio-rate signal source of our own (one voice).
struct Source {
    explicit Source(float value, bool controlRate = true, std::int32_t kind = engine::kPortSignal) {
        buffer.assign(engine::kBufferLength, value);
        port.controlRate = controlRate ? 1 : 0;
        port.data = buffer.data() + engine::kHistoryLength;
        port.historyLength = engine::kHistoryLength;
        port.blockLength = kBlock;
        port.kind = kind;
    }
    std::vector<float> buffer;
    VoicePort port;
};

// ----- measurements -----

// Windowed-sinc interpolation of a band-limited signal at time t (samples).
inline double interpolate(const std::vector<float>& x, double t) {
    constexpr int kHalf = 24;
    const int n0 = static_cast<int>(std::floor(t));
    double sum = 0.0;
    for (int n = n0 - kHalf + 1; n <= n0 + kHalf; ++n) {
        if (n < 0 || n >= static_cast<int>(x.size())) continue;
        const double d = t - n;
        const double sinc = d == 0.0 ? 1.0 : std::sin(kPi * d) / (kPi * d);
        const double w = 0.5 + 0.5 * std::cos(kPi * d / kHalf); // Hann over +-kHalf
        sum += x[static_cast<std::size_t>(n)] * sinc * w;
    }
    return sum;
}

// Times (samples) where the signal crosses `level` upwards (rising) or downwards, refined by
// bisection on the interpolated signal; only from `from` on and away from the ends.
inline std::vector<double> crossings(const std::vector<float>& x, bool rising, double level = 0.0,
                                     std::size_t from = 0, bool refine = true) {
    std::vector<double> t;
    for (std::size_t n = std::max<std::size_t>(from, 1); n + 30 < x.size(); ++n) {
        const double a = x[n - 1] - level;
        const double b = x[n] - level;
        const bool hit = rising ? (a < 0.0 && b >= 0.0) : (a > 0.0 && b <= 0.0);
        if (!hit || n < 30) continue;
        double lo = static_cast<double>(n - 1);
        double hi = static_cast<double>(n);
        if (!refine) {
            t.push_back(lo + a / (a - b));
            continue;
        }
        for (int k = 0; k < 40; ++k) {
            const double mid = 0.5 * (lo + hi);
            const double v = interpolate(x, mid) - level;
            if ((v < 0.0) == rising)
                lo = mid;
            else
                hi = mid;
        }
        t.push_back(0.5 * (lo + hi));
    }
    return t;
}

// Frequency from the first and last rising crossing of its mean over a long stretch.
inline double measureFrequency(const std::vector<float>& x, double sampleRate,
                               std::size_t from = 0) {
    double mean = 0.0;
    for (std::size_t n = from; n < x.size(); ++n)
        mean += x[n];
    mean /= static_cast<double>(x.size() - from);
    const std::vector<double> t = crossings(x, true, mean, from, false);
    if (t.size() < 2) return 0.0;
    return static_cast<double>(t.size() - 1) * sampleRate / (t.back() - t.front());
}

inline void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * kPi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Power spectrum (bins 0..n/2) of x[from, from + n) under a 4-term Blackman-Harris window.
inline std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t from,
                                         std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
        const double w =
            0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        a[i] = x[from + i] * w;
    }
    fft(a);
    std::vector<double> s(n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i)
        s[i] = std::norm(a[i]);
    return s;
}

// Energy of the harmonics of f (bins within +-guard of k f, k >= 1, below Nyquist) against the
// energy of every other bin above DC: the aliases, with whatever noise. Returns alias / harmonic
// in dB.
inline double aliasRatioDb(const std::vector<double>& s, double f, double sampleRate, std::size_t n,
                           int guard = 8) {
    std::vector<bool> harmonic(s.size(), false);
    for (int k = 1; k * f < sampleRate / 2; ++k) {
        const long centre = std::lround(k * f * static_cast<double>(n) / sampleRate);
        for (long b = centre - guard; b <= centre + guard; ++b)
            if (b >= 0 && b < static_cast<long>(s.size()))
                harmonic[static_cast<std::size_t>(b)] = true;
    }
    double h = 0.0;
    double a = 0.0;
    for (std::size_t b = static_cast<std::size_t>(guard) + 1; b < s.size(); ++b)
        (harmonic[b] ? h : a) += s[b];
    return 10.0 * std::log10(a / h);
}

} // namespace osctest
