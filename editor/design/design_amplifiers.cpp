// The right-hand column: the output amplifiers "VCA 1" and "VCA 2" (VCA 2's controls about 60
// pixels right of VCA 1's), each with its envelope, level, pan and soft clip, audio and
// modulation inputs, envelope output and envelope trigger input; and LFO 2 to their left with
// its rate, tempo sync, delay, width and fade-in, two modulation inputs, five outputs (cords of
// colour kind 3) and its cycle lamp.
#include "editor/design/tarn_design_panel.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/jacks.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "gui/controls/switch.h"

namespace {

constexpr std::array<const char*, 2> kVcaModules{"VCA 1", "VCA 2"};
constexpr const char* kLfoModule = "LFO 2";

// A knob of VCA 1 and of VCA 2: style, parameters and positions.
struct AmpKnob {
    std::int32_t style;
    std::array<std::int32_t, 2> id;
    std::array<CPoint, 2> at;
};

// Attack, decay, sustain, release.
constexpr std::array<AmpKnob, 4> kEnvelope{{
    {6022, {0, 8}, {CPoint(871, 294), CPoint(932, 294)}},
    {6022, {2, 10}, {CPoint(871, 337), CPoint(932, 337)}},
    {6023, {5, 13}, {CPoint(874, 425), CPoint(935, 425)}},
    {6022, {3, 11}, {CPoint(872, 380), CPoint(933, 380)}},
}};

// Slope time, slope level, pan, level.
constexpr std::array<AmpKnob, 4> kShape{{
    {6024, {1, 9}, {CPoint(873, 468), CPoint(933, 468)}},
    {6024, {4, 12}, {CPoint(899, 468), CPoint(959, 468)}},
    {6024, {161, 162}, {CPoint(899, 524), CPoint(959, 524)}},
    {6022, {6, 14}, {CPoint(874, 569), CPoint(934, 569)}},
}};

constexpr std::array<std::int32_t, 2> kSoftClip{354, 355};
constexpr std::array<CPoint, 2> kSoftClipAt{CPoint(878, 527), CPoint(939, 527)};
constexpr std::int32_t kSoftClipStyle = 2; // shared 4014

// LFO 2's outputs, left to right.
struct LfoOutput {
    std::int32_t port;
    const char* name;
    std::int32_t x;
};
constexpr std::array<LfoOutput, 5> kLfoOutputs{
    {{99, "SIN", 754}, {102, "TRI", 776}, {100, "SAW", 798}, {101, "SQR", 820}, {103, "S&H", 842}}};

std::int32_t ix(const CPoint& p) {
    return static_cast<std::int32_t>(p.x);
}
std::int32_t iy(const CPoint& p) {
    return static_cast<std::int32_t>(p.y);
}

} // namespace

void TarnDesignPanel::buildAmplifierKnobs() {
    std::array<std::array<std::unique_ptr<AKnob>, 2>*, 4> envelope{&attackKnobs_, &decayKnobs_,
                                                                   &sustainKnobs_, &releaseKnobs_};
    for (std::size_t vca = 0; vca < 2; ++vca) {
        for (std::size_t s = 0; s < kEnvelope.size(); ++s) {
            const AmpKnob& row = kEnvelope[s];
            auto& knob = (*envelope[s])[vca];
            knob = std::make_unique<AKnob>(knobStyle(row.style), facade_, row.id[vca]);
            place(knob.get(), ix(row.at[vca]), iy(row.at[vca]));
        }
    }
    std::size_t i = 0;
    for (std::size_t vca = 0; vca < 2; ++vca) {
        for (const AmpKnob& row : kShape) {
            auto& knob = shapeKnobs_[i++];
            knob = std::make_unique<AKnob>(knobStyle(row.style), facade_, row.id[vca]);
            place(knob.get(), ix(row.at[vca]), iy(row.at[vca]));
        }
    }
}

void TarnDesignPanel::buildLfo2RateKnob() {
    lfo2RateKnob_ = std::make_unique<AKnob>(knobStyle(6003), facade_, 230);
    place(lfo2RateKnob_.get(), 814, 311);
}

void TarnDesignPanel::buildLfo2Controls() {
    lfoSyncStyle_ =
        std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(4004), 44, 26, 3, true);
    lfo2SyncSwitch_ = std::make_unique<ASwitch>(lfoSyncStyle_.get(), facade_, 386);
    place(lfo2SyncSwitch_.get(), 760, 325);
    // Delay, width, fade in.
    constexpr std::array<std::int32_t, 3> kIds{232, 231, 233};
    constexpr std::array<CPoint, 3> kAt{CPoint(818, 372), CPoint(771, 429), CPoint(818, 429)};
    for (std::size_t k = 0; k < lfo2Knobs_.size(); ++k) {
        lfo2Knobs_[k] = std::make_unique<AKnob>(knobStyle(6001), facade_, kIds[k]);
        place(lfo2Knobs_[k].get(), ix(kAt[k]), iy(kAt[k]));
    }
}

