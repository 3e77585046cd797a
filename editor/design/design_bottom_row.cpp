// The bottom row at y 646: the performance, keyboard-follow, sequencer and joystick outputs,
// the sequencer's FM input, the 440 Hz reference-tone switch, the plug-in's audio input with
// its activity lamps and the patch's main stereo output; plus the fifteen trigger sources that
// have no widget and exist only in the menus of trigger inputs.
#include "editor/design/tarn_design_panel.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/jacks.h"
#include "gui/controls/lamp.h"
#include "gui/controls/switch.h"

namespace {

constexpr std::int32_t kRowY = 646;

// The x field is read only for jacks that get placed; the trigger rows leave it at 0 because
// buildTriggerSources() never uses it.
struct Jack {
    std::int32_t port;
    const char* name;
    const char* module;
    std::int32_t x;
};

// Row k fills slot k of bottomRowOutputs_, so the table length must stay equal to that array's.
// Row order is also the order of registration.
constexpr std::array<Jack, 15> kRowOutputs{{
    {84, "Velocity", "Keyboard", 45},
    {85, "After Touch", "Keyboard", 91},
    {83, "Modulation Wheel", "Keyboard", 137},
    {73, "Keyboard follow 1", "Keyboard", 203},
    {74, "Keyboard follow 2", "Keyboard", 226},
    {75, "Keyboard follow 3", "Keyboard", 249},
    {76, "Keyboard follow 4", "Keyboard", 272},
    {104, "Sequencer output 1", "Sequencer", 338},
    {105, "Sequencer output 2", "Sequencer", 361},
    {106, "Sequencer output 3", "Sequencer", 384},
    {107, "Sequencer output 4", "Sequencer", 407},
    {117, "Joystick 1 X", "Keyboard", 503},
    {118, "Joystick 1 Y", "Keyboard", 526},
    {119, "Joystick 2 X", "Keyboard", 549},
    {120, "Joystick 2 Y", "Keyboard", 572},
}};

// Ext left, Ext right, main left, main right.
constexpr std::array<Jack, 4> kAudioOutputs{{
    {136, "Ext Left", "Ext audio", 692},
    {137, "Ext Right", "Ext audio", 751},
    {157, "Out TWX Left", "Ext audio", 892},
    {158, "Out TWX Right", "Ext audio", 951},
}};
// Index 0 is the left input and 1 the right, matching getInputLamp() and the order in which idle()
// sets the states. Each lamp sits between Ext jacks: 711 lies between 692 and 751.
constexpr std::array<std::int32_t, 2> kInputLampX{711, 770};

constexpr std::array<Jack, 15> kTriggerSources{{
    {121, "External Sequencer Start", "External Sequencer", 0},
    {122, "External Sequencer Stop", "External Sequencer", 0},
    {123, "LFO 1 sync", "LFO 1", 0},
    {124, "LFO 2 sync", "LFO 2", 0},
    {125, "Osc 1 sync", "Oscillator", 0},
    {126, "Osc 2 sync", "Oscillator", 0},
    {127, "Osc 3 sync", "Oscillator", 0},
    {128, "Osc 4 sync", "Oscillator", 0},
    {129, "Osc 5 sync", "Oscillator", 0},
    {130, "Osc 6 sync", "Oscillator", 0},
    {131, "Osc 7 sync", "Oscillator", 0},
    {132, "Osc 8 sync", "Oscillator", 0},
    {133, "Osc 9 sync", "Oscillator", 0},
    {134, "VCA Envelope 1 end", "VCA Envelope", 0},
    {135, "VCA Envelope 2 end", "VCA Envelope", 0},
}};

// The reference tone's switch: parameter 356 (long name "A440").
constexpr std::int32_t kReferenceTone = 356;

} // namespace

// All jacks are created and placed first, then registered in a second pass, so the outputs reach
// the connection manager in table order and the FM input comes last.
void TarnDesignPanel::buildBottomRowJacks() {
    for (std::size_t k = 0; k < kRowOutputs.size(); ++k) {
        const Jack& j = kRowOutputs[k];
        bottomRowOutputs_[k] =
            std::make_unique<ACableOutput>(jackStyle(9000), facade_, j.port, j.name, 1);
        // No size is passed, so place() only sets the position and the jack keeps the size of its
        // style.
        place(bottomRowOutputs_[k].get(), j.x, kRowY);
    }
    // INPUT_FM_LFO_SEQUENCEUR with its amount AMOUNT_FM_LFO_SEQUENCEUR.
    sequencerModInput_ =
        std::make_unique<AModulationInput>(jackStyle(9002), facade_, 754, 242, "Sequencer FM", 1);
    // 430 continues the 23-pixel pitch of the sequencer outputs, the last of which is at 407.
    place(sequencerModInput_.get(), 430, kRowY);

    for (std::size_t k = 0; k < kRowOutputs.size(); ++k)
        registerOutput(bottomRowOutputs_[k].get(), kRowOutputs[k].module);
    // Filed under the same module name as ports 104 to 107, so the sequencer's input and outputs
    // share one heading.
    registerInput(sequencerModInput_.get(), "Sequencer");
}

// There is no place() call here: these jacks never join the panel's child list and are reachable
// only through the connection manager.
void TarnDesignPanel::buildTriggerSources() {
    for (std::size_t k = 0; k < kTriggerSources.size(); ++k) {
        const Jack& j = kTriggerSources[k];
        triggerSources_[k] =
            std::make_unique<ACableOutput>(jackStyle(9001), facade_, j.port, j.name, 2);
        registerOutput(triggerSources_[k].get(), j.module);
    }
}

// lampStyle_ is not made here and must already be set; the constructor runs this step last.
void TarnDesignPanel::buildAudioRow() {
    // The switch receives a raw pointer, so the style is held in a member that outlives it.
    referenceStyle_ =
        std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(4008), 30, 14, 2, true);
    referenceSwitch_ = std::make_unique<ASwitch>(referenceStyle_.get(), facade_, kReferenceTone);
    place(referenceSwitch_.get(), 612, 650);
    for (std::size_t k = 0; k < kAudioOutputs.size(); ++k) {
        const Jack& j = kAudioOutputs[k];
        audioOutputs_[k] =
            std::make_unique<ACableOutput>(jackStyle(9000), facade_, j.port, j.name, 1);
        place(audioOutputs_[k].get(), j.x, kRowY);
        // Colour kind 1 is set explicitly here, whereas the performance outputs keep the default.
        registerOutput(audioOutputs_[k].get(), j.module, 1);
    }
    // Lamps have no port and are not registered; idle() alone drives them.
    for (std::size_t k = 0; k < inputLamps_.size(); ++k) {
        inputLamps_[k] = std::make_unique<ALamp>(lampStyle_.get());
        place(inputLamps_[k].get(), kInputLampX[k], 647);
    }
}
