/*
 * Backs one output with a single float block cut into equal strides, one per voice, each holding
 * the history followed by the current block. Allocation builds the strides and points the port
 * records into them; releasing clears those pointers again. The port records live inside the
 * object, so a pointer handed out by acquire still addresses its record after a reallocation,
 * though the use counts restart at zero.
 */
#include "engine/voice_output.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

bool VoiceOutput::allocate(VoiceOutputFlags flags, int historyLength, int blockLength) {
    release();
    uses_.fill(0);
    total_ = 0;
    history_ = std::max(0, historyLength);
    block_ = std::max(1, blockLength);
    stride_ = history_ + block_;
    const std::size_t floats = static_cast<std::size_t>(stride_) * kMaxVoices;
    // nothrow turns exhaustion into null, and the trailing () zeroes the samples.
    storage_.reset(new (std::nothrow) float[floats]());
    if (!storage_) return false;
    if (flags.portKind == kPortGate) {
        gates_.reset(new (std::nothrow) GateState[kMaxVoices]());
        if (!gates_) {
            release();
            return false;
        }
    } else if (flags.portKind == kPortSync) {
        phases_.reset(new (std::nothrow) std::int64_t[floats]());
        if (!phases_) {
            release();
            return false;
        }
    }
    for (int v = 0; v < kMaxVoices; ++v) {
        VoicePort& p = ports_[static_cast<std::size_t>(v)];
        p = VoicePort{};
        p.controlRate = flags.controlRate;
        p.mono = flags.mono;
        p.data = data(v);
        p.historyLength = history_;
        p.blockLength = block_;
        p.kind = flags.portKind;
        p.gate = gates_ ? &gates_[v] : nullptr;
        // Skips the history as data(v) does: with history 4 and stride 20, voice 2 starts at
        // element 44.
        p.syncPhases = phases_ ? phases_.get() + v * stride_ + history_ : nullptr;
    }
    return true;
}

void VoiceOutput::release() noexcept {
    storage_.reset();
    gates_.reset();
    phases_.reset();
    for (VoicePort& p : ports_) {
        p.data = nullptr;
        p.gate = nullptr;
        p.syncPhases = nullptr;
    }
}

void VoiceOutput::shiftHistory(int voice) noexcept {
    if (!storage_ || !validVoice(voice) || history_ == 0) return;
    float* b = buffer(voice);
    // With history 4 and block 16, samples 16 to 19 move to 0 to 3. The ranges overlap when the
    // history is longer than the block, hence memmove.
    std::memmove(b, b + block_, static_cast<std::size_t>(history_) * sizeof(float));
}

void VoiceOutput::zero() noexcept {
    if (storage_) std::fill_n(storage_.get(), static_cast<std::size_t>(stride_) * kMaxVoices, 0.0f);
    if (gates_) std::fill_n(gates_.get(), kMaxVoices, GateState{});
    if (phases_) std::fill_n(phases_.get(), static_cast<std::size_t>(stride_) * kMaxVoices, 0);
}

void VoiceOutput::zeroVoice(int voice) noexcept {
    if (storage_ && validVoice(voice)) std::fill_n(buffer(voice), stride_, 0.0f);
}

VoicePort* VoiceOutput::acquire(int voice) noexcept {
    if (!validVoice(voice)) return nullptr;
    ++uses_[static_cast<std::size_t>(voice)];
    ++total_;
    return &ports_[static_cast<std::size_t>(voice)];
}

int VoiceOutput::releaseUse(int voice) noexcept {
    if (!validVoice(voice)) return 0;
    int& u = uses_[static_cast<std::size_t>(voice)];
    // An unmatched release changes neither count, so total_ stays the sum of uses_.
    if (u > 0) {
        --u;
        --total_;
    }
    return u;
}

} // namespace engine