void TarnDesignPanel::buildAmplifierAndLfo2Jacks() {
    for (std::size_t k = 0; k < kLfoOutputs.size(); ++k) {
        const LfoOutput& o = kLfoOutputs[k];
        lfo2Outputs_[k] =
            std::make_unique<ACableOutput>(jackStyle(9000), facade_, o.port, o.name, 1);
        place(lfo2Outputs_[k].get(), o.x, 486);
    }
    // Audio inputs INPUT_VCA1/2, then modulation inputs INPUT_AM_VCA1/2 with AMOUNT_AM_VCA1/2.
    constexpr std::array<CPoint, 2> kInputAt{CPoint(901, 552), CPoint(962, 552)};
    constexpr std::array<CPoint, 2> kModAt{CPoint(875, 552), CPoint(935, 552)};
    constexpr std::array<std::int32_t, 2> kAmounts{7, 15};
    for (std::size_t vca = 0; vca < 2; ++vca) {
        amplifierInputs_[vca] = std::make_unique<ACableInput>(
            jackStyle(9000), facade_, 660 + static_cast<std::int32_t>(vca), "Input", 1);
        place(amplifierInputs_[vca].get(), ix(kInputAt[vca]), iy(kInputAt[vca]));
    }
    for (std::size_t vca = 0; vca < 2; ++vca) {
        amplifierInputs_[2 + vca] = std::make_unique<AModulationInput>(
            jackStyle(9002), facade_, 662 + static_cast<std::int32_t>(vca), kAmounts[vca], "Mod",
            1);
        place(amplifierInputs_[2 + vca].get(), ix(kModAt[vca]), iy(kModAt[vca]));
    }
    // Envelope outputs OUT_ADSR_VCA1/2_OUTPUT.
    constexpr std::array<CPoint, 2> kOutAt{CPoint(902, 498), CPoint(962, 498)};
    for (std::size_t vca = 0; vca < 2; ++vca) {
        amplifierOutputs_[vca] = std::make_unique<ACableOutput>(
            jackStyle(9000), facade_, 49 + static_cast<std::int32_t>(vca), "Out", 1);
        place(amplifierOutputs_[vca].get(), ix(kOutAt[vca]), iy(kOutAt[vca]));
    }
    // LFO 2 FM (INPUT_FM_LFO2, AMOUNT_FM_LFO2) and PWM (INPUT_PWM_LFO2, AMOUNT_PWM_LFO2).
    lfo2ModInputs_[0] =
        std::make_unique<AModulationInput>(jackStyle(9002), facade_, 716, 234, "FM", 1);
    place(lfo2ModInputs_[0].get(), 772, 383);
    lfo2ModInputs_[1] =
        std::make_unique<AModulationInput>(jackStyle(9002), facade_, 717, 235, "PWM", 1);
    place(lfo2ModInputs_[1].get(), 751, 442);
    // Envelope trigger inputs IN_TRIGG_ADSR_VCA1/2: patched through their menus only.
    constexpr std::array<const char*, 2> kTriggerNames{"Envelope VCA 1", "Envelope VCA 2"};
    constexpr std::array<CPoint, 2> kTriggerAt{CPoint(875, 498), CPoint(935, 498)};
    for (std::size_t vca = 0; vca < 2; ++vca) {
        triggerInputs_[vca] = std::make_unique<ACableInput>(
            jackStyle(9001), facade_, 699 + static_cast<std::int32_t>(vca), kTriggerNames[vca], 2);
        place(triggerInputs_[vca].get(), ix(kTriggerAt[vca]), iy(kTriggerAt[vca]));
    }

    for (auto& out : lfo2Outputs_)
        registerOutput(out.get(), kLfoModule, 3);
    for (std::size_t vca = 0; vca < 2; ++vca)
        registerInput(amplifierInputs_[vca].get(), kVcaModules[vca]);
    for (std::size_t vca = 0; vca < 2; ++vca)
        registerInput(amplifierInputs_[2 + vca].get(), kVcaModules[vca]);
    for (std::size_t vca = 0; vca < 2; ++vca)
        registerOutput(amplifierOutputs_[vca].get(), kVcaModules[vca]);
    for (auto& in : lfo2ModInputs_)
        registerInput(in.get(), kLfoModule);
    for (auto& in : triggerInputs_)
        registerInput(in.get(), "Trigg");
}

void TarnDesignPanel::buildSoftClipSwitches() {
    for (std::size_t vca = 0; vca < 2; ++vca) {
        softClipSwitches_[vca] = std::make_unique<ASwitch>(
            TarnGuiInterface::getSwitchStyle(kSoftClipStyle), facade_, kSoftClip[vca]);
        place(softClipSwitches_[vca].get(), ix(kSoftClipAt[vca]), iy(kSoftClipAt[vca]));
    }
}

void TarnDesignPanel::buildLfo2Lamp() {
    lampStyle_ = std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(5001), 17, 15, 2, true);
    lfo2Lamp_ = std::make_unique<ALamp>(lampStyle_.get());
    place(lfo2Lamp_.get(), 773, 307);
}
