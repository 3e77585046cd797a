// The parameter table and the dispatcher of the module handlers.
#include "plugin/apply/parameter_application.h"

#include "plugin/apply/parameter_application_internal.h"
#include "plugin/apply/parameter_application_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace tw::plugin {
namespace apply {
namespace {

// count groups of span consecutive indexes, the first starting at base and each next one
// stride further; group j belongs to instance firstInstance + j.
struct Row {
    ParameterIndex base;
    int span;
    int stride;
    int count;
    Handler handler;
    // Non-zero where a run starts at a later instance: each(526, 15, H::MixerChannel, 1) gives
    // index 526 to instance 1 and index 540 to instance 15.
    int firstInstance = 0;
};

// last is included, so range(163, 188, ...) has a span of 26; the whole run belongs to instance 0.
constexpr Row range(ParameterIndex first, ParameterIndex last, Handler h) {
    return Row{first, last - first + 1, 0, 1, h, 0};
}
// One index per instance: each(354, 2, ...) gives 354 to instance 0 and 355 to instance 1.
constexpr Row each(ParameterIndex base, int count, Handler h, int firstInstance = 0) {
    return Row{base, 1, 1, count, h, firstInstance};
}
// A stride larger than span leaves gaps that other rows must fill.
constexpr Row groups(ParameterIndex base, int span, int stride, int count, Handler h) {
    return Row{base, span, stride, count, h, 0};
}

using H = Handler;

// A handler may have several rows, and their instance numbers must agree: EnvelopeVca instance 1
// owns 8 to 13 and also 406 to 407. Rows may interleave, as SequencerStep takes 722 to 724 and
// Cable takes 725, then 726 to 728 and 729. Row order does not matter while no index is claimed
// twice. An index that needs no work still needs a None row.
constexpr Row kRows[] = {
    // Envelopes, output amplifiers, fixed filter bank, mixer, followers.
    groups(0, 6, 8, 2, H::EnvelopeVca),
    groups(404, 2, 2, 2, H::EnvelopeVca),
    groups(16, 4, 4, 6, H::EnvelopeAux),
    groups(408, 4, 4, 6, H::EnvelopeAux),
    groups(6, 2, 8, 2, H::AmplifierLevel),
    each(354, 2, H::AmplifierLevel),
    range(161, 162, H::AmplifierPan),
    range(163, 188, H::BankBands),
    range(524, 525, H::BankBands),
    range(352, 353, H::BankBands),
    range(189, 189, H::BankVolume),
    each(190, 16, H::MixerChannel),
    each(206, 16, H::MixerChannel),
    each(526, 15, H::MixerChannel, 1),
    each(541, 16, H::MixerChannel),
    each(557, 16, H::MixerChannel),
    groups(294, 2, 2, 4, H::Follower),
    each(758, 4, H::Follower),
    // Filters, oscillators, keyboard-follow sources.
    groups(40, 3, 7, 3, H::FilterMain),
    groups(432, 3, 5, 3, H::FilterMain),
    groups(435, 1, 5, 3, H::FilterRow),
    groups(43, 4, 7, 3, H::FilterModulation),
    groups(436, 1, 5, 3, H::FilterModulation),
    groups(61, 4, 11, 9, H::OscillatorMain),
    groups(478, 1, 5, 9, H::OscillatorMain),
    groups(480, 3, 5, 9, H::OscillatorMain),
    groups(479, 1, 5, 9, H::OscillatorRow),
    groups(65, 5, 11, 9, H::OscillatorFm),
    groups(70, 2, 11, 9, H::OscillatorPwm),
    groups(450, 7, 7, 4, H::KeyboardFollow),
    // Modulators and sequencer.
    groups(224, 6, 6, 2, H::Lfo),
    each(385, 2, H::Lfo),
    range(222, 223, H::NoiseFilters),
    groups(302, 2, 2, 2, H::SampleHold),
    each(379, 2, H::SampleHold),
    range(707, 709, H::TriggerDelay),
    range(236, 242, H::SequencerClock),
    range(387, 388, H::SequencerClock),
    range(718, 718, H::SequencerClock),
    groups(249, 3, 3, 8, H::SequencerStep),
    each(360, 8, H::SequencerStep),
    groups(722, 3, 4, 8, H::SequencerStep),
    each(358, 2, H::SequencerButton),
    each(368, 11, H::SequencerButton, 2),
    // Effects.
    range(306, 309, H::RingModulator),
    range(390, 390, H::RingModulator),
    range(310, 314, H::FrequencyShifter),
    range(389, 389, H::FrequencyShifter),
    range(316, 317, H::FormantVowel),
    groups(318, 3, 3, 4, H::FormantBand),
    groups(330, 3, 3, 4, H::FormantBand),
    range(273, 280, H::StereoDelay),
    range(350, 351, H::StereoDelay),
    range(384, 384, H::StereoDelay),
    range(281, 285, H::Chorus),
    range(287, 287, H::Chorus),
    range(348, 348, H::Chorus),
    range(286, 286, H::ChorusDry),
    range(346, 347, H::ChorusDry),
    range(288, 293, H::Phaser),
    range(349, 349, H::Phaser),
    range(403, 403, H::ChorusOrPhaser),
    // Cable inputs.
    range(573, 695, H::Cable),
    range(699, 706, H::Cable),
    range(710, 717, H::Cable),
    range(719, 721, H::Cable),
    groups(725, 1, 4, 8, H::Cable),
    range(754, 757, H::Cable),
    range(762, 797, H::Cable),
    // Preset selectors.
    range(696, 698, H::Selector),
    // Voice and global settings.
    range(160, 160, H::Global),
    range(243, 248, H::Global),
    range(315, 315, H::Global),
    range(342, 345, H::Global),
    range(356, 357, H::Global),
    range(381, 383, H::Global),
    range(798, 798, H::Global),
    // Stored and shown only.
    range(391, 402, H::None),
    range(447, 449, H::None),
    range(523, 523, H::None),
};

// slots serves the lookups; claims counts the rows covering each index and is there for the
// compile-time check below.
struct Table {
    std::array<Slot, kParameterCount> slots{};
    std::array<std::uint8_t, kParameterCount> claims{};
};

constexpr Table buildTable() {
    Table t{};
    for (const Row& r : kRows)
        for (int j = 0; j < r.count; ++j)
            for (int o = 0; o < r.span; ++o) {
                // For groups(61, 4, 11, 9, ...), group 2 and offset 3 give 61 + 2 * 11 + 3 = 86,
                // which goes to instance 2. A row reaching past the table stops compilation, as an
                // out-of-bounds access is not a constant expression.
                const auto i = static_cast<std::size_t>(r.base + j * r.stride + o);
                t.slots[i] = Slot{r.handler, static_cast<std::uint8_t>(r.firstInstance + j)};
                // A second claim overwrites the slot of the first, so only this count reveals the
                // overlap.
                ++t.claims[i];
            }
    return t;
}

// Built by the compiler and constant afterwards, so lookups need neither start-up work nor a lock.
constexpr Table kTable = buildTable();

// Catches both table mistakes: a count of 0 is an index no row covers, 2 or more is an overlap.
constexpr bool everyIndexClaimedOnce() {
    for (std::uint8_t c : kTable.claims)
        if (c != 1) return false;
    return true;
}
static_assert(everyIndexClaimedOnce(), "each parameter belongs to exactly one row");

// Indexed by the numeric value of Handler, so entries must stay in the order of its enumerators. A
// null entry makes applyModuleParameter return without doing anything.
constexpr HandlerFunction kFunctions[kHandlerCount] = {
    nullptr, // None
    nullptr, // Cable
    nullptr, // Selector
    nullptr, // Global
    &applyOscillatorMain,
    &applyOscillatorRow,
    &applyOscillatorFm,
    &applyOscillatorPwm,
    &applyFilterMain,
    &applyFilterRow,
    &applyFilterModulation,
    &applyKeyboardFollow,
    &applyEnvelopeVca,
    &applyEnvelopeAux,
    &applyAmplifierLevel,
    &applyAmplifierPan,
    &applyMixerChannel,
    &applyFollower,
    &applyBankBands,
    &applyBankVolume,
    &applyLfo,
    &applyNoiseFilters,
    &applySampleHold,
    &applyTriggerDelay,
    &applySequencerClock,
    &applySequencerStep,
    &applySequencerButton,
    &applyRingModulator,
    &applyFrequencyShifter,
    &applyFormantBand,
    &applyFormantVowel,
    &applyStereoDelay,
    &applyChorus,
    &applyChorusDry,
    &applyPhaser,
    &applyChorusOrPhaser,
};

static_assert(std::size(kFunctions) == kHandlerCount, "one entry per handler, in order");

} // namespace

// An index outside the table gets a default Slot instead of reading past the array.
Slot slotOf(ParameterIndex index) noexcept {
    if (!isParameterIndex(index)) return Slot{};
    return kTable.slots[static_cast<std::size_t>(index)];
}

} // namespace apply

