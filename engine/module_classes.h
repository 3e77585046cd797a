// The module classes of the engine in member order, with their counts, init codes, shared
// tables, and the voice-count and voice-state codes and the record words those codes use.
// The engine builds every voice-count and voice-state message from this table. Thread: any.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

enum class ModuleClass : std::uint8_t {
    Oscillator,
    MultimodeFilter,
    EnvelopeGenerator,
    OutputAmplifier,
    VcaBank,
    TriggerDelay,
    NoiseGenerator,
    Lfo,
    EnvelopeFollower,
    FormantFilter,
    RingModulator,
    FrequencyShifter,
    SampleAndHold,
    FixedFilterBank,
    StereoDelay,
    StereoChorus,
    Phaser,
    StepSequencer,
};
constexpr int kModuleClassCount = 18;

// Shared tables a class is given in its configuration.
enum TableMask : std::uint32_t {
    kTableNone = 0,
    kTableSine = 1u << 0,
    kTableExp512 = 1u << 1,
    kTableExp8 = 1u << 2,
    kTableExp64 = 1u << 3,
    kTableExp10 = 1u << 4,
    kTableExp16 = 1u << 5,
    kTableTan = 1u << 6,
};

struct ModuleClassInfo {
    ModuleClass cls;
    const char* name;
    int count;    // members of this class
    int initCode; // -1: initialised with the sample rate (or rate and block) only
    std::uint32_t tables;
    int voiceCountCode; // -1: none
    int voiceCountWord; // record word carrying the voice count
    int voiceStateCode; // -1: none
    int voiceWord;      // record word carrying the voice index
    int stateWord;      // record word carrying the VoiceState; -1: none (the code resets)
};

inline constexpr std::array<ModuleClassInfo, kModuleClassCount> kModuleClasses{{
    {ModuleClass::Oscillator, "Oscillator", 9, 2, kTableSine | kTableExp10 | kTableExp16, 11, 0, 3,
     1, 4},
    {ModuleClass::MultimodeFilter, "MultimodeFilter", 4, 2,
     kTableExp512 | kTableExp8 | kTableExp10 | kTableTan | kTableSine, 6, 0, 4, 3, 4},
    {ModuleClass::EnvelopeGenerator, "EnvelopeGenerator", 8, 52, kTableNone, 52, 0, 53, 16, -1},
    {ModuleClass::OutputAmplifier, "OutputAmplifier", 2, 100, kTableNone, 100, 0, 101, 3, 4},
    {ModuleClass::VcaBank, "VcaBank", 1, 116, kTableNone, 116, 0, 118, 3, 5},
    {ModuleClass::TriggerDelay, "TriggerDelay", 1, 128, kTableNone, 128, 0, -1, -1, -1},
    {ModuleClass::NoiseGenerator, "NoiseGenerator", 1, 36, kTableNone, 36, 0, 38, 3, 4},
    {ModuleClass::Lfo, "Lfo", 2, 5, kTableSine, 5, 11, 3, 12, 10},
    {ModuleClass::EnvelopeFollower, "EnvelopeFollower", 4, 36, kTableNone, 36, 0, 38, 3, 4},
    {ModuleClass::FormantFilter, "FormantFilter", 1, 132, kTableExp512 | kTableExp10 | kTableTan,
     132, 0, 134, 3, 4},
    {ModuleClass::RingModulator, "RingModulator", 1, 35, kTableSine, 35, 3, 36, 11, 12},
    {ModuleClass::FrequencyShifter, "FrequencyShifter", 1, 35, kTableSine, 35, 3, 36, 12, 13},
    {ModuleClass::SampleAndHold, "SampleAndHold", 2, 52, kTableExp64, 52, 0, 54, 3, 4},
    {ModuleClass::FixedFilterBank, "FixedFilterBank", 2, -1, kTableNone, -1, -1, -1, -1, -1},
    {ModuleClass::StereoDelay, "StereoDelay", 2, -1, kTableNone, -1, -1, -1, -1, -1},
    {ModuleClass::StereoChorus, "StereoChorus", 2, -1, kTableNone, -1, -1, -1, -1, -1},
    {ModuleClass::Phaser, "Phaser", 2, -1, kTableNone, -1, -1, -1, -1, -1},
    {ModuleClass::StepSequencer, "StepSequencer", 1, 18, kTableNone, 18, 0, -1, -1, -1},
}};

constexpr const ModuleClassInfo& moduleClassInfo(ModuleClass cls) noexcept {
    return kModuleClasses[static_cast<std::size_t>(cls)];
}

static_assert([] {
    for (std::size_t k = 0; k < kModuleClasses.size(); ++k)
        if (static_cast<std::size_t>(kModuleClasses[k].cls) != k) return false;
    return true;
}());

} // namespace engine
