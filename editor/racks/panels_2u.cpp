/*
 * Builds the two-unit panels, of which only the filter panel rearranges itself after construction.
 * Its type arrives as a parameter value: parameterChanged converts it with typeOf and either calls
 * setFilterType at once on the UI thread or parks it in wanted_ for applyPending. setFilterType
 * removes the old layout, unplugs the jack about to be hidden, then positions and adds the
 * controls of the new one. The filter's controls are created once and reused by the layouts.
 * Styles made here are members of their panel, and the controls drawn with them must go first.
 */
#include "editor/racks/panels_2u.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/cable_connection_manager.h"
#include "gui/cables/jacks.h"
#include "gui/controls/hit_zone.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "gui/controls/select.h"
#include "gui/controls/switch.h"
#include "platform/gui/bitmap.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

namespace {

AKnobStyle* knob(std::int32_t index) {
    return TarnGuiInterface::getKnobStyle(index);
}
AJackStyle* jack(std::int32_t index) {
    return TarnGuiInterface::getJackStyle(index);
}
// Makes a style that belongs to the calling panel. Knobs are handed it as a raw pointer, so the
// panel has to keep it as long as they are in use.
std::unique_ptr<AKnobStyle> ownKnob(std::int32_t bitmap, std::int32_t width, std::int32_t height,
                                    std::int32_t frames) {
    return std::make_unique<AKnobStyle>(TarnGuiInterface::getBitmap(bitmap), width, height, frames,
                                        true, nullptr);
}

} // namespace

// --- frequency shifter ---------------------------------------------------------------------------

