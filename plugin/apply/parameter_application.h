// Parameter application of the module settings: the handlers that turn the stored settings of
// one module instance (oscillator, filter, keyboard-follow source, envelope, output amplifier,
// VCA mixer channel, envelope follower, fixed filter bank, LFO, noise filters, sample and hold,
// trigger delay, step sequencer, ring modulator, frequency shifter, formant filter, stereo
// delay, chorus, phaser) into engine messages, and the classification of every parameter
// 0..798 by the kind of application it takes.
//
// The plug-in class stores a parameter's value first, then calls applyModuleParameter for the
// indexes that parameterKind reports as ParameterKind::Module. The handler re-reads every
// stored setting of the parameter's module from the record, so a module is always re-sent
// whole. The handlers know nothing of the plug-in class: what they need of it comes through
// ApplyContext.
//
// Thread: the caller's setParameter thread. The record's words and the sequencer button memory
// are read and written as relaxed atomics, so calls on several threads may share them; the
// message of ApplyContext must not be shared by calls that overlap. Real-time safe: nothing
// allocates, locks or waits.
#pragma once

#include "engine/engine_message.h"
#include "plugin/parameter_index.h"
#include "plugin/program_record.h"

#include <array>
#include <cstdint>

namespace tw::plugin {

// How a parameter 0..798 reaches the engine.
enum class ParameterKind : std::uint8_t {
    None,     // stored and shown only (rack slots, filter choices, notes held in release)
    Module,   // a module setting: applyModuleParameter
    Cable,    // a cable input: reconnect, no message
    Selector, // a preset selector (bank, sub-bank, preset)
    Global,   // a voice or global setting (voices, voice mode, glide, bend, pads, master...)
};

// The kind of a parameter; None for an index outside 0..798. Thread: any.
ParameterKind parameterKind(ParameterIndex index) noexcept;

// The value a finite value of parameter 0..798 is stored as, where values enter (setParameter,
// a chunk). Limits are chosen so that no value changes what it means: a setting is held to 0..1
// (it acts as the nearest end anyway); a cable input keeps -2 .. 158.x and is unplugged (-1)
// beyond, where it names no output; a rack slot keeps -1 .. 15.x (a module or the "Empty"
// entry) and is emptied (-1) beyond. Any other index keeps the value. Thread: any.
float limitParameterValue(ParameterIndex index, float value) noexcept;

// What the handlers need of the plug-in object. Called on the setParameter thread; no
// function may block.
class ApplyTarget {
public:
    // Hands the message to the engine with its code (SynthEngine::message).
    virtual void send(const engine::EngineMessage& message, int code) noexcept = 0;
    // Tells the editor of a parameter value; does nothing when there is no editor.
    virtual void notifyEditor(ParameterIndex index, float value) noexcept = 0;
    // The formant filter's band (0..3) as the vowel message just sent loaded it: centre
    // frequency in Hz, gain in dB, resonance. False when that message loaded no vowel (the
    // engine loads one only when the vowel setting changes): the bands then hold what was last
    // set, whether or not the engine has taken it yet.
    virtual bool vowelBand(int band, float& frequency, float& gain, float& resonance) noexcept = 0;

protected:
    ~ApplyTarget() = default;
};

// The side of 0.5 on which each sequencer button was last seen (0 below, 1 above): buttons
// 358, 359 and 368..378 in this order. All 0 at the instance's run-time initialisation.
using SequencerButtonMemory = std::array<std::int32_t, 13>;

struct ApplyContext {
    // The message to fill: handlers write only the words of their codes, every other word
    // keeps what it held (a few words are left so on purpose: an oscillator without keyboard
    // follow keeps word 22; free-running delay, LFOs and sequencer keep their tempo steps).
    engine::EngineMessage& message;
    ApplyTarget& target;
    SequencerButtonMemory& buttons;
    // The host's tempo in beats per minute (120 until the host reports one); copied into the
    // messages of tempo-synced modules.
    double hostTempo = 120.0;
    // The engine's sample rate in Hz; the trigger delay's times are sent in blocks at this
    // rate.
    double sampleRate = 44100.0;
    // True while a whole program is re-applied (setProgram after a chunk, a patch file or a
    // preset load); false for a single change. The formant vowel reads the engine's band
    // settings back into the record only for a single change.
    bool reapplying = false;
};

// Applies the module setting index from record: fills ctx.message, sends the module's codes
// in their order, makes the record rewrites of the module (auxiliary envelope slope fields,
// sequencer buttons, formant vowel read-back) and sends the editor notices of the read-back.
// An index whose kind is not Module does nothing. Thread: see the file comment.
void applyModuleParameter(ParameterIndex index, ProgramRecord& record, ApplyContext& ctx) noexcept;

// The settings to apply again when the host's tempo changes (stereo delay, LFO 1, LFO 2,
// sequencer clock) and when the sample rate changes (trigger delay).
inline constexpr std::array<ParameterIndex, 4> kTempoParameters = {384, 385, 386, 388};
inline constexpr std::array<ParameterIndex, 1> kSampleRateParameters = {707};

} // namespace tw::plugin
