// TarnDesignPanel: the part of the patch view that carries every fixed module: the nine
// oscillators in three groups with their drivers, the sixteen-channel mixer, the output
// amplifiers "VCA 1" and "VCA 2" with their envelopes, LFO 2, and the bottom row of
// performance, sequencer, joystick, reference-tone and audio jacks. Its parent places it at
// (3, 332), 1013 x 681; every position here is relative to its top-left corner.
//
// It draws nothing of its own: the module artwork is the root panel's background, which shows
// through wherever no control covers it. Every control talks to the plug-in by itself through
// the facade and its parameter or jack id; the panel keeps no parameter state. Its jacks are
// registered with the editor's connection manager under their module names, in creation order
// (the order in which the connection menus list them). After construction its only behaviour
// is the idle step, which drives three activity lamps.
//
// The panel owns every control, jack and style record it made; the parent owns the panel. It
// is to be destroyed only once the connection manager that lists its jacks is gone (the
// editor's close releases the manager before the widget tree). The facade and the router must
// outlive it.
//
// The two module racks across the top of the panel are the racks' own panels; they are not
// built here.
// Thread: UI.
#pragma once

#include "gui/panel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ACableInput;
class ACableOutput;
class AKnob;
class ADoubleKnob;
class ALamp;
class AModulationInput;
class ASelect;
class ASwitch;
class TarnInterface;
struct AJackStyle;
struct AKnobStyle;
struct ASelectStyle;
struct ASwitchStyle;

class TarnDesignPanel : public APanel {
public:
    static constexpr std::int32_t kX = 3;
    static constexpr std::int32_t kY = 332;
    static constexpr std::int32_t kWidth = 1013;
    static constexpr std::int32_t kHeight = 681;

    // Builds the whole panel; facade must outlive it.
    explicit TarnDesignPanel(TarnInterface* facade);
    ~TarnDesignPanel() override;

    // The three activity lamps (LFO 2 cycle, left and right audio input), then the children.
    void idle() override;

    // Read-outs for the parent and for tests.
    ALamp* getLfo2Lamp() const { return lfo2Lamp_.get(); }
    ALamp* getInputLamp(bool right) const { return inputLamps_[right ? 1 : 0].get(); }

private:
    // The families, in the order of construction (and of the connection menus).
    void buildOscillatorKnobs(); // driver frequency, tune, transpose
    void buildAmplifierKnobs();  // envelope and shape knobs of VCA 1 and VCA 2
    void buildLfo2RateKnob();
    void buildDriverWidthKnobs();
    void buildLfo2Controls(); // tempo-sync switch, delay, width and fade-in knobs
    void buildMixerJacks();
    void buildOscillatorJacks(); // outputs, sync sources, inputs, driver inputs
    void buildBottomRowJacks();
    void buildAmplifierAndLfo2Jacks();
    void buildTriggerSources();
    void buildOscillatorSwitches(); // range and sync switches
    void buildMixerSwitches();      // link, invert, clip
    void buildSoftClipSwitches();
    void buildMixerGainKnobs();
    void buildDriverSelectors();
    void buildLfo2Lamp();
    void buildAudioRow(); // reference tone, audio jacks, input lamps

    // Places a control (with its style's size unless a size is given) and adds it.
    void place(AComponent* control, std::int32_t x, std::int32_t y, std::int32_t width = 0,
               std::int32_t height = 0);
    // Registers jacks with the connection manager under a module name; outputs with a colour
    // kind (0: keep the default) then take it.
    void registerInput(ACableInput* input, const char* module);
    void registerOutput(ACableOutput* output, const char* module, std::int32_t colourKind = 0);

    AKnobStyle* knobStyle(std::int32_t bitmap) const;
    AJackStyle* jackStyle(std::int32_t bitmap) const;

    TarnInterface* facade_;

