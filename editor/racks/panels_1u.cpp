/*
 * Builds the one-unit panels: a constructor chooses the bitmaps, then adds knobs and jacks at
 * fixed pixel positions through functions inherited from Panel1U. Panels that exist in several
 * instances take a zero-based number and compute their title, parameter and jack ids from it, so a
 * stride changed here would point controls at another module's ids. Switches and lamps are held in
 * unique_ptr members and placed by raw pointer, which is why those panels' destructors take them
 * out by hand. After construction only the follower panel does work of its own, copying a gate
 * into its lamp at idle.
 */
#include "editor/racks/panels_1u.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/controls/lamp.h"
#include "gui/controls/switch.h"

#include <string>

namespace {

AKnobStyle* knob(std::int32_t index) {
    return TarnGuiInterface::getKnobStyle(index);
}
AJackStyle* jack(std::int32_t index) {
    return TarnGuiInterface::getJackStyle(index);
}

// Module names numbered from 1; the connection manager copies them.
std::string numbered(const char* stem, std::int32_t number) {
    return stem + std::to_string(number + 1);
}

} // namespace

// Each envelope takes four consecutive knob parameters: n = 0 uses 16 to 19 and n = 5 uses 36 to
// 39, just below the filters' first parameter, 40. Trigger inputs count up from 701 and outputs
// from 51, one per envelope.
Panel1UEnv::Panel1UEnv(TarnInterface* facade, const char* name, ModifiableRack* rack,
                       std::int32_t n)
    : Panel1U(facade, name, rack) {
    setModuleBitmap(2512);
    setTitleBitmap(2604 + n);
    const std::string module = numbered("Envelope ", n);
    addKnob(knob(1), 16 + 4 * n, 3, 25);
    addKnob(knob(1), 17 + 4 * n, 3, 70);
    addKnob(knob(1), 18 + 4 * n, 3, 110);
    addKnob(knob(1), 19 + 4 * n, 3, 161);
    // Every envelope's trigger input carries the same name.
    addInput(jack(2), 701 + n, "AUX 1", 2, 4, 210, nullptr);
    addOutput(jack(0), 51 + n, "Out", 1, 32, 211, module.c_str(), 3);
}

Panel1UEnv::~Panel1UEnv() = default;

