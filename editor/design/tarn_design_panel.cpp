#include "editor/design/tarn_design_panel.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/cable_connection_manager.h"
#include "gui/cables/jacks.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "gui/controls/select.h"
#include "gui/controls/switch.h"

namespace {

struct KnobStyleRow {
    std::int32_t bitmap, width, height, frames;
};

// In the order the panel makes them; the angles and pivots that differ are set after.
constexpr std::array<KnobStyleRow, 8> kKnobStyles{{
    {6001, 44, 42, 64},
    {6010, 52, 51, 64},
    {6011, 50, 50, 64},
    {6012, 53, 41, 6},
    {6022, 49, 43, 64},
    {6023, 44, 39, 64},
    {6024, 26, 25, 64},
    {6003, 46, 45, 64},
}};

// The shared jack styles by bitmap: 9000 ordinary, 9002 modulation, 9001 and 9003 with a lamp.
std::int32_t sharedJackIndex(std::int32_t bitmap) {
    switch (bitmap) {
    case 9002:
        return 1;
    case 9001:
        return 2;
    case 9003:
        return 3;
    default:
        return 0;
    }
}

} // namespace

TarnDesignPanel::TarnDesignPanel(TarnInterface* facade)
    : APanel(nullptr, nullptr), facade_(facade) {
    for (const KnobStyleRow& row : kKnobStyles) {
        knobStyles_.push_back(std::make_unique<AKnobStyle>(TarnGuiInterface::getBitmap(row.bitmap),
                                                           row.width, row.height, row.frames, true,
                                                           nullptr));
    }
    AKnobStyle* transpose = knobStyle(6012);
    transpose->startAngle = 1.57F;
    transpose->endAngle = 4.71F;
    // The six-position transpose knob follows the pointer across the gap of its arc.
    transpose->stepped = true;
    AKnobStyle* small = knobStyle(6024);
    small->startAngle = 0.9424778F;
    small->endAngle = 5.340707F;
    small->centreX = 10;
    small->centreY = 9;
    AKnobStyle* lfoRate = knobStyle(6003);
    lfoRate->startAngle = 1.047198F;
    lfoRate->endAngle = 5.235988F;

    buildOscillatorKnobs();
    buildAmplifierKnobs();
    buildLfo2RateKnob();
    buildDriverWidthKnobs();
    buildLfo2Controls();
    buildMixerJacks();
    buildOscillatorJacks();
    buildBottomRowJacks();
    buildAmplifierAndLfo2Jacks();
    buildTriggerSources();
    buildOscillatorSwitches();
    buildMixerSwitches();
    buildSoftClipSwitches();
    buildMixerGainKnobs();
    buildDriverSelectors();
    buildLfo2Lamp();
    buildAudioRow();
}

// The members release the controls, then the style records they drew from; each control
// leaves this panel's child list and the router's receptor lists on its way.
TarnDesignPanel::~TarnDesignPanel() = default;

void TarnDesignPanel::idle() {
    if (facade_ != nullptr) {
        // LFO 2's flag was sampled once for this editor idle; the sequencer's lamp reads the
        // same sample, so both blink together.
        lfo2Lamp_->setState(facade_->lfo2CycleSample());
        inputLamps_[0]->setState(facade_->takeInputActivity(false) != 0 ? 1 : 0);
        inputLamps_[1]->setState(facade_->takeInputActivity(true) != 0 ? 1 : 0);
    }
    APanel::idle();
}

void TarnDesignPanel::place(AComponent* control, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height) {
    if (width > 0) {
        control->setBounds(x, y, width, height);
    } else {
        control->setPosition(x, y);
    }
    addComponent(control);
}

void TarnDesignPanel::registerInput(ACableInput* input, const char* module) {
    if (CableConnectionManager* manager = facade_->getConnectionManager())
        manager->addInput(input, module);
}

void TarnDesignPanel::registerOutput(ACableOutput* output, const char* module,
                                     std::int32_t colourKind) {
    if (CableConnectionManager* manager = facade_->getConnectionManager())
        manager->addOutput(output, module);
    if (colourKind > 0) output->setColourKind(colourKind);
}

AKnobStyle* TarnDesignPanel::knobStyle(std::int32_t bitmap) const {
    for (std::size_t i = 0; i < kKnobStyles.size(); ++i) {
        if (kKnobStyles[i].bitmap == bitmap) return knobStyles_[i].get();
    }
    return nullptr;
}

AJackStyle* TarnDesignPanel::jackStyle(std::int32_t bitmap) const {
    return TarnGuiInterface::getJackStyle(sharedJackIndex(bitmap));
}
