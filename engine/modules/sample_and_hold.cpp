/*
 * Renders a per-voice signal that is frozen at chosen moments and eased toward the frozen value.
 * Messages and port connections store settings and pointers, and process reads them once per block
 * to choose between the internal clock and the gate-driven mode. Output acquisitions are counted
 * over all voices, and when the count returns to zero the next process call clears the buffers
 * once and then idles. init must succeed before process does anything, because it allocates the
 * output and supplies the table behind rateFactor.
 */
#include "engine/modules/sample_and_hold.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace engine {

namespace {

constexpr int kOwnTablePoints = 8192;

// The port a voice reads from a slot: voice 0's when the source serves all voices.
const VoicePort* sourceOf(const std::array<const VoicePort*, kMaxVoices>& slots,
                          int voice) noexcept {
    // A source that serves all voices fills only voice 0's port, so a link whose own port says
    // mono is swapped for slot 0, which may itself be null.
    const VoicePort* p = slots[static_cast<std::size_t>(voice)];
    if (p != nullptr && p->mono != 0) p = slots[0];
    return p;
}

} // namespace

int SampleAndHold::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    if (code == 52) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        block_ = std::max(1, config.blockLength);
        history_ = std::max(0, config.historyLength);
        table_ = config.exp64;
    } else {
        // Other codes fall back to one voice and the built-in sizes, and the empty table makes the
        // next step build an own one.
        voices_ = 1;
        block_ = kBlockSize;
        history_ = kHistoryLength;
        table_ = LookupTable{};
    }
    // Interpolation reads two neighbouring entries and divides by max - min, so a table with fewer
    // than two points or an empty or reversed range is replaced.
    if (!table_.valid() || table_.points < 2 || !(table_.max > table_.min)) {
        ownTable_.reset(new (std::nothrow) float[kOwnTablePoints]);
        if (!ownTable_) return 1;
        // Entry i holds 64^(-3 + 6i / 8192), so the middle entry 4096 is 64^0 = 1.
        for (int i = 0; i < kOwnTablePoints; ++i)
            ownTable_[static_cast<std::size_t>(i)] =
                static_cast<float>(std::pow(64.0, -3.0 + 6.0 * i / kOwnTablePoints));
        table_ = {ownTable_.get(), kOwnTablePoints, -3.0f, 3.0f};
    }
    if (!output_.allocate({1, 0, kPortSignal}, history_, block_)) {
        release();
        return 1;
    }
    totalUses_ = 0;
    active_ = needsClear_ = false;
    signalSlots_ = {};
    triggerSlots_ = {};
    rateSlots_ = {};
    voice_ = {};
    baseRate_ = rate_ = 1.0;
    glideMs_ = 0.01f;
    externalTrigger_ = 0;
    modAmount_ = 0.0f;
    // This comes after glideMs_ is set, because it also derives the glide coefficient from it.
    setSampleRate(static_cast<float>(sampleRate));
    return 0;
}

void SampleAndHold::release() noexcept {
    output_.release();
    // table_ may point into ownTable_, so the view is dropped before the memory goes; a table
    // taken from the configuration is left alone.
    if (ownTable_) table_ = LookupTable{};
    ownTable_.reset();
}

void SampleAndHold::setSampleRate(float rate) noexcept {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    samplesPerMs_ = rate / 1000.0f;
    samplePeriod_ = 1.0f / rate;
    computeGlide();
}

// Turns the glide time into a per-sample coefficient. At 48 samples per ms a glide of 10 ms spans
// 480 samples and gives k = 1 - exp(-1/480), about 0.0021. A zero, negative or non-finite time
// gives 1, which jumps straight to the held value.
void SampleAndHold::computeGlide() noexcept {
    glide_ = glideMs_ > 0.0f && std::isfinite(glideMs_)
                 ? static_cast<float>(
                       1.0 - std::exp(-1.0 / (static_cast<double>(samplesPerMs_) * glideMs_)))
                 : 1.0f;
}