Panel2UBode::Panel2UBode(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : Panel2U(facade, name, rack), knobStyle_(ownKnob(6004, 44, 45, 64)) {
    setModuleBitmap(2506);
    const char* module = "Bode shifter";
    addKnob(knob(6), 310, 1, 67);
    addKnob(knobStyle_.get(), 311, 26, 162);
    addKnob(knob(7), 389, 51, 17);
    addInput(jack(0), 794, "Input", 1, 2, 200, module);
    addModulationInput(jack(1), 795, 312, "FM 1", 26, 212, module);
    addModulationInput(jack(1), 796, 313, "FM 2", 47, 212, module);
    addModulationInput(jack(1), 797, 314, "FM 3", 68, 212, module);
    addOutput(jack(0), 156, "OUT Mix", 1, 94, 154, module, 3);
    addOutput(jack(0), 154, "OUT A", 1, 94, 177, module, 3);
    addOutput(jack(0), 155, "OUT B", 1, 94, 200, module, 3);
}

// The controls are released in the body because knobStyle_, which knob 311 was given, is destroyed
// right after it.
Panel2UBode::~Panel2UBode() {
    freeControls();
}

// --- formant filter ------------------------------------------------------------------------------

namespace {

// One knob with the modulation input beside it: knob is the parameter of the knob itself, amount
// the parameter that sets the depth at the jack.
struct FormantRow {
    std::int32_t knob, knobX, knobY;
    const char* input;
    std::int32_t inputId, amount, inputX, inputY;
};

// The ids do not follow the row order. Jacks are grouped by kind (FM 781 to 784, GM 785 to 788, RM
// 789 to 792, VM 793), while the knobs go FM, GM, RM within each group of three, so 318, 320, 319
// in the first three rows is intended.
constexpr FormantRow kFormantRows[] = {
    {318, 28, 31, "FM 1", 781, 330, 4, 29},    {320, 28, 58, "RM 1", 789, 332, 4, 56},
    {319, 28, 85, "GM 1", 785, 331, 4, 83},    {321, 28, 120, "FM 2", 782, 333, 4, 118},
    {323, 28, 147, "RM 2", 790, 335, 4, 145},  {322, 28, 174, "GM 2", 786, 334, 4, 172},
    {324, 88, 31, "FM 3", 783, 336, 64, 29},   {326, 88, 58, "RM 3", 791, 338, 64, 56},
    {325, 88, 85, "GM 3", 787, 337, 64, 83},   {327, 88, 120, "FM 4", 784, 339, 64, 118},
    {329, 88, 147, "RM 4", 792, 341, 64, 145}, {328, 88, 174, "GM 4", 788, 340, 64, 172},
    {316, 69, 209, "VM", 793, 317, 49, 205},
};

} // namespace

Panel2UFormant::Panel2UFormant(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : Panel2U(facade, name, rack) {
    setModuleBitmap(2507);
    const char* module = "Formant";
    for (const FormantRow& row : kFormantRows)
        addKnob(knob(row.knob == 316 ? 9 : 5), row.knob, row.knobX, row.knobY);
    for (const FormantRow& row : kFormantRows)
        addModulationInput(jack(1), row.inputId, row.amount, row.input, row.inputX, row.inputY,
                           module);
    addInput(jack(0), 780, "Input", 1, 4, 204, module);
    addOutput(jack(0), 153, "Output", 1, 92, 205, module, 3);
}

Panel2UFormant::~Panel2UFormant() {
    freeControls();
}

// --- LFO 1 ---------------------------------------------------------------------------------------

Panel2ULFO::Panel2ULFO(TarnInterface* facade, const char* name, ModifiableRack* rack)
    : Panel2U(facade, name, rack), knobStyle_(ownKnob(6004, 44, 45, 64)),
      rateStyle_(ownKnob(6030, 46, 46, 64)),
      syncStyle_(
          std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(4004), 44, 26, 3, true)),
      lampStyle_(
          std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(5001), 17, 15, 2, true)) {
    setModuleBitmap(2511);
    const char* module = "LFO 1";
    addKnob(rateStyle_.get(), 224, 69, 37);
    addKnob(knobStyle_.get(), 226, 70, 98);
    addKnob(knobStyle_.get(), 225, 23, 155);
    addKnob(knobStyle_.get(), 227, 70, 155);
    sync_ = std::make_unique<ASwitch>(syncStyle_.get(), facade, 385);
    place(sync_.get(), 10, 51);
    lamp_ = std::make_unique<ALamp>(lampStyle_.get());
    lamp_->setState(0);
    place(lamp_.get(), 24, 31);
    addModulationInput(jack(1), 714, 228, "FM", 24, 109, module);
    addModulationInput(jack(1), 715, 229, "PWM", 3, 168, module);
    addOutput(jack(0), 94, "SIN", 1, 4, 211, module, 3);
    addOutput(jack(0), 97, "TRI", 1, 26, 211, module, 3);
    addOutput(jack(0), 95, "SAW", 1, 48, 211, module, 3);
    addOutput(jack(0), 96, "SQR", 1, 70, 211, module, 3);
    addOutput(jack(0), 98, "S&H", 1, 92, 211, module, 3);
}

// The switch and lamp are taken out before the members die. The styles are declared ahead of them,
// so they are destroyed after the controls that use them; keep that declaration order.
Panel2ULFO::~Panel2ULFO() {
    freeControls();
    removeComponent(sync_.get());
    removeComponent(lamp_.get());
}

// The lamp is rewritten at every idle, so it shows state 1 only until the next idle that reads a
// zero flag.
void Panel2ULFO::idle() {
    APanel::idle();
    if (facade_ != nullptr) lamp_->setState(facade_->takeLfoCycleFlag(0) != 0 ? 1 : 0);
}

// --- multimode filter ----------------------------------------------------------------------------

namespace {

// Both label lists must keep five entries, the count passed to ASelect.
const char* const kKeyboardLabels[] = {"No", "K1", "K2", "K3", "K4"};
const char* const kSequencerLabels[] = {"No", "S1", "S2", "S3", "S4"};
// Indexed by filter type, not in bitmap order: type 0 uses 2503 and type 1 uses 2500.
constexpr std::int32_t kBackgrounds[] = {2503, 2500, 2501, 2502};

} // namespace

