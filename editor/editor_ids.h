// The editor's own ids beside the plug-in's parameters 0..798: the linked groups that set one
// setting of three oscillators at once, the effect pair switches and the cord tension. Only the
// facade and the router translate between these ids and parameters.
#pragma once

#include <array>
#include <cstdint>

namespace tw::editor {

// Linked group id = 930 + 42 * driver + setting (driver 0..2, setting 0..14).
inline constexpr std::int32_t kGroupBase = 930;
inline constexpr std::int32_t kGroupDriverStride = 42;
inline constexpr std::int32_t kGroupSettings = 15;
// Settings whose members are cable parameters (an input's source).
inline constexpr std::int32_t kFirstCableSetting = 5;
inline constexpr std::int32_t kLastCableSetting = 9;

// Effect pair switches: 990 filter bank, 991 delay, 992 chorus.
inline constexpr std::int32_t kPairFilterBank = 990;
inline constexpr std::int32_t kPairDelay = 991;
inline constexpr std::int32_t kPairChorus = 992;

inline constexpr std::int32_t kCordTension = 2000;

// Voice limit and release voices, the sequencer's next-step settings, the preset's sequencer
// off switch.
inline constexpr std::int32_t kVoiceCount = 798;
inline constexpr std::int32_t kReleaseNotes = 523;
inline constexpr std::int32_t kFirstNextStep = 360;
inline constexpr std::int32_t kLastNextStep = 367;
inline constexpr std::int32_t kSequencerOff = 359;
inline constexpr std::int32_t kLastLearnable = 390;
inline constexpr std::int32_t kLastHostParameter = 343;

struct GroupSetting {
    std::int32_t firstMember; // for driver 0
    std::int32_t driverStep;  // first member moves by this per driver
    std::int32_t stride;      // between the three members
};

inline constexpr std::array<GroupSetting, kGroupSettings> kGroupSettingsTable{{
    {478, 15, 5}, // 0 keyboard choice
    {479, 15, 5}, // 1 sequencer choice
    {63, 33, 11}, // 2 range
    {481, 15, 5}, // 3 range chord
    {61, 33, 11}, // 4 width
    {593, 24, 8}, // 5 PWM 1 input
    {594, 24, 8}, // 6 PWM 2 input
    {588, 24, 8}, // 7 FM 1 input
    {589, 24, 8}, // 8 FM 2 input
    {590, 24, 8}, // 9 FM 3 input
    {65, 33, 11}, // 10 FM 1 amount
    {66, 33, 11}, // 11 FM 2 amount
    {67, 33, 11}, // 12 FM 3 amount
    {70, 33, 11}, // 13 PWM 1 amount
    {71, 33, 11}, // 14 PWM 2 amount
}};

// The setting (0..14) of a linked group id, or -1 for any other id.
constexpr std::int32_t groupSetting(std::int32_t id) noexcept {
    for (std::int32_t driver = 0; driver < 3; ++driver) {
        const std::int32_t k = id - kGroupBase - kGroupDriverStride * driver;
        if (k >= 0 && k < kGroupSettings) return k;
    }
    return -1;
}

constexpr bool isGroup(std::int32_t id) noexcept {
    return groupSetting(id) >= 0;
}

// The members of a linked group id, in order; only for isGroup(id).
constexpr std::array<std::int32_t, 3> groupMembers(std::int32_t id) noexcept {
    const std::int32_t k = groupSetting(id);
    const std::int32_t driver = (id - kGroupBase - k) / kGroupDriverStride;
    const GroupSetting& s = kGroupSettingsTable[static_cast<std::size_t>(k)];
    const std::int32_t first = s.firstMember + s.driverStep * driver;
    return {first, first + s.stride, first + 2 * s.stride};
}

// Groups whose members can be bound to MIDI controllers: range, width and the amounts.
constexpr bool isMidiGroup(std::int32_t id) noexcept {
    const std::int32_t k = groupSetting(id);
    return k == 2 || k == 4 || k >= 10;
}

// The group id announced in place of a parameter (first members of settings 0..9), or -1.
constexpr std::int32_t groupOfFirstMember(std::int32_t index) noexcept {
    for (std::int32_t driver = 0; driver < 3; ++driver) {
        for (std::int32_t k = 0; k <= kLastCableSetting; ++k) {
            const GroupSetting& s = kGroupSettingsTable[static_cast<std::size_t>(k)];
            if (s.firstMember + s.driverStep * driver == index)
                return kGroupBase + kGroupDriverStride * driver + k;
        }
    }
    return -1;
}

constexpr bool isEffectPair(std::int32_t id) noexcept {
    return id >= kPairFilterBank && id <= kPairChorus;
}

// The two members of an effect pair switch; only for isEffectPair(id).
constexpr std::array<std::int32_t, 2> pairMembers(std::int32_t id) noexcept {
    switch (id) {
    case kPairFilterBank:
        return {352, 353};
    case kPairDelay:
        return {350, 351};
    default:
        return {346, 347};
    }
}

// The effect pair switch a parameter belongs to, or -1.
constexpr std::int32_t pairOfMember(std::int32_t index) noexcept {
    for (std::int32_t id = kPairFilterBank; id <= kPairChorus; ++id) {
        const auto m = pairMembers(id);
        if (m[0] == index || m[1] == index) return id;
    }
    return -1;
}

// The plug-in's voice limit for a value of the voice-count parameter: 1 to 12, 16 or 32.
std::int32_t voiceLimit(float voiceCountValue) noexcept;

} // namespace tw::editor