// The kind follows from the handler in kRows, so moving an index to or from a Cable row also
// changes how limitParameterValue treats it.
ParameterKind parameterKind(ParameterIndex index) noexcept {
    return apply::kindOf(apply::slotOf(index).handler);
}

float limitParameterValue(ParameterIndex index, float value) noexcept {
    // One past the 1U rack's "Empty" entry (15 modules), the larger of the two racks.
    constexpr float kRackSlotEnd = 16.0f;
    if (!isParameterIndex(index)) return value;
    // Cable and rack values are selections, so they must be handled before the final clamp, which
    // would turn 7 into 1. An out-of-range cable value, or NaN, which fails both comparisons,
    // becomes kNoOutput rather than the nearest port.
    if (parameterKind(index) == ParameterKind::Cable)
        return value >= -2.0f && value < static_cast<float>(kOutputPortCount)
                   ? value
                   : static_cast<float>(kNoOutput);
    // 15 is kept, while 16, -2 and NaN all become -1.
    if (index >= kFirstRackSlot && index <= kLastRackSlot)
        return value >= -1.0f && value < kRackSlotEnd ? value : -1.0f;
    // The remaining parameters are normalized: 1.3 becomes 1 and -0.2 becomes 0.
    return std::clamp(value, 0.0f, 1.0f);
}

// Index 12 finds EnvelopeVca instance 1 and calls applyEnvelopeVca with 1. The handler is not told
// which index changed, so it has to work from the values in the record, which must already hold
// the new one.
void applyModuleParameter(ParameterIndex index, ProgramRecord& record, ApplyContext& ctx) noexcept {
    const apply::Slot slot = apply::slotOf(index);
    const apply::HandlerFunction f = apply::kFunctions[static_cast<int>(slot.handler)];
    if (f == nullptr) return;
    apply::Stored stored(record);
    f(slot.instance, stored, ctx);
}

} // namespace tw::plugin
