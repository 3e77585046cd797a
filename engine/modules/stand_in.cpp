/*
 * Keeps the bookkeeping of a patchable module while its outputs stay silent. The shape given at
 * construction decides which kinds map to which output or input slot, and each port call goes
 * through that lookup first. A shared activity count follows acquisitions and releases, and
 * acquiring an output also asks process for one zeroing pass.
 */
#include "engine/modules/stand_in.h"

#include <algorithm>

namespace engine {

int StandInModule::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    totalUses_ = 0;
    needsClear_ = false;
    for (auto& slots : inputs_)
        slots.fill(nullptr);
    sampleRate_ = static_cast<float>(sampleRate);
    int history = kHistoryLength;
    int block = kBlockSize;
    // With any other code the voice count keeps its present value and the outputs use the built-in
    // sizes.
    if (code == shape_.ownInitCode) {
        voices_ = std::clamp(config.voices, 0, kMaxVoices);
        history = config.historyLength;
        block = config.blockLength;
    }
    const std::size_t n = std::min<std::size_t>(shape_.outputs.size(), kMaxOutputs);
    for (std::size_t k = 0; k < n; ++k) {
        if (!outputs_[k].allocate(shape_.outputs[k].flags, history, block)) {
            // Frees the outputs allocated before the one that failed.
            release();
            return 1;
        }
    }
    return 0;
}

void StandInModule::release() noexcept {
    for (VoiceOutput& o : outputs_)
        o.release();
}

int StandInModule::message(const ModuleMessage& msg, int code) noexcept {
    if (shape_.voiceCountCode >= 0 && code == shape_.voiceCountCode)
        voices_ = std::clamp(msg.i(shape_.voiceCountWord), 0, kMaxVoices);
    return 0;
}

void StandInModule::process() noexcept {
    // Nothing here writes audio, so a single zeroing lasts until the next acquisition or
    // retainActivity sets the flag again.
    if (!needsClear_) return;
    needsClear_ = false;
    for (VoiceOutput& o : outputs_)
        o.zero();
}

int StandInModule::outputIndex(int kind) const noexcept {
    const int n = static_cast<int>(std::min<std::size_t>(shape_.outputs.size(), kMaxOutputs));
    for (int k = 0; k < n; ++k) {
        const StandInOutput& o = shape_.outputs[static_cast<std::size_t>(k)];
        // The first match wins, so an entry with kind -1 hides those after it. With entries {4, 7}
        // and {5, -1}, kind 7 finds output 0 and kind 5 finds output 1.
        if (o.kind == -1 || o.kind == kind || (o.alsoKind >= 0 && o.alsoKind == kind)) return k;
    }
    return -1;
}

int StandInModule::inputIndex(int kind) const noexcept {
    const int n = static_cast<int>(std::min<std::size_t>(shape_.inputKinds.size(), kMaxInputs));
    for (int k = 0; k < n; ++k) {
        const int accepted = shape_.inputKinds[static_cast<std::size_t>(k)];
        // An entry of -1 takes whatever kind reaches it, so entries listed after it are
        // unreachable.
        if (accepted == -1 || accepted == kind) return k;
    }
    return -1;
}

void StandInModule::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    const int k = inputIndex(kind);
    if (k < 0 || !validVoice(voice)) return;
    inputs_[static_cast<std::size_t>(k)][static_cast<std::size_t>(voice)] = port;
}

void StandInModule::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

const VoicePort* StandInModule::inputPort(int kind, int voice) const noexcept {
    const int k = inputIndex(kind);
    if (k < 0 || !validVoice(voice)) return nullptr;
    return inputs_[static_cast<std::size_t>(k)][static_cast<std::size_t>(voice)];
}

VoicePort* StandInModule::acquireOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    // The index is tested before it is used, and an output without buffers yields null and leaves
    // the counts alone.
    if (k < 0 || !validVoice(voice) || !outputs_[static_cast<std::size_t>(k)].allocated())
        return nullptr;
    VoicePort* port = outputs_[static_cast<std::size_t>(k)].acquire(voice);
    ++totalUses_;
    needsClear_ = true;
    return port;
}

int StandInModule::releaseOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice)) return totalUses_;
    VoiceOutput& o = outputs_[static_cast<std::size_t>(k)];
    // Only a voice port that is really in use lowers the total. The total also holds
    // retainActivity's counts, which an unmatched release would otherwise eat into.
    if (o.uses(voice) > 0) {
        o.releaseUse(voice);
        releaseActivity();
    }
    return totalUses_;
}

} // namespace engine
