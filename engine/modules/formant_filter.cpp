/*
 * Shapes each playing voice's audio with a chain of resonant boosts and cuts set by messages, a
 * vowel table and modulation inputs. init borrows or builds the lookup tables and allocates the
 * output; process then calls renderVoice, which reads the modulation, has design compute new
 * target coefficients when a value changed, and lets filter glide towards them in place. Settings
 * are shared by all voices, while coefficients, filter memory and run flags belong to each voice.
 * process does nothing before a successful init and renders only while an output is held through
 * acquireOutput.
 */
#include "engine/modules/formant_filter.h"

#include "engine/module_ports.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace engine {

namespace {

constexpr int kTablePoints = 8192;
// Filter memory below this magnitude becomes exactly 0 at the end of a block, so a tail ends
// instead of decaying into denormal numbers, which are slow on many processors.
constexpr double kFlush = 1e-37;
// Running coefficients this close to their targets are taken as arrived.
constexpr double kArrived = 1e-12;
// Lowest frequency a formant is designed for (Hz).
constexpr float kMinDesignFrequency = 1.0f;

// Default sizes of a filter initialised with a foreign code.

// Vowel table: rows are the frequencies of formants 1..4 (Hz), their Q, their gains (dB);
// columns the vowels 0..4.
constexpr float kVowelTable[12][FormantFilter::kVowels] = {
    {980.0f, 410.0f, 2430.0f, 400.0f, 150.0f},
    {100.0f, 580.0f, 500.0f, 1500.0f, 460.0f},
    {1500.0f, 1200.0f, 3700.0f, 840.0f, 1600.0f},
    {2500.0f, 2180.0f, 5000.0f, 2600.0f, 2050.0f},
    {6.0f, 9.4f, 12.0f, 9.4f, 9.0f},
    {0.5f, 1.4f, 1.4f, 1.4f, 1.4f},
    {40.0f, 20.0f, 20.0f, 20.0f, 20.0f},
    {16.0f, 20.0f, 20.0f, 20.0f, 16.0f},
    {18.0f, 18.0f, 15.0f, 18.0f, 18.0f},
    {-12.0f, -6.0f, -12.0f, -9.0f, -12.0f},
    {12.0f, 11.0f, 11.0f, 11.0f, 18.0f},
    {6.0f, 5.0f, 8.0f, 8.0f, 10.0f},
};

// Input kind -> slot: 1 audio, 2..5 frequency, 6..9 gain, 16..19 resonance, 20 vowel.
constexpr int kSlotAudio = 0;
// Formant n (0..3) finds its inputs at kSlotFrequency + n, kSlotGain + n and kSlotResonance + n,
// so these bases must agree with kSlotOfKind below.
constexpr int kSlotFrequency = 1;
constexpr int kSlotGain = 5;
constexpr int kSlotResonance = 9;
constexpr int kSlotVowel = 13;
// Kinds 0 and 10..15 have no slot and give -1. Kind 17 gives 10, which is kSlotResonance + 1, the
// Q input of the second formant.
constexpr std::array<int, 21> kSlotOfKind = {-1, 0,  1,  2,  3,  4, 5,  6,  7,  8, -1,
                                             -1, -1, -1, -1, -1, 9, 10, 11, 12, 13};

// A table that is already valid stays borrowed. Otherwise f is sampled into memory held by own and
// the table points there; false means the allocation failed.
bool buildTable(LookupTable& table, std::unique_ptr<float[]>& own, float min, float max,
                double (*f)(double)) {
    if (table.valid()) return true;
    own.reset(new (std::nothrow) float[kTablePoints]);
    if (!own) return false;
    const double lo = static_cast<double>(min);
    const double span = static_cast<double>(max) - lo;
    // The last point lies one step short of max, so the tangent table stops at 8191/8192 of the
    // way to its pole.
    for (int i = 0; i < kTablePoints; ++i)
        own[static_cast<std::size_t>(i)] = static_cast<float>(f(lo + span * i / kTablePoints));
    table = {own.get(), kTablePoints, min, max};
    return true;
}

// 512 is 2 to the 9th, so 1/9 more in the exponent raises a formant by one octave.
double pow512(double x) {
    return std::pow(512.0, x);
}
double pow10(double x) {
    return std::pow(10.0, x);
}
double tangent(double x) {
    return std::tan(x);
}

} // namespace

int FormantFilter::slotOf(int kind) noexcept {
    return kind >= 0 && kind < static_cast<int>(kSlotOfKind.size())
               ? kSlotOfKind[static_cast<std::size_t>(kind)]
               : -1;
}