float SampleAndHold::rateFactor(float x) const noexcept {
    if (!(x > -3.0f)) x = -3.0f; // also NaN
    if (x > 3.0f) x = 3.0f;
    const int n = table_.points;
    const float half = 0.5f * static_cast<float>(n);
    // Only half of the table's slope is used, which turns 64^x into 8^x. With 8192 points over
    // -3..3, x = 1 gives p = 4096 + 682.7 = 4778.7, where the exponent is 0.5 and 64^0.5 = 8. This
    // relies on exponent 0 lying in the middle of the table.
    const float p = x * half / (table_.max - table_.min) + half;
    // The upper limit n - 2 keeps the i + 1 read inside the table.
    const int i = std::clamp(static_cast<int>(p), 0, n - 2);
    const float f = p - static_cast<float>(i);
    return (1.0f - f) * table_.data[i] + f * table_.data[i + 1];
}

// Moves an out-of-range voice to the nearest one in use, and to 0 when the voice count is 0, so
// the result can index voice_ directly.
int SampleAndHold::clampVoice(int voice) const noexcept {
    return std::clamp(voice, 0, std::max(0, std::min(voices_, kMaxVoices) - 1));
}

int SampleAndHold::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case 52:
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
        break;
    case 54:
        voice_[static_cast<std::size_t>(clampVoice(msg.i(3)))].state = msg.i(4);
        break;
    case 55: {
        const float amount = msg.f(5);
        modAmount_ = std::isfinite(amount) ? amount : 0.0f;
        glideMs_ = msg.f(6);
        const double rate = msg.f(7);
        baseRate_ = rate >= kMinRate ? rate : kMinRate; // also NaN
        externalTrigger_ = msg.i(8);
        computeGlide();
        break;
    }
    default:
        break;
    }
    return 0;
}

void SampleAndHold::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (!validVoice(voice)) return;
    const auto v = static_cast<std::size_t>(voice);
    if (kind == kSignalInput) signalSlots_[v] = port;
    if (kind == kTriggerInput) triggerSlots_[v] = port;
    if (kind == kRateInput) rateSlots_[v] = port;
}

const VoicePort* SampleAndHold::inputPort(int kind, int voice) const noexcept {
    if (!validVoice(voice)) return nullptr;
    const auto v = static_cast<std::size_t>(voice);
    if (kind == kSignalInput) return signalSlots_[v];
    if (kind == kTriggerInput) return triggerSlots_[v];
    if (kind == kRateInput) return rateSlots_[v];
    return nullptr;
}

VoicePort* SampleAndHold::acquireOutput(int kind, int voice) noexcept {
    if (kind != kOutput || !validVoice(voice)) return nullptr;
    ++totalUses_;
    // needsClear_ outlives the last release, so process still knows that the buffers have to be
    // zeroed.
    active_ = needsClear_ = true;
    return &output_.port(voice);
}

int SampleAndHold::releaseOutput(int kind, int voice) noexcept {
    if (kind != kOutput || !validVoice(voice)) return totalUses_;
    if (totalUses_ > 0) --totalUses_;
    if (totalUses_ < 1) active_ = false;
    return totalUses_;
}

// Zeroes history and block only if the voice has rendered since the last clearing, so a voice that
// stays idle costs no refill. hasData starts true, which makes the first call clear.
void SampleAndHold::silence(int voice) noexcept {
    Voice& s = voice_[static_cast<std::size_t>(voice)];
    if (s.hasData) std::fill_n(output_.buffer(voice), history_ + block_, 0.0f);
    s.held = s.output = 0.0f;
    s.hasData = false;
}

