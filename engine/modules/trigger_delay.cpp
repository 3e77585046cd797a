/*
 * Counts, per voice, how many blocks a gate has been on and raises the output gates once the count
 * passes a delay. connectInput() stores borrowed port pointers, message() sets delays and mode,
 * and process() reads the gates through those pointers once per block. The counters carry the
 * state between blocks. Output use counts decide whether process() works at all or just resets the
 * counters.
 */
#include "engine/modules/trigger_delay.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// A delay word in blocks: truncated, negative and NaN give 0, held within int range.
int blocksOf(float value) noexcept {
    if (!(value > 0.0f)) return 0;
    // The bound keeps the conversion to int defined, and leaves room for a counter to reach delay
    // + 1 without overflow.
    return static_cast<int>(std::min(value, 1e9f));
}

// The gate record a voice reads from a slot, or nullptr when the slot holds no gate port. A port
// that serves all voices is read through voice 0's slot.
const GateState* gateOf(const std::array<const VoicePort*, kMaxVoices>& slots, int voice) noexcept {
    const VoicePort* p = slots[static_cast<std::size_t>(voice)];
    // If voice 0's slot is empty, a mono port on a higher voice reads as unpatched.
    if (p != nullptr && p->mono != 0) p = slots[0];
    if (p == nullptr || p->kind != kPortGate) return nullptr;
    return p->gate;
}

// One delayed gate: counts the blocks the source has been on; on after more than `delay`.
void delayStep(const GateState* src, int& counter, int delay, GateState& out) noexcept {
    out.gate = 0;
    if (src != nullptr && src->gate != 0) {
        // With delay 2 the counter goes 1, 2, 3 and the gate rises in the third block. Raising the
        // delay while the gate is on drops it until the counter catches up.
        if (counter <= delay) ++counter; // no further than it needs
        out.gate = counter > delay ? 1 : 0;
    } else {
        counter = 0;
        // The owner follows the source while it is off and is then held through the delay and the
        // on time.
        if (src != nullptr) out.owner = src->owner;
    }
}

} // namespace

int TriggerDelay::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    if (code == 128) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        block_ = std::max(1, config.blockLength);
        history_ = std::max(0, config.historyLength);
    } else {
        voices_ = 1;
        block_ = kBlockSize;
        history_ = kHistoryLength;
    }
    for (VoiceOutput& o : outputs_) {
        if (!o.allocate({0, 0, kPortGate}, history_, block_)) {
            // Both outputs are freed on a failure, so process() can test the first one for both.
            release();
            return 1;
        }
    }
    sampleRate_ = static_cast<float>(sampleRate);
    delay1Value_ = delay2Value_ = 0.0f;
    delay1_ = delay2_ = mode_ = 0;
    totalUses_ = 0;
    active_ = needsClear_ = false;
    // A new init drops the patching; inputs have to be connected again.
    slots_ = {};
    counters_ = {};
    return 0;
}

void TriggerDelay::release() noexcept {
    for (VoiceOutput& o : outputs_)
        o.release();
}

int TriggerDelay::message(const ModuleMessage& msg, int code) noexcept {
    if (code == 128) {
        voices_ = std::clamp(msg.i(0), 0, kMaxVoices);
    } else if (code == 130) {
        delay1Value_ = msg.f(5);
        delay2Value_ = msg.f(6);
        delay1_ = blocksOf(delay1Value_);
        delay2_ = blocksOf(delay2Value_);
        mode_ = msg.i(7);
    }
    return 0;
}

void TriggerDelay::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    if (!validVoice(voice) || (kind != kFirst && kind != kSecond)) return;
    // The port is not owned: process() reads through the pointer each block, so it must stay valid
    // until disconnected.
    slots_[static_cast<std::size_t>(kind - 1)][static_cast<std::size_t>(voice)] = port;
}

const VoicePort* TriggerDelay::inputPort(int kind, int voice) const noexcept {
    if (!validVoice(voice) || (kind != kFirst && kind != kSecond)) return nullptr;
    return slots_[static_cast<std::size_t>(kind - 1)][static_cast<std::size_t>(voice)];
}

VoicePort* TriggerDelay::acquireOutput(int kind, int voice) noexcept {
    if (!validVoice(voice) || (kind != kFirst && kind != kSecond)) return nullptr;
    // One total covers both outputs and all voices.
    ++totalUses_;
    active_ = needsClear_ = true;
    return &outputs_[static_cast<std::size_t>(kind - 1)].port(voice);
}

int TriggerDelay::releaseOutput(int, int voice) noexcept {
    if (!validVoice(voice)) return totalUses_;
    if (totalUses_ > 0) --totalUses_;
    if (totalUses_ < 1) active_ = false;
    return totalUses_;
}

void TriggerDelay::process() noexcept {
    if (!outputs_[0].allocated()) return;
    const int voices = std::min(voices_, kMaxVoices);
    auto& c1 = counters_[0];
    auto& c2 = counters_[1];
    if (!active_) {
        // Restarting the counts means a gate held through the idle time waits its full delay
        // again.
        for (int v = 0; v < voices; ++v)
            c1[static_cast<std::size_t>(v)] = c2[static_cast<std::size_t>(v)] = 0;
        return;
    }
    bool anyOn = false;
    for (int v = 0; v < voices; ++v) {
        const auto i = static_cast<std::size_t>(v);
        const GateState* in1 = gateOf(slots_[0], v);
        GateState& out1 = *outputs_[0].gate(v);
        GateState& out2 = *outputs_[1].gate(v);
        // Output 1 goes first because mode 2 looks at the updated c1 in the same block.
        delayStep(in1, c1[i], delay1_, out1);
        anyOn = anyOn || out1.gate != 0;

        switch (mode_) {
        case 0:
            delayStep(gateOf(slots_[1], v), c2[i], delay2_, out2);
            break;
        case 1:
            delayStep(in1, c2[i], delay2_, out2);
            break;
        case 2:
            if (in1 != nullptr && in1->gate != 0) {
                out2.gate = 0;
                // With delays 2 and 1, c1 reaches 3 in block 3 and c2 starts there at 1; c2
                // reaches 2 in block 4, where output 2 rises.
                if (c1[i] > delay1_) {
                    if (c2[i] <= delay2_) ++c2[i];
                    out2.gate = c2[i] > delay2_ ? 1 : 0;
                }
            } else {
                // The source is off or missing here, so this call resets c2 and passes on the
                // owner.
                delayStep(in1, c2[i], delay2_, out2);
            }
            break;
        default:
            out2.gate = 0;
            break;
        }
    }
    outputs_[0].gate(0)->anyGate = anyOn ? 1 : 0;
    outputs_[1].gate(0)->anyGate = anyOn ? 1 : 0;
}

} // namespace engine