// Cuts 0..1 into five equal steps: 0.5 gives 2.5 and so vowel 2, while 1.0 gives 5 and is held to
// 4. The limit comes before the cast because converting a float too large for int is undefined.
int FormantFilter::vowelOf(float position) noexcept {
    float v = 5.0f * position;
    if (v > 4.0f) v = 4.0f;
    // Positions below 0 (only a direct setting can give them) and NaN select vowel 0.
    if (!(v > 0.0f)) return 0;
    return static_cast<int>(v);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int FormantFilter::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    // setSampleRate ignores an unusable rate, in which case the rate already held stays in force.
    setSampleRate(sampleRate > 0 ? static_cast<float>(sampleRate) : config.sampleRate);
    const ModuleShape shape = moduleShape(config, code == kCodeInit);
    voices_ = shape.voices;
    block_ = shape.block;
    history_ = shape.history;
    exp512_ = config.exp512;
    exp10_ = config.exp10;
    tan_ = config.tan;
    // The chain stops at the first failure, and release then frees whatever was built before it.
    const bool ok = buildTable(exp512_, ownExp512_, -3.0f, 3.0f, pow512) &&
                    buildTable(exp10_, ownExp10_, -3.0f, 3.0f, pow10) &&
                    buildTable(tan_, ownTan_, 0.0f, 1.5707964f, tangent) &&
                    out_.allocate(VoiceOutputFlags{0, 0, kPortSignal}, history_, block_);
    if (!ok) {
        release();
        return 1;
    }
    // This also drops the input links and sets the voices idle, so ports are connected and voice
    // states sent after init.
    voice_.fill(Voice{});
    setting_.fill(Setting{});
    vmAmount_ = 0.0f;
    vowelSetting_ = 0.0f;
    vowelPosition_ = 0.0f;
    uses_ = 0;
    active_ = false;
    clearPending_ = false;
    return 0;
}

void FormantFilter::release() noexcept {
    out_.release();
    auto drop = [](LookupTable& t, std::unique_ptr<float[]>& own) {
        // Only a table built here is reset, because its data pointer would dangle once own is
        // freed. A borrowed table stays until the next init overwrites it.
        if (own) t = LookupTable{};
        own.reset();
    };
    drop(exp512_, ownExp512_);
    drop(exp10_, ownExp10_);
    drop(tan_, ownTan_);
}

void FormantFilter::setSampleRate(float rate) noexcept {
    // The rate is a divisor below, so zero, negative, infinite and NaN rates are dropped.
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    // Coefficients designed for another rate are designed afresh at the next block.
    if (rate != rate_)
        for (Voice& v : voice_)
            for (Section& s : v.formant)
                s.lastState = kVoiceIdle;
    rate_ = rate;
    samplesPer10Ms_ = rate * 0.01f;
    invRate_ = 1.0f / rate;
    // Share of the remaining distance covered per sample. At 44100 Hz it is 1 - exp(-1 / 220.5),
    // about 0.0045, which leaves about 37 % of the distance after 5 ms.
    kFormant_ = 1.0 - std::exp(-1.0 / (static_cast<double>(rate) * 0.005));
}

// ---------------------------------------------------------------------------------------------
// Settings

void FormantFilter::setRunFlags(int n) noexcept {
    // Settings are common to the voices but run flags are not, so a changed formant has to be
    // woken in each of them, idle ones included.
    for (Voice& v : voice_)
        v.formant[static_cast<std::size_t>(n)].run = true;
}

// Reads the table without touching the settings. Position 0.5 with n = 1 selects column 2 of rows
// 1, 5 and 9: 500 Hz, Q 1.4 and -12 dB.
void FormantFilter::vowelFormant(float position, int n, float& frequency, float& gain,
                                 float& q) noexcept {
    const auto vowel = static_cast<std::size_t>(vowelOf(position));
    const auto k = static_cast<std::size_t>(std::clamp(n, 0, kFormants - 1));
    frequency = kVowelTable[k][vowel];
    q = kVowelTable[4 + k][vowel];
    gain = kVowelTable[8 + k][vowel];
}

// Replaces frequency, Q and gain but keeps the modulation amounts. No gain in the table is 0, so
// each formant has work to do and its run flags are set without a test.
void FormantFilter::loadVowel(float position) noexcept {
    const auto vowel = static_cast<std::size_t>(vowelOf(position));
    for (std::size_t n = 0; n < kFormants; ++n) {
        Setting& s = setting_[n];
        s.frequency = kVowelTable[n][vowel];
        s.q = kVowelTable[4 + n][vowel];
        s.gain = kVowelTable[8 + n][vowel];
        setRunFlags(static_cast<int>(n));
    }
}