void SampleAndHold::process() noexcept {
    if (!output_.allocated()) return;
    const int voices = std::min(voices_, kMaxVoices);
    if (!active_) {
        if (needsClear_) {
            needsClear_ = false;
            for (int v = 0; v < voices; ++v) {
                Voice& s = voice_[static_cast<std::size_t>(v)];
                std::fill_n(output_.buffer(v), history_ + block_, 0.0f);
                s.held = s.output = 0.0f;
                s.hasData = false;
            }
        }
        return;
    }
    const int n = block_;
    const float k = glide_;
    const VoicePort* signal0 = signalSlots_[0];
    const bool monoSignal = signal0 != nullptr && signal0->mono != 0;

    for (int v = 0; v < voices; ++v) {
        Voice& s = voice_[static_cast<std::size_t>(v)];
        const VoicePort* signal = signalSlots_[static_cast<std::size_t>(v)];
        // With a mono signal only voice 0 is rendered; the others are silenced, and the mono flag
        // on the port sends readers to voice 0.
        if (s.state != kVoicePlaying || signal == nullptr || signal->data == nullptr ||
            (v != 0 && monoSignal)) {
            silence(v);
            continue;
        }
        VoicePort& port = output_.port(v);
        port.mono = monoSignal ? 1 : 0;
        port.controlRate = signal->controlRate;
        const float* x = signal->data;
        float* y = output_.data(v);
        s.hasData = true;

        if (externalTrigger_ != 0) {
            // The clock count restarts from 0 when the module goes back to its internal clock.
            s.counter = 0.0f;
            const VoicePort* trig = sourceOf(triggerSlots_, v);
            if (trig != nullptr && trig->kind == kPortGate && trig->gate != nullptr) {
                const std::int32_t g = trig->gate->gate;
                // The gate is compared once per block. A change to 1 samples, and so does a
                // retrigger while the gate is 1; a gate that merely stays at 1 keeps the held
                // value.
                if ((g != s.lastGate || trig->gate->retrigger == 1) && g == 1) s.held = x[0];
                s.lastGate = g;
            }
            port.controlRate = 1;
            // The history is shifted before y is overwritten, since it is taken from the previous
            // block.
            output_.shiftHistory(v);
            float out = s.output;
            for (int i = 0; i < n; ++i) {
                out += (s.held - out) * k;
                y[i] = out;
            }
            s.output = out;
            continue;
        }

        double rate = baseRate_;
        if (const VoicePort* mod = sourceOf(rateSlots_, v);
            mod != nullptr && mod->data != nullptr) {
            const float m = mod->data[0];
            // A modulation of exactly 0 would give the factor 1, so the table read is skipped.
            if (m != 0.0f) rate *= rateFactor(modAmount_ * m);
        }
        if (!(rate >= kMinRate)) rate = kMinRate;
        // One tick per sample at most: the clock never runs faster than the samples it takes.
        rate = std::min(rate, static_cast<double>(sampleRate_));
        // Each clocked voice overwrites this, so currentRate reports the last one rendered.
        rate_ = rate;
        port.controlRate = rate <= kControlRateLimit ? 1 : 0;
        const float period = static_cast<float>(sampleRate_ / rate);
        output_.shiftHistory(v);
        float out = s.output;
        // Tests whether a tick can fall in this block. With a period of 480 and blocks of 64, a
        // counter of 416 ticks at the last sample, while 415 only advances to 479 and takes the
        // cheaper path below.
        if (period - static_cast<float>(n) <= s.counter) {
            float counter = s.counter;
            float held = s.held;
            for (int i = 0; i < n; ++i) {
                counter += 1.0f;
                if (counter >= period) {
                    // Subtracting the period instead of zeroing the counter keeps the fraction, so
                    // a period of 480.5 samples stays right on average.
                    counter -= period;
                    held = x[i];
                }
                out += (held - out) * k;
                y[i] = out;
            }
            s.counter = counter;
            s.held = held;
        } else {
            s.counter += static_cast<float>(n);
            for (int i = 0; i < n; ++i) {
                out += (s.held - out) * k;
                y[i] = out;
            }
        }
        s.output = out;
    }
}

} // namespace engine
