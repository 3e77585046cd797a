// The patch's port numbering: which module output (or system source) each OutputPortId names,
// and which module input each InputPortId reaches. Both maps are generated from the numbering
// rules below at compile time. Thread: any (constant data).
#pragma once

#include "engine/module_classes.h"

#include <array>
#include <cstdint>

namespace engine {

constexpr int kOutputPortCount = 159; // OutputPortId 0..158
constexpr int kInputPortCount = 205;  // InputPortId 0..204
constexpr int kNoSource = -1;

// Sources of the patch that no module owns. The values are the switchboard's own type keys.
enum class SystemSourceType : std::int8_t {
    KeyGate = 0,
    KeyOffTrigger = 1,
    ZoneGate1 = 2,
    ZoneGate2 = 3,
    ZoneGate3 = 4,
    ZoneGate4 = 5,
    KeyFollow1 = 6,
    KeyFollow2 = 7,
    KeyFollow3 = 8,
    KeyFollow4 = 9,
    Wheel = 16,
    Velocity = 17,
    Aftertouch = 18,
    Pad1X = 19,
    Pad1Y = 20,
    Pad2X = 21,
    Pad2Y = 22,
    TransportGate1 = 23,
    TransportGate2 = 24,
    EndOfSound1 = 25,
    EndOfSound2 = 32,
    InputLeft = 33,
    InputRight = 34,
    OwnOutputLeft = 35,
    OwnOutputRight = 36,
};

struct SystemSourceInfo {
    SystemSourceType type;
    std::int16_t outputPort;
    bool shared; // one port and one buffer serve every voice
    bool gate;   // port kind gate, with a GateState per voice
    std::int8_t controlRate;
    std::int8_t mono;
};

constexpr int kSystemSourceCount = 25;

// In the order of the engine's storage (index = the source's slot).
inline constexpr std::array<SystemSourceInfo, kSystemSourceCount> kSystemSources{{
    {SystemSourceType::KeyGate, 77, false, true, 1, 0},
    {SystemSourceType::KeyOffTrigger, 78, false, true, 1, 0},
    {SystemSourceType::ZoneGate1, 79, false, true, 1, 0},
    {SystemSourceType::ZoneGate2, 80, false, true, 1, 0},
    {SystemSourceType::ZoneGate3, 81, false, true, 1, 0},
    {SystemSourceType::ZoneGate4, 82, false, true, 1, 0},
    {SystemSourceType::KeyFollow1, 73, false, false, 1, 0},
    {SystemSourceType::KeyFollow2, 74, false, false, 1, 0},
    {SystemSourceType::KeyFollow3, 75, false, false, 1, 0},
    {SystemSourceType::KeyFollow4, 76, false, false, 1, 0},
    {SystemSourceType::Wheel, 83, true, false, 1, 1},
    {SystemSourceType::Velocity, 84, false, false, 1, 0},
    {SystemSourceType::Aftertouch, 85, false, false, 1, 0},
    {SystemSourceType::Pad1X, 117, true, false, 1, 1},
    {SystemSourceType::Pad1Y, 118, true, false, 1, 1},
    {SystemSourceType::Pad2X, 119, true, false, 1, 1},
    {SystemSourceType::Pad2Y, 120, true, false, 1, 1},
    {SystemSourceType::TransportGate1, 121, false, true, 1, 1},
    {SystemSourceType::TransportGate2, 122, false, true, 1, 1},
    {SystemSourceType::EndOfSound1, 134, false, true, 1, 1},
    {SystemSourceType::EndOfSound2, 135, false, true, 1, 1},
    {SystemSourceType::InputLeft, 136, true, false, 0, 1},
    {SystemSourceType::InputRight, 137, true, false, 0, 1},
    {SystemSourceType::OwnOutputLeft, 157, true, false, 0, 1},
    {SystemSourceType::OwnOutputRight, 158, true, false, 0, 1},
}};

// Storage slot of a system source type, or -1 for a number that names none.
namespace detail {
// Types run 0..36; the table is read on every block, so it is built once, not searched.
constexpr int kSystemSourceTypeEnd = 37;
constexpr std::array<std::int8_t, kSystemSourceTypeEnd> buildSystemSourceSlots() {
    std::array<std::int8_t, kSystemSourceTypeEnd> slots{};
    slots.fill(-1);
    for (int k = 0; k < kSystemSourceCount; ++k)
        slots[static_cast<std::size_t>(kSystemSources[static_cast<std::size_t>(k)].type)] =
            static_cast<std::int8_t>(k);
    return slots;
}
inline constexpr std::array<std::int8_t, kSystemSourceTypeEnd> kSystemSourceSlots =
    buildSystemSourceSlots();
} // namespace detail

constexpr int systemSourceSlot(int type) noexcept {
    return type >= 0 && type < detail::kSystemSourceTypeEnd
               ? detail::kSystemSourceSlots[static_cast<std::size_t>(type)]
               : -1;
}
constexpr int systemSourceSlot(SystemSourceType type) noexcept {
    return systemSourceSlot(static_cast<int>(type));
}

// What an OutputPortId names.
struct OutputRoute {
    bool system = false;
    ModuleClass cls = ModuleClass::Oscillator; // module outputs
    std::int8_t member = 0;                    // 0-based member of its class
    std::int16_t kind = 0;                     // the module's output kind
    std::int8_t systemSlot = -1;               // system sources: the storage slot
};

// How a module input is reached.
enum class InputMethod : std::uint8_t {
    None,          // a number that leads to no module input
    Kind,          // connectInput(kind, port, voice) / disconnectInput(kind, voice)
    FilterAudio,   // MultimodeFilter::setAudioInput / disconnectInput(17, voice)
    VcaCv,         // VcaBank::connectCvInput / disconnectCvInput (kind = channel)
    SequencerRate, // StepSequencer::setRateInput / clearRateInput
};

struct InputRoute {
    InputMethod method = InputMethod::None;
    ModuleClass cls = ModuleClass::Oscillator;
    std::int8_t member = 0;
    std::int16_t kind = 0;
};

namespace detail {

constexpr OutputRoute moduleOut(ModuleClass cls, int member, int kind) {
    return OutputRoute{false, cls, static_cast<std::int8_t>(member),
                       static_cast<std::int16_t>(kind), -1};
}
constexpr OutputRoute systemOut(SystemSourceType type) {
    return OutputRoute{true, ModuleClass::Oscillator, 0, 0,
                       static_cast<std::int8_t>(systemSourceSlot(type))};
}

constexpr std::array<OutputRoute, kOutputPortCount> buildOutputRoutes() {
    using MC = ModuleClass;
    std::array<OutputRoute, kOutputPortCount> r{};
    constexpr int oscKinds[5] = {1, 2, 4, 3, 16};
    for (int o = 0; o <= 44; ++o)
        r[o] = moduleOut(MC::Oscillator, o / 5, oscKinds[o % 5]);
    for (int o = 45; o <= 48; ++o)
        r[o] = moduleOut(MC::MultimodeFilter, o - 45, 0);
    for (int o = 49; o <= 56; ++o)
        r[o] = moduleOut(MC::EnvelopeGenerator, o - 49, 80);
    for (int o = 57; o <= 72; ++o)
        r[o] = moduleOut(MC::VcaBank, 0, o - 57);
    // Every system source names its own port.
    for (const SystemSourceInfo& s : kSystemSources)
        r[s.outputPort] = systemOut(s.type);
    r[86] = moduleOut(MC::TriggerDelay, 0, 1);
    r[87] = moduleOut(MC::TriggerDelay, 0, 2);
    constexpr int noiseKinds[6] = {3, 4, 5, 6, 8, 7};
    for (int o = 88; o <= 93; ++o)
        r[o] = moduleOut(MC::NoiseGenerator, 0, noiseKinds[o - 88]);
    constexpr int lfoKinds[5] = {65, 67, 66, 69, 70};
    for (int o = 94; o <= 103; ++o)
        r[o] = moduleOut(MC::Lfo, (o - 94) / 5, lfoKinds[(o - 94) % 5]);
    for (int o = 104; o <= 107; ++o)
        r[o] = moduleOut(MC::StepSequencer, 0, 53 + (o - 104));
    r[108] = moduleOut(MC::StepSequencer, 0, 57);
    for (int o = 109; o <= 116; ++o)
        r[o] = moduleOut(MC::StepSequencer, 0, 64 + (o - 109));
    r[123] = moduleOut(MC::Lfo, 0, 71);
    r[124] = moduleOut(MC::Lfo, 1, 71);
    for (int o = 125; o <= 133; ++o)
        r[o] = moduleOut(MC::Oscillator, o - 125, 17);
    for (int o = 138; o <= 149; ++o)
        r[o] = moduleOut(MC::EnvelopeFollower, (o - 138) / 3, 3 + (o - 138) % 3);
    r[150] = moduleOut(MC::SampleAndHold, 0, 4);
    r[151] = moduleOut(MC::SampleAndHold, 1, 4);
    r[152] = moduleOut(MC::RingModulator, 0, 4);
    r[153] = moduleOut(MC::FormantFilter, 0, 21);
    for (int o = 154; o <= 156; ++o)
        r[o] = moduleOut(MC::FrequencyShifter, 0, 5 + (o - 154));
    return r;
}

constexpr InputRoute in(ModuleClass cls, int member, int kind,
                        InputMethod method = InputMethod::Kind) {
    return InputRoute{method, cls, static_cast<std::int8_t>(member),
                      static_cast<std::int16_t>(kind)};
}

constexpr std::array<InputRoute, kInputPortCount> buildInputRoutes() {
    using MC = ModuleClass;
    std::array<InputRoute, kInputPortCount> r{}; // 72..79, 146, 147: none
    for (int i = 0; i <= 71; ++i)
        r[i] = in(MC::Oscillator, i / 8, 9 + i % 8);
    for (int i = 80; i <= 99; ++i) {
        const int f = (i - 80) / 5;
        const int j = (i - 80) % 5;
        r[i] = j < 4 ? in(MC::MultimodeFilter, f, 13 + j)
                     : in(MC::MultimodeFilter, f, 17, InputMethod::FilterAudio);
    }
    for (int i = 100; i <= 115; ++i)
        r[i] = in(MC::VcaBank, 0, i - 100);
    for (int i = 116; i <= 131; ++i)
        r[i] = in(MC::VcaBank, 0, i - 116, InputMethod::VcaCv);
    r[132] = in(MC::OutputAmplifier, 0, 1);
    r[133] = in(MC::OutputAmplifier, 1, 1);
    r[134] = in(MC::OutputAmplifier, 0, 6);
    r[135] = in(MC::OutputAmplifier, 1, 6);
    for (int i = 136; i <= 143; ++i)
        r[i] = in(MC::EnvelopeGenerator, i - 136, 0);
    r[144] = in(MC::TriggerDelay, 0, 1);
    r[145] = in(MC::TriggerDelay, 0, 2);
    r[148] = in(MC::NoiseGenerator, 0, 2);
    r[149] = in(MC::NoiseGenerator, 0, 1);
    r[150] = in(MC::Lfo, 0, 71);
    r[151] = in(MC::Lfo, 0, 72);
    r[152] = in(MC::Lfo, 1, 71);
    r[153] = in(MC::Lfo, 1, 72);
    r[154] = in(MC::StepSequencer, 0, 0, InputMethod::SequencerRate);
    constexpr int seqKinds[14] = {32, 33, 34, 49, 50, 51, 35, 36, 37, 38, 39, 40, 41, 48};
    for (int i = 155; i <= 168; ++i)
        r[i] = in(MC::StepSequencer, 0, seqKinds[i - 155]);
    for (int i = 169; i <= 176; ++i)
        r[i] = in(MC::EnvelopeFollower, (i - 169) / 2, 1 + (i - 169) % 2);
    for (int i = 177; i <= 182; ++i)
        r[i] = in(MC::SampleAndHold, (i - 177) / 3, 1 + (i - 177) % 3);
    constexpr int ringKinds[4] = {1, 5, 2, 3};
    for (int i = 183; i <= 186; ++i)
        r[i] = in(MC::RingModulator, 0, ringKinds[i - 183]);
    constexpr int formantKinds[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20};
    for (int i = 187; i <= 200; ++i)
        r[i] = in(MC::FormantFilter, 0, formantKinds[i - 187]);
    for (int i = 201; i <= 204; ++i)
        r[i] = in(MC::FrequencyShifter, 0, 1 + (i - 201));
    return r;
}

} // namespace detail

inline constexpr std::array<OutputRoute, kOutputPortCount> kOutputRoutes =
    detail::buildOutputRoutes();
inline constexpr std::array<InputRoute, kInputPortCount> kInputRoutes = detail::buildInputRoutes();

// Input ports of the output amplifiers' audio inputs (they also bring in the VCA envelopes).
constexpr int kInputAmp1Audio = 132;
constexpr int kInputAmp2Audio = 133;
// Kind of the amplifiers' envelope input and of the envelopes' output.
constexpr int kAmpEnvelopeInputKind = 5;
constexpr int kEnvelopeOutputKind = 80;
// Kind of the amplifiers' voice output that the engine holds for the buses.
constexpr int kAmpVoiceOutputKind = 3;

} // namespace engine