// Filter n has seven parameters from 40 + 7n (cutoff, resonance, gain, three frequency amounts,
// resonance amount), four from 432 + 5n (mode, type, the two selects) and five jacks from 573 +
// 5n. For n = 1 these start at 47, 437 and 578.
TarnFilterPanel::TarnFilterPanel(TarnInterface* facade, const char* name, ModifiableRack* rack,
                                 std::int32_t n)
    : Panel2U(facade, name, rack), number_(n), cutoffStyle_(ownKnob(6050, 54, 52, 64)),
      resonanceStyle_(ownKnob(6004, 44, 45, 64)), sevenModeStyle_(ownKnob(6052, 46, 44, 7)),
      twoModeStyle_(ownKnob(6053, 46, 44, 2)), gainStyle_(ownKnob(6005, 27, 24, 64)),
      jackStyle_(std::make_unique<AJackStyle>(TarnGuiInterface::getBitmap(9000), 19, 19, true)),
      modulationStyle_(
          std::make_unique<AJackStyle>(TarnGuiInterface::getBitmap(9002), 20, 20, true, 64)),
      selectStyle_(std::make_unique<ASelectStyle>(
          ASelectStyle{TarnGuiInterface::getBitmap(4020), 18, 11, 10, CColor{255, 224, 0, 255}})),
      typeCadre_(std::make_unique<AHighlightCadre>()), uiThread_(std::this_thread::get_id()) {
    // Mode knobs take any jump while dragged; the two-position one also steps on a click.
    sevenModeStyle_->stepped = true;
    twoModeStyle_->stepped = true;
    twoModeStyle_->clickStep = true;
    for (std::size_t t = 0; t < backgrounds_.size(); ++t)
        backgrounds_[t] = TarnGuiInterface::getBitmap(kBackgrounds[t]);
    title_ = TarnGuiInterface::getBitmap(2600 + n);

    // The jacks: only "Input", "Output" and the second and third frequency modulation inputs
    // stay in the panel; the layout adds either the first frequency or the resonance input.
    const std::string module = std::string("Filter ") + std::to_string(n + 1);
    input_ = addInput(jackStyle_.get(), 577 + 5 * n, "Input", 1, 4, 168, module.c_str());
    fm1_ = addModulationInput(modulationStyle_.get(), 574 + 5 * n, 43 + 7 * n, "Freq. modulation 1",
                              20, 191, module.c_str());
    fm2_ = addModulationInput(modulationStyle_.get(), 575 + 5 * n, 44 + 7 * n, "Freq. modulation 2",
                              54, 191, module.c_str());
    fm3_ = addModulationInput(modulationStyle_.get(), 576 + 5 * n, 45 + 7 * n, "Freq. modulation 3",
                              77, 191, module.c_str());
    rm_ = addModulationInput(modulationStyle_.get(), 573 + 5 * n, 46 + 7 * n, "Res. modulation", 20,
                             191, module.c_str());
    // Both jacks sit at (20, 191). They are created once and taken out again, and setFilterType
    // puts back the one the type needs.
    removeComponent(fm1_);
    removeComponent(rm_);
    output_ = addOutput(jackStyle_.get(), 45 + n, "Output", 1, 92, 168, module.c_str(), 2);

    // The knobs are only created here; setFilterType gives them a position and adds those the type
    // uses.
    cutoff_ = std::make_unique<AKnob>(cutoffStyle_.get(), facade, 40 + 7 * n, -1);
    resonance_ = std::make_unique<AKnob>(resonanceStyle_.get(), facade, 41 + 7 * n, -1);
    mode_ = std::make_unique<AKnob>(sevenModeStyle_.get(), facade, 432 + 5 * n, -1);
    gain_ = std::make_unique<AKnob>(gainStyle_.get(), facade, 42 + 7 * n, -1);
    // Listens to the type parameter. uiThread_ is already set by the initializer list, so
    // parameterChanged can tell the threads apart from its first call.
    registrations_.add(facade, 433 + 5 * n);

    keyboardSelect_ =
        std::make_unique<ASelect>(selectStyle_.get(), facade, 434 + 5 * n, kKeyboardLabels, 5);
    keyboardSelect_->setPosition(76, 226);
    sequencerSelect_ =
        std::make_unique<ASelect>(selectStyle_.get(), facade, 435 + 5 * n, kSequencerLabels, 5);
    sequencerSelect_->setPosition(95, 226);

    // type_ is still -1, so a type from 0 to 3 gets past the early return and builds the first
    // layout. Without a facade the value 0 gives type 0. The frame is added afterwards so that it
    // lies above these controls.
    setFilterType(typeOf(facade != nullptr ? facade->getParameter(433 + 5 * n) : 0.0F));
    typeCadre_->setBounds(41, 2, 34, 8);
    addComponent(typeCadre_.get());
}

