/*
 * Follows the rectified level of each voice's signal and derives a gate and its complement from
 * that level or from a control input. Messages and connection calls only change settings, slots
 * and use counts; process then reads them once per block and writes the output ports that
 * acquireOutput handed out. init must succeed first, because process returns at once while the
 * first output is unallocated. Uses of outputs and connected signal inputs share one count, which
 * decides whether a block is rendered or skipped.
 */
#include "engine/modules/envelope_follower.h"

#include "engine/module_ports.h"

#include "engine/denormal_guard.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr int kEnvelope = 0, kGate = 1, kInverted = 2;

// Maps the public kinds 3, 4 and 5 to array positions 0, 1 and 2; -1 makes callers leave the
// counts untouched.
int outputIndex(int kind) noexcept {
    switch (kind) {
    case EnvelopeFollower::kEnvelopeOutput:
        return kEnvelope;
    case EnvelopeFollower::kGateOutput:
        return kGate;
    case EnvelopeFollower::kInvertedGateOutput:
        return kInverted;
    default:
        return -1;
    }
}

} // namespace

int EnvelopeFollower::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    if (code == 36) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        block_ = std::max(1, config.blockLength);
        history_ = std::max(0, config.historyLength);
    } else {
        voices_ = 1;
        block_ = kBlockSize;
        history_ = kHistoryLength;
    }
    const VoiceOutputFlags envelope{1, 0, kPortSignal};
    const VoiceOutputFlags gate{0, 0, kPortGate};
    for (int k = 0; k < 3; ++k) {
        if (!outputs_[static_cast<std::size_t>(k)].allocate(k == kEnvelope ? envelope : gate,
                                                            history_, block_)) {
            // Frees the outputs already allocated, so a failed init leaves process idle.
            release();
            return 1;
        }
    }
    totalUses_ = gateUses_ = signalInputs_ = controlInputs_ = 0;
    active_ = needsClear_ = false;
    signalSlots_ = {};
    controlSlots_ = {};
    state_.fill(kVoiceIdle);
    envelope_ = {};
    // Starting as true makes the first rendered block of a silent voice zero its buffer once.
    hasData_.fill(true);
    time_ = 20.0f;
    // With 1 the envelope equals the rectified input until a settings message or rate change
    // computes a coefficient.
    coefficient_ = 1.0f;
    mode_ = 0;
    gateState_ = 0;
    setThreshold(0.5f);
    sampleRate_ = static_cast<float>(sampleRate);
    samplesPer10Ms_ = 0.01f * sampleRate_;
    samplePeriod_ = 1.0f / sampleRate_;
    return 0;
}

void EnvelopeFollower::release() noexcept {
    for (VoiceOutput& o : outputs_)
        o.release();
}

void EnvelopeFollower::setSampleRate(float rate) noexcept {
    // The negated test also catches NaN; a rejected rate keeps the previous one, so no division by
    // zero follows.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    samplesPer10Ms_ = 0.01f * rate;
    samplePeriod_ = 1.0f / rate;
    computeCoefficient();
}

void EnvelopeFollower::computeCoefficient() noexcept {
    // At 44100 Hz a time of 20 spans 20 x 441 = 8820 samples, giving a coefficient of about
    // 0.000113. A zero, negative or non-finite time gives 1, which means no smoothing.
    coefficient_ = time_ > 0.0f && std::isfinite(time_)
                       ? static_cast<float>(
                             1.0 - std::exp(-1.0 / (static_cast<double>(time_) * samplesPer10Ms_)))
                       : 1.0f;
}

void EnvelopeFollower::setThreshold(float linear) noexcept {
    // A threshold of 0.5 gives a high limit of about 0.561 and a low limit of about 0.446.
    threshold_ = linear;
    high_ = static_cast<float>(linear * kHysteresis);
    low_ = static_cast<float>(linear / kHysteresis);
}

int EnvelopeFollower::clampVoice(int voice) const noexcept {
    // The outer max keeps the index at 0 when no voices are in use; too large an index lands on
    // the last voice in use.
    return std::clamp(voice, 0, std::max(0, std::min(voices_, kMaxVoices) - 1));
}

int EnvelopeFollower::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case 36:
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
        break;
    case 38:
        state_[static_cast<std::size_t>(clampVoice(msg.i(3)))] = msg.i(4);
        break;
    case 39: {
        time_ = msg.f(5);
        computeCoefficient();
        const float db = msg.f(6);
        // -6 dB becomes 10^-0.3, about 0.501. NaN keeps the previous threshold, while time and
        // mode are still applied.
        if (!std::isnan(db)) setThreshold(static_cast<float>(std::pow(10.0, db * 0.05)));
        mode_ = msg.i(8);
        break;
    }
    default:
        break;
    }
    return 0;
}

void EnvelopeFollower::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (!validVoice(voice)) return;
    const auto v = static_cast<std::size_t>(voice);
    if (kind == kSignalInput) {
        const bool had = signalSlots_[v] != nullptr;
        signalSlots_[v] = port;
        // Only a change between empty and filled counts, so swapping one port for another leaves
        // the totals correct.
        if (!had && port != nullptr) {
            ++signalInputs_;
            ++totalUses_;
            active_ = needsClear_ = true;
        } else if (had && port == nullptr) {
            --signalInputs_;
            if (totalUses_ > 0) --totalUses_;
            if (totalUses_ < 1) active_ = false;
        }
    } else if (kind == kControlInput) {
        const bool had = controlSlots_[v] != nullptr;
        controlSlots_[v] = port;
        // Control inputs stay out of the total use count, so one alone does not start the module.
        if (!had && port != nullptr) ++controlInputs_;
        if (had && port == nullptr) --controlInputs_;
    }
}

