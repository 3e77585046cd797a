// The sixteen-channel mixer: channel k (1..16) sits 50 pixels right of channel k - 1, with a
// gain knob, an audio input, a modulation input with its amount, an output, clip and invert
// switches, and a link switch towards the next channel (the link parameter of channel k + 1).
// Its jacks are listed under "Mixer"; its cords take colour kind 4.
#include "editor/design/tarn_design_panel.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/jacks.h"
#include "gui/controls/knob.h"
#include "gui/controls/switch.h"

#include <string>

namespace {

constexpr const char* kModule = "Mixer";
constexpr std::int32_t kChannels = 16;
constexpr std::int32_t kJackSize = 19;

// First parameter or port of each setting (channel 1).
constexpr std::int32_t kGain = 190;
constexpr std::int32_t kModAmount = 206;
constexpr std::int32_t kLink2 = 526;
constexpr std::int32_t kClip = 541;
constexpr std::int32_t kInvert = 557;
constexpr std::int32_t kInput = 664;
constexpr std::int32_t kModInput = 680;
constexpr std::int32_t kOutputPort = 57;

// Shared switch styles 4014, 4015, 4016.
constexpr std::int32_t kClipStyle = 2;
constexpr std::int32_t kInvertStyle = 3;
constexpr std::int32_t kLinkStyle = 4;

constexpr std::int32_t x0(std::size_t channel) {
    return 50 * static_cast<std::int32_t>(channel);
}

} // namespace

void TarnDesignPanel::buildMixerJacks() {
    for (std::size_t c = 0; c < kChannels; ++c) {
        const auto k = static_cast<std::int32_t>(c);
        const std::string number = std::to_string(k + 1);
        mixerInputs_[c] =
            std::make_unique<ACableInput>(jackStyle(9000), facade_, kInput + k, "In " + number, 1);
        place(mixerInputs_[c].get(), 66 + x0(c), 528, kJackSize, kJackSize);
        mixerModInputs_[c] = std::make_unique<AModulationInput>(
            jackStyle(9002), facade_, kModInput + k, kModAmount + k, "Mod " + number, 1);
        place(mixerModInputs_[c].get(), 54 + x0(c), 592, kJackSize, kJackSize);
        mixerOutputs_[c] = std::make_unique<ACableOutput>(jackStyle(9000), facade_, kOutputPort + k,
                                                          "Out " + number, 1);
        place(mixerOutputs_[c].get(), 78 + x0(c), 592, kJackSize, kJackSize);
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        registerInput(mixerInputs_[c].get(), kModule);
        registerInput(mixerModInputs_[c].get(), kModule);
        registerOutput(mixerOutputs_[c].get(), kModule, 4);
    }
}

void TarnDesignPanel::buildMixerSwitches() {
    for (std::size_t c = 0; c < linkSwitches_.size(); ++c) {
        linkSwitches_[c] =
            std::make_unique<ASwitch>(TarnGuiInterface::getSwitchStyle(kLinkStyle), facade_,
                                      kLink2 + static_cast<std::int32_t>(c));
        place(linkSwitches_[c].get(), 93 + x0(c), 514);
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        invertSwitches_[c] =
            std::make_unique<ASwitch>(TarnGuiInterface::getSwitchStyle(kInvertStyle), facade_,
                                      kInvert + static_cast<std::int32_t>(c));
        place(invertSwitches_[c].get(), 93 + x0(c), 546);
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        clipSwitches_[c] = std::make_unique<ASwitch>(TarnGuiInterface::getSwitchStyle(kClipStyle),
                                                     facade_, kClip + static_cast<std::int32_t>(c));
        place(clipSwitches_[c].get(), 93 + x0(c), 530);
    }
}

void TarnDesignPanel::buildMixerGainKnobs() {
    // Added after the switches: where a channel's invert switch and gain knob overlap, the knob
    // draws on top and takes the mouse.
    for (std::size_t c = 0; c < kChannels; ++c) {
        mixerGainKnobs_[c] =
            std::make_unique<AKnob>(knobStyle(6001), facade_, kGain + static_cast<std::int32_t>(c));
        place(mixerGainKnobs_[c].get(), 53 + x0(c), 550, 44, 42);
    }
}