int FormantFilter::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case kCodeVoiceCount:
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
        break;
    case kCodeVoiceState:
        // With no voices the clamp's upper limit would be -1, below its lower limit, which
        // std::clamp does not permit.
        if (voices_ > 0)
            voice_[static_cast<std::size_t>(std::clamp(msg.i(3), 0, voices_ - 1))].state = msg.i(4);
        break;
    case kCodeFormant: {
        const int n = std::clamp(msg.i(3), 0, kFormants - 1);
        Setting& s = setting_[static_cast<std::size_t>(n)];
        // Values that are not numbers keep the previous setting.
        if (std::isfinite(msg.f(5))) s.frequency = msg.f(5);
        // A boost is held to what modulation can reach, so the four in series stay finite.
        if (std::isfinite(msg.f(6))) s.gain = std::min(msg.f(6), kMaxGainDb);
        // design divides by Q, so the lower limit also keeps it away from 0.
        if (std::isfinite(msg.f(7))) s.q = std::clamp(msg.f(7), 0.01f, 40.0f);
        // A section still running switches itself off in renderVoice at 0 dB, so only a real boost
        // or cut has to wake it.
        if (s.gain != 0.0f) setRunFlags(n);
        break;
    }
    case kCodeModulation: {
        Setting& s = setting_[static_cast<std::size_t>(std::clamp(msg.i(3), 0, kFormants - 1))];
        if (std::isfinite(msg.f(10))) s.fmAmount = msg.f(10);
        if (std::isfinite(msg.f(11))) s.gmAmount = msg.f(11);
        if (std::isfinite(msg.f(12))) s.rmAmount = msg.f(12);
        break;
    }
    case kCodeVowel: {
        if (std::isfinite(msg.f(13))) vmAmount_ = msg.f(13);
        const float vowel = msg.f(8);
        // Sending the same vowel again loads nothing, so formants set one by one in the meantime
        // survive.
        if (std::isfinite(vowel) && vowel != vowelSetting_) {
            vowelSetting_ = vowel;
            vowelPosition_ = vowel;
            loadVowel(vowel);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void FormantFilter::getFormant(int n, float& frequency, float& gain, float& q) const noexcept {
    const Setting& s = setting_[static_cast<std::size_t>(std::clamp(n, 0, kFormants - 1))];
    frequency = s.frequency;
    gain = s.gain;
    q = s.q;
}

// ---------------------------------------------------------------------------------------------
// Ports

const VoicePort* FormantFilter::inputPort(int kind, int voice) const noexcept {
    const int s = slotOf(kind);
    if (s < 0 || !validVoice(voice)) return nullptr;
    return voice_[static_cast<std::size_t>(voice)].in[static_cast<std::size_t>(s)];
}

// The pointer is stored without ownership and renderVoice reads through it, so the port must stay
// alive until it is disconnected or replaced.
void FormantFilter::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    const int s = slotOf(kind);
    if (s < 0 || !validVoice(voice)) return;
    voice_[static_cast<std::size_t>(voice)].in[static_cast<std::size_t>(s)] = port;
}

void FormantFilter::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

VoicePort* FormantFilter::acquireOutput(int kind, int voice) noexcept {
    if (kind != kOutput || !validVoice(voice) || !out_.allocated()) return nullptr;
    // Counts one more user. clearPending_ makes process zero the buffers a single time after the
    // last user has let go.
    ++uses_;
    active_ = true;
    clearPending_ = true;
    return &out_.port(voice);
}

int FormantFilter::releaseOutput(int kind, int voice) noexcept {
    if (kind != kOutput || !validVoice(voice)) return uses_;
    // An extra release cannot take the count below 0, so the next acquireOutput still starts from
    // a true count.
    if (uses_ > 0) --uses_;
    if (uses_ < 1) active_ = false;
    return uses_;
}

// A modulation source: voice 0's link when the source serves every voice.
const VoicePort* FormantFilter::source(int slot, int voice) const noexcept {
    const VoicePort* p = voice_[static_cast<std::size_t>(voice)].in[static_cast<std::size_t>(slot)];
    if (p != nullptr && p->mono != 0) {
        const VoicePort* p0 = voice_[0].in[static_cast<std::size_t>(slot)];
        if (p0 != nullptr) p = p0;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Rendering

void FormantFilter::design(float f, float gain, float q, std::array<double, 5>& c) const noexcept {
    // An exact pass-through, so a formant gliding to 0 dB ends with its output equal to its input.
    if (gain == 0.0f) {
        c = {0.0, 0.0, 1.0, 0.0, 0.0};
        return;
    }
    const double rate = rate_;
    // A frequency of 0 Hz or below would put both poles on the unit circle.
    const float arg =
        static_cast<float>(std::numbers::pi) * std::max(f, kMinDesignFrequency) * invRate_;
    // Undoes the frequency warping of the bilinear transform: w comes to 2 * rate * tan(pi * f /
    // rate), so w * d below is just the tangent and the bell peaks at f itself.
    const double fw = static_cast<double>(tan_.read(arg)) * rate / std::numbers::pi;
    const double w = 2.0 * std::numbers::pi * fw;
    // |gain| beyond 600 dB would overflow G; such cuts and boosts are total anyway.
    const double g = std::pow(10.0, std::min(std::fabs(static_cast<double>(gain)), 600.0) / 20.0);
    const double wq = w / static_cast<double>(q);
    // G multiplies the numerator's damping for a boost and the denominator's for a cut, which
    // makes a cut the reciprocal of the equal boost at the same frequency and Q.
    const double num = gain > 0.0f ? g * wq : wq;
    const double den = gain > 0.0f ? wq : g * wq;
    const double d = 1.0 / (2.0 * rate);
    const double ww = w * w * d * d;
    // For f = rate / 4, Q 1 and +20 dB the tangent is 1, so ww = 1, den * d = 1, num * d = 10 and
    // a0 = 3. That gives a1 = b1 = 0, a2 = 1/3, b0 = 4 and b2 = -8/3; the gain at f is (4 + 8/3) /
    // (1 - 1/3) = 10, which is 20 dB.
    const double a0 = ww + den * d + 1.0;
    const double inv = 1.0 / a0;
    c[0] = (2.0 * ww - 2.0) * inv;     // a1
    c[1] = (ww - den * d + 1.0) * inv; // a2
    c[2] = (ww + num * d + 1.0) * inv; // b0
    c[3] = (2.0 * ww - 2.0) * inv;     // b1
    c[4] = (ww - num * d + 1.0) * inv; // b2
}

// Works in place, so one formant's output is the next one's input. Arrival is tested once per
// block and picks either the loop with fixed coefficients or the one that glides.
void FormantFilter::filter(Section& s, float* x) const noexcept {
    double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
    std::array<double, 5>& r = s.running;
    const std::array<double, 5>& t = s.target;
    bool arrived = true;
    for (std::size_t c = 0; c < 5; ++c)
        if (std::fabs(r[c] - t[c]) > kArrived) arrived = false;
    if (arrived) {
        // Taking the target exactly removes the last remainder, so later blocks stay in this
        // cheaper loop until a new design arrives.
        r = t;
        const double a1 = t[0], a2 = t[1], b0 = t[2], b1 = t[3], b2 = t[4];
        for (int i = 0; i < block_; ++i) {
            const double in = x[i];
            const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            x[i] = static_cast<float>(y);
        }
    } else {
        const double k = kFormant_;
        double a1 = r[0], a2 = r[1], b0 = r[2], b1 = r[3], b2 = r[4];
        for (int i = 0; i < block_; ++i) {
            a1 -= (a1 - t[0]) * k;
            a2 -= (a2 - t[1]) * k;
            b0 -= (b0 - t[2]) * k;
            b1 -= (b1 - t[3]) * k;
            b2 -= (b2 - t[4]) * k;
            const double in = x[i];
            const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            x[i] = static_cast<float>(y);
        }
        r = {a1, a2, b0, b1, b2};
    }
    auto flush = [](double v) { return std::fabs(v) < kFlush ? 0.0 : v; };
    s.x1 = flush(x1);
    s.x2 = flush(x2);
    s.y1 = flush(y1);
    s.y2 = flush(y2);
}

void FormantFilter::resetVoice(int v) noexcept {
    if (!validVoice(v)) return;
    for (Section& s : voice_[static_cast<std::size_t>(v)].formant) {
        // y1 and y2 feed back into the following samples, so a NaN there would never leave by
        // itself. The idle mark makes the next render start directly on its targets.
        s.x1 = s.x2 = s.y1 = s.y2 = 0.0;
        s.lastState = kVoiceIdle;
    }
    out_.zeroVoice(v);
}

void FormantFilter::renderVoice(int v) noexcept {
    Voice& vc = voice_[static_cast<std::size_t>(v)];
    // Set even when no audio is linked, so process still clears this voice's buffer after it stops
    // playing.
    vc.wasProcessed = true;
    out_.shiftHistory(v);
    if (vc.in[kSlotAudio] == nullptr) return; // the block keeps its previous contents

    if (const VoicePort* vm = source(kSlotVowel, v); vm != nullptr) {
        // With setting 0.2, amount 1 and input 0.6 the position is 0.2 + 0.3 = 0.5, which selects
        // vowel 2.
        float p = vmAmount_ * vm->data[0] * 0.5f + vowelSetting_;
        if (p != p) p = vowelSetting_; // modulation that is not a number: the setting
        p = p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
        // A load changes the shared settings, so it happens only when this voice's position moves;
        // voices rendered later in the block already use the new row. lastVowel starts at -1,
        // outside the limited range, so the first modulated block loads.
        if (p != vc.lastVowel) {
            loadVowel(p);
            vowelPosition_ = p;
            vc.lastVowel = p;
        }
    }

    float* out = out_.data(v);
    const float* in = vc.in[kSlotAudio]->data;
    std::copy(in, in + block_, out);

    for (int n = 0; n < kFormants; ++n) {
        Section& s = vc.formant[static_cast<std::size_t>(n)];
        if (!s.run) continue;
        const Setting& set = setting_[static_cast<std::size_t>(n)];
        float f = set.frequency;
        float gain = set.gain;
        float q = set.q;
        if (const VoicePort* fm = source(kSlotFrequency + n, v); fm != nullptr) {
            const float e = set.fmAmount * fm->data[0];
            // An exponent of 1/3 gives a factor of 8, taking 100 Hz to 800 Hz.
            if (e == e) f *= exp512_.read(e);
            f = f > 30.0f ? (f < 20000.0f ? f : 20000.0f) : 30.0f;
        }
        if (const VoicePort* gm = source(kSlotGain + n, v); gm != nullptr) {
            const float m = set.gmAmount * gm->data[0] * 12.0f;
            // A base of 12 dB with amount 2 and input 1 would reach 36 dB and is held to 30. Cuts
            // have no limit here; design bounds them.
            if (std::isfinite(m)) gain = std::min(gain + m, kMaxGainDb);
        }
        if (const VoicePort* rm = source(kSlotResonance + n, v); rm != nullptr) {
            const float m = set.rmAmount * rm->data[0] * 40.0f;
            // Only NaN is skipped. An infinite amount is added and lands on one of the limits in
            // the next line.
            if (m == m) q += m;
            q = q > 0.01f ? (q < 40.0f ? q : 40.0f) : 0.01f;
        }
        // A section already sounding is designed again only if one of its three values changed,
        // and then glides on from its present coefficients.
        if (s.lastState == kVoicePlaying) {
            if (f != s.frequency || gain != s.gain || q != s.q) {
                design(f, gain, q, s.target);
                s.frequency = f;
                s.gain = gain;
                s.q = q;
            }
        } else {
            // First block after init, a rate change or resetVoice: there is no earlier sound to
            // join, so the coefficients start on their targets and the memory starts at 0.
            design(f, gain, q, s.target);
            s.frequency = f;
            s.gain = gain;
            s.q = q;
            s.running = s.target;
            s.x1 = s.x2 = s.y1 = s.y2 = 0.0;
            s.lastState = vc.state;
        }
        filter(s, out);
        // The block that reaches 0 dB is still filtered, and skipping starts with the next one.
        // After that only setRunFlags wakes the section, through a vowel load or a formant message
        // with a gain other than 0.
        s.run = s.gain != 0.0f;
    }
}

void FormantFilter::process() noexcept {
    if (!out_.allocated()) return;
    if (!active_) {
        if (clearPending_) {
            clearPending_ = false;
            out_.zero();
        }
        return;
    }
    for (int v = 0; v < voices_; ++v) {
        Voice& vc = voice_[static_cast<std::size_t>(v)];
        if (vc.state == kVoicePlaying) {
            renderVoice(v);
        } else if (vc.wasProcessed) {
            // The history is cleared with the block, so a reader of earlier samples finds silence
            // too. wasProcessed limits this to one clearing per stop.
            std::fill_n(out_.buffer(v), history_ + block_, 0.0f);
            vc.wasProcessed = false;
        }
    }
}

} // namespace engine
