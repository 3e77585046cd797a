// Fixed sizes of the synthesis engine. Every port buffer holds kHistoryLength samples in front
// of each internal block of kBlockSize samples. Thread: any (constants).
#pragma once

#include <cstdint>

namespace engine {

// Samples per internal block. Loops may run in groups of four lanes; never assume a power of two.
constexpr int kBlockSize = 44;
static_assert(kBlockSize % 4 == 0, "blocks are processed in groups of four samples");

// Samples kept in front of every block (the oscillators' interpolation reach at 44100 Hz).
constexpr int kHistoryLength = 9;
// Floats in every port buffer: the history, then one block.
constexpr int kBufferLength = kBlockSize + kHistoryLength;

// Voice capacity of every per-voice array and every module.
constexpr int kMaxVoices = 32;

// The rate everything is built for at init; the host's rate arrives afterwards.
constexpr int kInitSampleRate = 44100;
// Host rates are held within these (a rate outside would size buffers past any use).
constexpr float kMinSampleRate = 8000.0f;
constexpr float kMaxSampleRate = 192000.0f;

// Per-voice state words carried by the voice-state module messages.
enum VoiceState : std::int32_t {
    kVoicePlaying = 16,
    kVoiceIdle = 18,
};

// Port kind word of a VoicePort.
enum PortKind : std::int32_t {
    kPortSignal = 0,
    kPortSync = 1,
    kPortGate = 2,
};

} // namespace engine
