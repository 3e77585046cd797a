// SynthEngine's patch switchboard: cables between numbered outputs and inputs, turned into
// per-voice links for every voice, system sources, use counts and the amplifier envelope hook.
#include "engine/synth_engine.h"

#include "engine/synth_engine_dispatch.h"

namespace engine {

// Hands out the port without counting a use, unlike acquireSystemOutput, so holding this pointer
// does not mark the source as used. The result is null for an unknown type, an invalid voice or
// storage that is not allocated.
const VoicePort* SynthEngine::systemPort(SystemSourceType type, int voice) const noexcept {
    const int slot = systemSourceSlot(type);
    if (slot < 0 || !validVoice(voice)) return nullptr;
    const SystemSource& s = systemSources_[static_cast<std::size_t>(slot)];
    if (!s.out.allocated()) return nullptr;
    // A shared source keeps one port, at index 0, so every voice gets the same pointer.
    return &s.out.port(kSystemSources[static_cast<std::size_t>(slot)].shared ? 0 : voice);
}

int SynthEngine::systemUseCount(SystemSourceType type) const noexcept {
    const int slot = systemSourceSlot(type);
    return slot < 0 ? 0 : systemSources_[static_cast<std::size_t>(slot)].uses;
}

VoicePort* SynthEngine::acquireSystemOutput(int slot, int voice) noexcept {
    if (slot < 0 || slot >= kSystemSourceCount || !validVoice(voice)) return nullptr;
    SystemSource& s = systemSources_[static_cast<std::size_t>(slot)];
    if (!s.out.allocated()) return nullptr;
    // Counted after the checks, so a refused acquire leaves the count alone. One cable adds a use
    // per voice, even when the source is shared.
    ++s.uses;
    return &s.out.port(kSystemSources[static_cast<std::size_t>(slot)].shared ? 0 : voice);
}

void SynthEngine::releaseSystemOutput(int slot, int /*voice*/) noexcept {
    if (slot < 0 || slot >= kSystemSourceCount) return;
    SystemSource& s = systemSources_[static_cast<std::size_t>(slot)];
    // The count belongs to the source, not to a voice, and stops at zero, so a release without a
    // matching acquire cannot turn it negative.
    if (s.uses > 0) --s.uses;
}

VoicePort* SynthEngine::acquireOutput(int output, int voice) noexcept {
    if (output < 0 || output >= kOutputPortCount) return nullptr;
    const OutputRoute& r = kOutputRoutes[static_cast<std::size_t>(output)];
    if (r.system) return acquireSystemOutput(r.systemSlot, voice);
    VoicePort* port = nullptr;
    // The route turns the patch number into class, member and kind: output 60 is VcaBank, member
    // 0, kind 60 - 57 = 3. The port stays null if the module refuses.
    withModule(r.cls, r.member, [&](auto& m) { port = m.acquireOutput(r.kind, voice); });
    return port;
}

void SynthEngine::releaseOutput(int output, int voice) noexcept {
    if (output < 0 || output >= kOutputPortCount) return;
    const OutputRoute& r = kOutputRoutes[static_cast<std::size_t>(output)];
    if (r.system) {
        releaseSystemOutput(r.systemSlot, voice);
        return;
    }
    withModule(r.cls, r.member, [&](auto& m) { m.releaseOutput(r.kind, voice); });
}

void SynthEngine::connectInput(int input, const VoicePort* port, int voice) noexcept {
    if (input < 0 || input >= kInputPortCount) return;
    const InputRoute& r = kInputRoutes[static_cast<std::size_t>(input)];
    switch (r.method) {
    case InputMethod::None:
        return;
    case InputMethod::Kind:
        withModule(r.cls, r.member, [&](auto& m) { m.connectInput(r.kind, port, voice); });
        return;
    case InputMethod::FilterAudio:
        filters_[static_cast<std::size_t>(r.member)].setAudioInput(port, voice);
        return;
    case InputMethod::VcaCv:
        // The CV inputs have their own number range: input 118 is channel 118 - 116 = 2, whose
        // signal input is number 102.
        vcaBank_.connectCvInput(r.kind, port, voice);
        return;
    case InputMethod::SequencerRate:
        sequencer_.setRateInput(port, voice);
        return;
    }
}

void SynthEngine::disconnectInput(int input, int voice) noexcept {
    if (input < 0 || input >= kInputPortCount) return;
    const InputRoute& r = kInputRoutes[static_cast<std::size_t>(input)];
    switch (r.method) {
    case InputMethod::None:
        return;
    case InputMethod::Kind:
    // Needs no call of its own: the route's kind, 17, is the number under which the filter's
    // disconnectInput drops the audio input. Connecting does differ, through setAudioInput.
    case InputMethod::FilterAudio:
        withModule(r.cls, r.member, [&](auto& m) { m.disconnectInput(r.kind, voice); });
        return;
    case InputMethod::VcaCv:
        vcaBank_.disconnectCvInput(r.kind, voice);
        return;
    case InputMethod::SequencerRate:
        sequencer_.clearRateInput(voice);
        return;
    }
}

void SynthEngine::applyConnect(int output, int input) noexcept {
    if (output < 0 || output >= kOutputPortCount || input < 0 || input >= kInputPortCount) return;
    std::int16_t& src = source_[static_cast<std::size_t>(input)];
    // An input takes one source. The existing cable wins, and a second connect has no effect until
    // applyDisconnect clears the entry.
    if (src != kNoSource) return;
    src = static_cast<std::int16_t>(output);
    // All voice slots are wired, whatever the current polyphony is.
    for (int v = 0; v < kMaxVoices; ++v)
        connectInput(input, acquireOutput(output, v), v);
    // An amplifier's audio input also brings its VCA envelope into use.
    if (input == kInputAmp1Audio || input == kInputAmp2Audio) {
        // Input 132 gives 0 and input 133 gives 1, so each amplifier is paired with the envelope
        // of the same index.
        const int a = input - kInputAmp1Audio;
        for (int v = 0; v < kMaxVoices; ++v) {
            const VoicePort* env =
                envelopes_[static_cast<std::size_t>(a)].acquireOutput(kEnvelopeOutputKind, v);
            amplifiers_[static_cast<std::size_t>(a)].connectInput(kAmpEnvelopeInputKind, env, v);
        }
    }
}

void SynthEngine::applyDisconnect(int input) noexcept {
    if (input < 0 || input >= kInputPortCount) return;
    std::int16_t& src = source_[static_cast<std::size_t>(input)];
    // Copied before the entry is cleared, because src is a reference and the releases at the end
    // still need the output number.
    const int output = src;
    // An unconnected input ends here, so repeated disconnects cannot release uses that were never
    // acquired.
    if (output < 0) return;
    src = kNoSource;
    for (int v = 0; v < kMaxVoices; ++v)
        disconnectInput(input, v);
    if (input == kInputAmp1Audio || input == kInputAmp2Audio) {
        const int a = input - kInputAmp1Audio;
        for (int v = 0; v < kMaxVoices; ++v) {
            // Inputs let go of their ports before the uses are released, here and for the cable
            // itself, so no input still reads a port whose use is already given back.
            amplifiers_[static_cast<std::size_t>(a)].disconnectInput(kAmpEnvelopeInputKind, v);
            envelopes_[static_cast<std::size_t>(a)].releaseOutput(kEnvelopeOutputKind, v);
        }
    }
    for (int v = 0; v < kMaxVoices; ++v)
        releaseOutput(output, v);
}

} // namespace engine