// removeLayout still uses fm1_ and rm_, so it comes before freeControls.
TarnFilterPanel::~TarnFilterPanel() {
    removeLayout();
    removeComponent(typeCadre_.get());
    freeControls();
}

std::int32_t TarnFilterPanel::typeOf(float value) {
    const float scaled = value * 3.0F + 0.5F;
    return std::isfinite(scaled) && std::fabs(scaled) < 1e9F ? static_cast<std::int32_t>(scaled)
                                                             : -1;
}

// Lists whatever any layout may add, whether or not it is in the panel now. A control newly added
// by setFilterType belongs in this list too, or it would stay behind at the next change of type.
void TarnFilterPanel::removeLayout() {
    for (AComponent* c : std::initializer_list<AComponent*>{
             fm1_, rm_, keyboardSelect_.get(), sequencerSelect_.get(), resonance_.get(),
             gain_.get(), mode_.get(), cutoff_.get()})
        removeComponent(c);
}

void TarnFilterPanel::setFilterType(std::int32_t type) {
    // A repeated value changes nothing, so the layout is not rebuilt and no cord is touched.
    if (type == type_) return;
    removeLayout();
    type_ = type;
    const bool frequencyJack = type == 1 || type == 2;
    if (type >= 0 && type <= 3) {
        // However the type came (the type strip, a chunk, a text patch, a preset), the jack
        // the layout hides keeps no cord: nothing could show it or take it off.
        ACableInput* hidden = frequencyJack ? rm_ : fm1_;
        // The jack's id is also a parameter id, and -1 there means unplugged, so disconnectInput
        // is called only when there is a cord to take off.
        if (facade_ != nullptr && facade_->getParameter(hidden->getJackId()) != -1.0F)
            facade_->disconnectInput(hidden->getJackId(), -1);
        addComponent(frequencyJack ? fm1_ : rm_);
        addComponent(keyboardSelect_.get());
        addComponent(sequencerSelect_.get());
        if (type <= 2) resonance_->setName("Filter Resonance");
    }
    // The knobs are shared by the layouts, so each one must be positioned anew whenever it is
    // shown.
    auto show = [this](AKnob* knob, std::int32_t x, std::int32_t y) {
        knob->setPosition(x, y);
        addComponent(knob);
    };
    // Type 0 shows all four knobs, type 1 cutoff and resonance, type 2 cutoff alone, and type 3
    // everything but gain. Resonance and mode also swap styles between types, so a case that shows
    // either must set its style first; what the previous type left would otherwise remain.
    switch (type) {
    case 0:
        resonance_->setStyle(cutoffStyle_.get());
        mode_->setStyle(sevenModeStyle_.get());
        show(resonance_.get(), 2, 97);
        show(gain_.get(), 47, 158);
        show(mode_.get(), 36, 41);
        show(cutoff_.get(), 59, 97);
        break;
    case 1:
        resonance_->setStyle(resonanceStyle_.get());
        show(resonance_.get(), 70, 103);
        show(cutoff_.get(), 30, 43);
        break;
    case 2:
        show(cutoff_.get(), 29, 43);
        break;
    case 3:
        resonance_->setStyle(cutoffStyle_.get());
        mode_->setStyle(twoModeStyle_.get());
        show(resonance_.get(), 2, 97);
        show(mode_.get(), 36, 41);
        show(cutoff_.get(), 59, 97);
        break;
    default:
        break;
    }
    // The second frequency input moves five pixels left when the first one is shown at its side.
    fm2_->setPosition(frequencyJack ? 49 : 54, fm2_->getY());
    // The type strip's frame stays on top of the controls the layout brought.
    if (typeCadre_ != nullptr && contains(typeCadre_.get())) {
        // Removing and adding again moves the frame to the end of the order. The constructor's
        // first call skips this, as the frame is not in the panel yet.
        removeComponent(typeCadre_.get());
        addComponent(typeCadre_.get());
    }
    // The Connect menus list only the jacks the layout shows.
    if (CableConnectionManager* manager =
            facade_ != nullptr ? facade_->getConnectionManager() : nullptr)
        manager->setNeedsRebuild();
    invalidate();
}