const VoicePort* EnvelopeFollower::inputPort(int kind, int voice) const noexcept {
    if (!validVoice(voice)) return nullptr;
    if (kind == kSignalInput) return signalSlots_[static_cast<std::size_t>(voice)];
    if (kind == kControlInput) return controlSlots_[static_cast<std::size_t>(voice)];
    return nullptr;
}

VoicePort* EnvelopeFollower::acquireOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return nullptr;
    if (k != kEnvelope) ++gateUses_;
    ++totalUses_;
    active_ = needsClear_ = true;
    return &outputs_[static_cast<std::size_t>(k)].port(voice);
}

int EnvelopeFollower::releaseOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return totalUses_;
    if (k != kEnvelope && gateUses_ > 0) --gateUses_;
    if (totalUses_ > 0) --totalUses_;
    if (totalUses_ < 1) active_ = false;
    // The result covers all three outputs plus connected signal inputs, not just the released
    // kind.
    return totalUses_;
}

void EnvelopeFollower::process() noexcept {
    if (!outputs_[0].allocated()) return;
    const int voices = std::min(voices_, kMaxVoices);
    VoiceOutput& env = outputs_[kEnvelope];
    if (!active_) {
        // The flag stays set while active, so the first block after the last use ends clears
        // everything and later idle blocks cost nothing.
        if (needsClear_) {
            needsClear_ = false;
            gateState_ = 0;
            for (VoiceOutput& o : outputs_)
                o.zero();
            envelope_ = {};
        }
        return;
    }
    const DenormalGuard guard;
    const int n = block_;
    const float c = coefficient_;
    const float high = high_;
    const float low = low_;
    bool on = false;

    for (int v = 0; v < voices; ++v) {
        const auto i = static_cast<std::size_t>(v);
        GateState& gate = *outputs_[kGate].gate(v);
        GateState& inverted = *outputs_[kInverted].gate(v);
        if (state_[i] != kVoicePlaying) {
            gate.gate = gate.retrigger = 0;
            inverted.gate = inverted.retrigger = 0;
            // Clears the history along with the block, so readers looking back find silence too.
            if (hasData_[i]) std::fill_n(env.buffer(v), history_ + n, 0.0f);
            hasData_[i] = false;
            envelope_[i] = 0.0f;
            continue;
        }

        // Envelope.
        if (signalInputs_ > 0) {
            hasData_[i] = true;
            // Must precede the writes below, which overwrite the samples that become history.
            env.shiftHistory(v);
            if (const VoicePort* src = sourceOf(signalSlots_, v)) {
                env.port(v).controlRate = mode_ == 0 ? 1 : src->controlRate;
                const float* x = src->data;
                float* y = env.data(v);
                float e = envelope_[i];
                for (int s = 0; s < n; ++s) {
                    // From 0 with a steady input of 1 and a coefficient of 0.1, the envelope goes
                    // 0.1, 0.19, 0.271.
                    e += (std::fabs(x[s]) - e) * c;
                    y[s] = e;
                }
                envelope_[i] = e;
            }
        } else if (hasData_[i]) {
            std::fill_n(env.buffer(v), history_ + n, 0.0f);
            hasData_[i] = false;
        }

        // Gates with hysteresis, from the control input when control inputs are patched. They
        // run even with no gate output in use: the editor's lamp shows the gate state.
        const VoicePort* src = controlInputs_ > 0 ? sourceOf(controlSlots_, v) : &env.port(v);
        // A voice without a control source keeps its gates and adds nothing to the any-voice
        // state.
        if (src == nullptr) continue;
        const int tested = src->controlRate != 0 ? 1 : n;
        for (int s = 0; s < tested; ++s) {
            const float m = std::fabs(src->data[s]);
            if (m > high) {
                gate.gate = 1;
                inverted.gate = 0;
                // Stays set for the block, so a level that rises and falls within it still raises
                // the any-voice gate although the voice's own gate ends at 0.
                on = true;
            } else if (m >= low) {
                if (gate.gate == 1) on = true;
            } else {
                // NaN fails both comparisons and also lands here, closing the gate.
                gate.gate = 0;
                inverted.gate = 1;
            }
        }
    }

    {
        GateState& gate0 = *outputs_[kGate].gate(0);
        GateState& inverted0 = *outputs_[kInverted].gate(0);
        if (on) {
            // Reads the previous block's any-voice gate before the next line overwrites it: 0 in
            // the first block that is on, 1 in those that follow.
            gate0.anyRetrigger = gate0.anyGate == 1 ? 1 : 0;
            gate0.anyGate = 1;
            gateState_ = 1;
            inverted0.anyGate = inverted0.anyRetrigger = 0;
        } else {
            gate0.anyGate = gate0.anyRetrigger = 0;
            gateState_ = 0;
            inverted0.anyRetrigger = inverted0.anyGate == 1 ? 1 : 0;
            // The inverted any-voice gate means that no voice is on; with one of two voices on it
            // is 0, even though the other's inverted gate is 1.
            inverted0.anyGate = 1;
        }
    }
}

} // namespace engine