    // Style records of the panel's own (knob styles by bitmap: 6001, 6010, 6011, 6012, 6022,
    // 6023, 6024, 6003). Declared before the controls, which draw from them to the end.
    std::vector<std::unique_ptr<AKnobStyle>> knobStyles_;
    std::unique_ptr<ASwitchStyle> lfoSyncStyle_;   // 4004
    std::unique_ptr<ASwitchStyle> rangeStyle_;     // 4005
    std::unique_ptr<ASwitchStyle> oscSyncStyle_;   // 4006
    std::unique_ptr<ASwitchStyle> referenceStyle_; // 4008
    std::unique_ptr<ASwitchStyle> lampStyle_;      // 5001
    std::unique_ptr<ASelectStyle> selectorStyle_;  // 4020

    // Knobs.
    std::array<std::unique_ptr<AKnob>, 16> mixerGainKnobs_;
    std::array<std::unique_ptr<AKnob>, 3> driverFrequencyKnobs_;
    std::array<std::unique_ptr<ADoubleKnob>, 9> tuneKnobs_;
    std::array<std::unique_ptr<AKnob>, 9> transposeKnobs_;
    std::array<std::unique_ptr<AKnob>, 2> attackKnobs_;
    std::array<std::unique_ptr<AKnob>, 2> decayKnobs_;
    std::array<std::unique_ptr<AKnob>, 2> sustainKnobs_;
    std::array<std::unique_ptr<AKnob>, 2> releaseKnobs_;
    std::array<std::unique_ptr<AKnob>, 8> shapeKnobs_;
    std::unique_ptr<AKnob> lfo2RateKnob_;
    std::array<std::unique_ptr<AKnob>, 3> driverWidthKnobs_;
    std::array<std::unique_ptr<AKnob>, 3> lfo2Knobs_; // delay, width, fade in

    // Switches and selectors.
    std::array<std::unique_ptr<ASwitch>, 2> softClipSwitches_;
    std::unique_ptr<ASwitch> lfo2SyncSwitch_;
    std::array<std::unique_ptr<ASwitch>, 3> rangeSwitches_;
    std::array<std::unique_ptr<ASwitch>, 9> oscSyncSwitches_;
    std::array<std::unique_ptr<ASwitch>, 15> linkSwitches_;
    std::array<std::unique_ptr<ASwitch>, 16> clipSwitches_;
    std::array<std::unique_ptr<ASwitch>, 16> invertSwitches_;
    std::unique_ptr<ASwitch> referenceSwitch_;
    std::array<std::unique_ptr<ASelect>, 6> driverSelectors_;

    // Jacks. The sync and trigger sources are registered only: never placed, never drawn.
    std::array<std::unique_ptr<ACableInput>, 16> mixerInputs_;
    std::array<std::unique_ptr<AModulationInput>, 16> mixerModInputs_;
    std::array<std::unique_ptr<ACableOutput>, 16> mixerOutputs_;
    std::array<std::unique_ptr<ACableOutput>, 36> oscOutputs_;
    std::array<std::unique_ptr<ACableOutput>, 9> oscSyncSources_;
    std::array<std::unique_ptr<ACableInput>, 27> oscInputs_; // 9 sync, then 18 modulation
    std::array<std::unique_ptr<AModulationInput>, 15> driverModInputs_;
    std::array<std::unique_ptr<ACableOutput>, 15> bottomRowOutputs_;
    std::unique_ptr<AModulationInput> sequencerModInput_;
    std::array<std::unique_ptr<ACableOutput>, 5> lfo2Outputs_;
    std::array<std::unique_ptr<ACableInput>, 4> amplifierInputs_; // 2 signal, then 2 modulation
    std::array<std::unique_ptr<ACableOutput>, 2> amplifierOutputs_;
    std::array<std::unique_ptr<AModulationInput>, 2> lfo2ModInputs_;
    std::array<std::unique_ptr<ACableInput>, 2> triggerInputs_;
    std::array<std::unique_ptr<ACableOutput>, 15> triggerSources_;
    std::array<std::unique_ptr<ACableOutput>, 4> audioOutputs_; // Ext left, right; TWX left, right

    // Lamps.
    std::unique_ptr<ALamp> lfo2Lamp_;
    std::array<std::unique_ptr<ALamp>, 2> inputLamps_;
};