// The id is ignored because only the type parameter is registered.
void TarnFilterPanel::parameterChanged(std::int32_t, float value) {
    const std::int32_t type = typeOf(value);
    if (std::this_thread::get_id() == uiThread_) {
        // Drops a type parked earlier by another thread, which would otherwise replace this newer
        // one at the next idle.
        wanted_.store(kNothingWanted);
        setFilterType(type);
        return;
    }
    // There is a single slot, so of several changes before an idle only the last is laid out.
    wanted_.store(type);
}

void TarnFilterPanel::applyPending() {
    // Reading and clearing in one atomic step keeps a type stored at the same moment from being
    // lost. kNothingWanted cannot be mistaken for a type, since typeOf stays within a billion of
    // zero.
    const std::int32_t type = wanted_.exchange(kNothingWanted);
    if (type != kNothingWanted) setFilterType(type);
}

bool TarnFilterPanel::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    if (x >= 11 && x <= 101 && y >= 9 && y <= 17) {
        // Steps to the next type, with 3 wrapping to 0 and -1 also going to 0; adding 4 keeps the
        // result from being negative. type_ is left alone here, as the layout follows the
        // parameter through parameterChanged.
        if (facade_ != nullptr) facade_->setFilterType(number_, ((type_ + 1) % 4 + 4) % 4);
        return true;
    }
    return Panel2U::mouseDown(x, y, buttons);
}

// Repaints only when the pointer enters or leaves one of the two zones, not at each move. The
// zones are narrower than the frames draw shows: the type strip reacts from x 11 to 101 but is
// framed from 3 to 110.
bool TarnFilterPanel::mouseMoved(std::int32_t x, std::int32_t y) {
    APanel::mouseMoved(x, y);
    const bool chooser = x >= 42 && x <= 76 && y >= 3 && y <= 7;
    const bool type = x >= 11 && x <= 101 && y >= 9 && y <= 17;
    if (chooser != chooserHover_ || type != typeHover_) {
        chooserHover_ = chooser;
        typeHover_ = type;
        invalidate();
    }
    return true;
}

bool TarnFilterPanel::mouseLeft() {
    APanel::mouseLeft();
    if (chooserHover_ || typeHover_) {
        chooserHover_ = typeHover_ = false;
        invalidate();
    }
    return true;
}

// The hover frames are drawn after the panel so that its controls do not cover them.
void TarnFilterPanel::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    APanel::draw(context, x, y);
    context->setFrameColor(kWhiteCColor);
    if (chooserHover_) context->drawRect(CRect(x + 41, y + 3, x + 76, y + 9));
    if (typeHover_) context->drawRect(CRect(x + 3, y + 9, x + 110, y + 18));
}

// Draws the whole panel whatever the area, and leaves the hover frames to draw.
void TarnFilterPanel::drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                               const CRect&) {
    APanel::draw(context, x, y);
}

void TarnFilterPanel::drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                                     std::int32_t alpha) {
    // Outside types 0 to 3 there is no background, and the test also guards the array index.
    if (type_ >= 0 && type_ <= 3) {
        CBitmap* background = backgrounds_[static_cast<std::size_t>(type_)];
        if (background != nullptr) {
            if (alpha >= 255) {
                background->draw(context, area, offset);
            } else {
                // A negative alpha is raised to 0 before the cast, where -1 would wrap to 255 and
                // come out opaque.
                background->drawAlphaBlend(context, area, offset,
                                           static_cast<unsigned char>(std::max(alpha, 0)));
            }
        }
    }
    // The title is placed from the top of the area, so it is drawn only when the area begins at
    // the background's first row.
    if (offset.y == 0 && title_ != nullptr)
        title_->draw(context, CRect(area.left + 41, area.top + 3, area.left + 74, area.top + 8));
}