Panel1UTrig::Panel1UTrig(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : Panel1U(facade, name, rack) {
    setModuleBitmap(2513);
    addKnob(knob(3), 709, 6, 110);
    addKnob(knob(1), 707, 3, 25);
    addKnob(knob(1), 708, 3, 160);
    addInput(jack(2), 710, "Dual Trigger 1", 2, 17, 75, "Trig");
    addInput(jack(2), 711, "Dual Trigger 2", 2, 17, 210, "Trig");
    addOutput(jack(2), 86, "Trigger delay 1", 2, 0, 0, "Trigger Delay", 0);
    addOutput(jack(2), 87, "Trigger delay 2", 2, 0, 0, "Trigger Delay", 0);
}

Panel1UTrig::~Panel1UTrig() = default;

Panel1UNoise::Panel1UNoise(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : Panel1U(facade, name, rack) {
    setModuleBitmap(2514);
    addKnob(knob(4), 223, 6, 25);
    addKnob(knob(4), 222, 6, 101);
    addOutput(jack(0), 92, "Noise LPF", 1, 32, 75, "Noise", 1);
    addOutput(jack(0), 93, "Noise HPF", 1, 32, 150, "Noise", 1);
    addOutput(jack(0), 88, "White noise 1", 1, 4, 186, "Noise", 1);
    addOutput(jack(0), 89, "White noise 2", 1, 32, 186, "Noise", 1);
    addOutput(jack(0), 90, "Pink noise 1", 1, 4, 211, "Noise", 1);
    addOutput(jack(0), 91, "Pink noise 2", 1, 32, 211, "Noise", 1);
    addInput(jack(0), 713, "Noise LPF", 1, 4, 75, "Noise");
    addInput(jack(0), 712, "Noise HPF", 1, 4, 150, "Noise");
}

Panel1UNoise::~Panel1UNoise() = default;

Panel1URingMod::Panel1URingMod(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : Panel1U(facade, name, rack) {
    setModuleBitmap(2508);
    addKnob(knob(0), 306, 6, 25);
    addKnob(knob(0), 307, 6, 71);
    addModulationInput(jack(1), 778, 308, "FM", 18, 127, "Ring mod");
    addModulationInput(jack(1), 779, 309, "Depth", 18, 150, "Ring mod");
    addInput(jack(0), 776, "Input", 1, 5, 211, "Ring mod");
    addInput(jack(0), 777, "Mult", 1, 5, 180, "Ring mod");
    addOutput(jack(0), 152, "Out", 1, 32, 211, "Ring mod", 1);
    oversampling_ = std::make_unique<ASwitch>(TarnGuiInterface::getSwitchStyle(2), facade, 390);
    place(oversampling_.get(), 34, 182);
}

// The switch is deleted as a member after this body but before the base class is destroyed, so it
// has to leave the panel here, while both still exist.
Panel1URingMod::~Panel1URingMod() {
    freeControls();
    removeComponent(oversampling_.get());
}

// Ids advance by a different stride per group: one for the first knob, two for the knob pair and
// the inputs, three for the outputs. Number 3 therefore gets knobs 761, 301 and 300, inputs 768
// and 769, and outputs 147 to 149.
Panel1USuiveur::Panel1USuiveur(TarnInterface* facade, const char* name, ModifiableRack* rack,
                               std::int32_t n)
    : Panel1U(facade, name, rack), number_(n) {
    setModuleBitmap(2509);
    setTitleBitmap(2610 + n);
    const std::string module = numbered("Env. Follower ", n);
    addKnob(knob(8), 758 + n, 5, 29);
    addKnob(knob(0), 295 + 2 * n, 6, 79);
    addKnob(knob(5), 294 + 2 * n, 17, 124);
    addInput(jack(0), 762 + 2 * n, "Input", 1, 4, 159, module.c_str());
    addInput(jack(0), 763 + 2 * n, "Control", 1, 4, 194, module.c_str());
    addOutput(jack(0), 138 + 3 * n, "Output", 1, 33, 159, module.c_str(), 1);
    addOutput(jack(2), 139 + 3 * n, "Trigger env. follow.", 2, 0, 0, module.c_str(), 0);
    addOutput(jack(2), 140 + 3 * n, "Trigger env. follow. inv", 2, 0, 0, module.c_str(), 0);
    lamp_ = std::make_unique<ALamp>(TarnGuiInterface::getSwitchStyle(1));
    lamp_->setState(0);
    place(lamp_.get(), 33, 196);
}

Panel1USuiveur::~Panel1USuiveur() {
    freeControls();
    removeComponent(lamp_.get());
}

// Any nonzero gate becomes state 1, so the lamp sees just two states. Without a facade it keeps
// the state 0 set by the constructor.
void Panel1USuiveur::idle() {
    APanel::idle();
    if (facade_ != nullptr) lamp_->setState(facade_->getFollowerGate(number_) != 0 ? 1 : 0);
}

// Jack inputs are three apart between instances: n = 1 uses input 773 and trigger 775, right
// before the ring modulator's 776. The outputs 150 and 151 likewise end just below its 152.
Panel1USampleAndHold::Panel1USampleAndHold(TarnInterface* facade, const char* name,
                                           ModifiableRack* rack, std::int32_t n)
    : Panel1U(facade, name, rack) {
    setModuleBitmap(2510);
    setTitleBitmap(2614 + n);
    const std::string module = numbered("Sample and hold ", n);
    addKnob(knob(0), 302 + 2 * n, 6, 25);
    addKnob(knob(1), 303 + 2 * n, 3, 135);
    trigger_ = std::make_unique<ASwitch>(TarnGuiInterface::getSwitchStyle(0), facade, 379 + n);
    place(trigger_.get(), 26, 88);
    addInput(jack(2), 772 + 3 * n, "Trigger", 2, 3, 89, module.c_str());
    addInput(jack(0), 770 + 3 * n, "Input", 1, 4, 211, module.c_str());
    addOutput(jack(0), 150 + n, "Out", 1, 32, 211, module.c_str(), 1);
}

Panel1USampleAndHold::~Panel1USampleAndHold() {
    freeControls();
    removeComponent(trigger_.get());
}
