/*
 * Lays out the upper panel at fixed pixel positions and binds its controls to numbered parameters
 * through the facade. The constructor makes the styles, then runs five build steps, which create
 * controls through make() and hand the cable jacks to the connection manager when there is one.
 * Chorus and phaser controls live in two groups, and showEffect() keeps one of them in the panel
 * at a time. The order to swap comes through parameterChanged(), which acts at once on the UI
 * thread and otherwise leaves the state in wantedState_ for idle(). idle() also moves the lit step
 * lamp and sets the cycle lamp.
 */
#include "editor/sequencer/tarn_sequencer_panel.h"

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
#include <string>

namespace {

// Each jack of this panel, input or output, is registered with the connection manager under this
// one module name.
constexpr const char* kModule = "Sequencer";
// The length of each label table is passed by hand in the make calls (10, 8 and 12), so a label
// added or removed here needs its count changed there too.
const char* const kNextLabels[] = {"--", "1", "2", "3", "4", "5", "6", "7", "8", "ran"};
const char* const kWaitLabels[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
const char* const kFourthLabels[] = {"L123", "L321", "L12", "L13", "L23",  "C123",
                                     "C321", "C12",  "C13", "C23", "rand", "--"};
// Used for the eight step inputs in buildSteps() and again for trigger outputs 109 to 116 in
// buildClock(), so the input and the output of one step share a name.
const char* const kStepNames[] = {"Sequencer step 1", "Sequencer step 2", "Sequencer step 3",
                                  "Sequencer step 4", "Sequencer step 5", "Sequencer step 6",
                                  "Sequencer step 7", "Sequencer step 8"};
// Index i goes with parameter 164 + i in buildFilterBank(), so the order must stay that of the
// parameters. The Q names below run in the same band order from parameter 177.
const char* const kBandGainNames[] = {
    "125 Hz Band Gain",  "175 Hz Band Gain",  "250 Hz Band Gain",  "350 Hz Band Gain",
    "500 Hz Band Gain",  "700 Hz Band Gain",  "1000 Hz Band Gain", "1400 Hz Band Gain",
    "2000 Hz Band Gain", "2800 Hz Band Gain", "4000 Hz Band Gain", "5600 Hz Band Gain"};
const char* const kBandQNames[] = {"125 Hz Band Q",  "175 Hz Band Q",  "250 Hz Band Q",
                                   "350 Hz Band Q",  "500 Hz Band Q",  "700 Hz Band Q",
                                   "1000 Hz Band Q", "1400 Hz Band Q", "2000 Hz Band Q",
                                   "2800 Hz Band Q", "4000 Hz Band Q", "5600 Hz Band Q"};

// The chorus and phaser artwork covers this part of the panel.
constexpr CRect kSection(897, 20, 987, 316);

std::unique_ptr<ASwitchStyle> switchStyle(std::int32_t bitmap, std::int32_t width,
                                          std::int32_t height, std::int32_t positions) {
    return std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(bitmap), width, height,
                                          positions, true);
}
std::unique_ptr<AKnobStyle> knobStyle(std::int32_t bitmap, std::int32_t width,
                                      std::int32_t height) {
    return std::make_unique<AKnobStyle>(TarnGuiInterface::getBitmap(bitmap), width, height, 64,
                                        true, nullptr);
}
std::unique_ptr<ASelectStyle> selectStyle(std::int32_t bitmap, std::int32_t width) {
    return std::make_unique<ASelectStyle>(
        ASelectStyle{TarnGuiInterface::getBitmap(bitmap), width, 11, 10, CColor{255, 224, 0, 255}});
}

} // namespace

// Ownership goes to controls_ or to the given group, and the caller gets the raw pointer. That
// pointer stays valid when the vector grows, because only the owning pointers are moved. A control
// in a group is not added to the panel here; showEffect() does that when its effect is shown.
template <class T, class... Args>
T* TarnSequencerPanel::make(std::vector<std::unique_ptr<AComponent>>* group, std::int32_t x,
                            std::int32_t y, Args&&... args) {
    auto control = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = control.get();
    raw->setPosition(x, y);
    if (group == nullptr) {
        addComponent(raw);
        controls_.push_back(std::move(control));
    } else {
        group->push_back(std::move(control));
    }
    return raw;
}

// The styles are made in the initialiser list because the build steps give raw pointers to them to
// the controls. The header declares the styles before the controls, so the controls are destroyed
// first; that order of members must be kept.
TarnSequencerPanel::TarnSequencerPanel(TarnInterface* facade)
    : APanel(nullptr, nullptr), facade_(facade), chorusSection_(TarnGuiInterface::getBitmap(2004)),
      phaserSection_(TarnGuiInterface::getBitmap(2005)), uiThread_(std::this_thread::get_id()),
      knobA_(knobStyle(6004, 44, 45)), knobB_(knobStyle(6050, 54, 52)),
      knobC_(knobStyle(6005, 27, 24)), send1Style_(switchStyle(4000, 40, 29, 2)),
      send2Style_(switchStyle(4001, 40, 29, 2)), syncStyle_(switchStyle(4002, 40, 29, 2)),
      chorusTypeStyle_(switchStyle(4007, 44, 31, 3)),
      phaserTypeStyle_(switchStyle(4008, 30, 14, 2)), smallOffStyle_(switchStyle(4011, 21, 21, 2)),
      smallOnStyle_(switchStyle(4012, 21, 21, 2)), lampStyle_(switchStyle(5001, 17, 15, 2)),
      jackStyle_(std::make_unique<AJackStyle>(TarnGuiInterface::getBitmap(9001), 21, 21, true)),
      select4020_(selectStyle(4020, 18)), select4021_(selectStyle(4021, 22)),
      selectorFrame_(std::make_unique<AHighlightCadre>()) {
    setBounds(kX, kY, kWidth, kHeight);
    // The angles are 0.3 pi and 1.7 pi, which lie evenly on both sides of pi.
    knobC_->startAngle = 0.9424778F;
    knobC_->endAngle = 5.340707F;
    knobC_->centreX = 10;
    knobC_->centreY = 9;
    jackStyle_->lamp = true;

    buildSteps();
    buildClock();
    buildFilterBank();
    buildDelay();
    buildEffects();
    // Must agree with litStep_, which starts at 0: idle() touches the lamps only when the step
    // differs from litStep_, so a sequencer resting on step 0 would otherwise show no lamp.
    stepLamps_[0]->setState(1);
    addComponent(selectorFrame_.get());

    // effectState_ is still -1, so either value brings one group into the panel. The call runs on
    // the thread just stored in uiThread_, so the swap happens here and not at the next idle.
    // Without a facade the value is 0, the chorus.
    parameterChanged(kEffectSelect, facade_ != nullptr ? facade_->getParameter(kEffectSelect) : 0);
    registrations_.add(facade_, kEffectSelect);
}

TarnSequencerPanel::~TarnSequencerPanel() {
    // Takes the children out while the members that own them still exist. The loop walks a copy of
    // the list, because each removal changes the original.
    for (AComponent* child : std::vector<AComponent*>(getChildren()))
        removeComponent(child);
}

// Each pass of the first loop builds one step as a column 44 pixels wide. The value knobs are
// numbered down the column and then across: column 2, row 1 is parameter 249 + 6 + 1 = 256 at x =
// 176, y = 84, and the last one is 272.
void TarnSequencerPanel::buildSteps() {
    CableConnectionManager* manager =
        facade_ != nullptr ? facade_->getConnectionManager() : nullptr;
    for (std::int32_t c = 0; c < 8; ++c) {
        const std::int32_t x = 44 * c;
        for (std::int32_t r = 0; r < 3; ++r)
            make<AKnob>(nullptr, 88 + x, 39 + 45 * r, knobA_.get(), facade_, 249 + 3 * c + r, -1);
        make<AKnob>(nullptr, 88 + x, 235, knobA_.get(), facade_, 360 + c, -1);
        // Bound to the same parameter as the knob before it, 360 + c, so the value can be set with
        // either control.
        make<ASelect>(nullptr, 101 + x, 223, select4020_.get(), facade_, 360 + c, kNextLabels, 10);
        // Parameters from 722 on come in fours for each step: this list, two switches and the
        // jack. Column 2 uses 730 to 733, and column 7 ends at 753.
        make<ASelect>(nullptr, 83 + x, 203, select4020_.get(), facade_, 722 + 4 * c, kWaitLabels,
                      8);
        make<ASwitch>(nullptr, 123 + x, 174, smallOnStyle_.get(), facade_, 723 + 4 * c);
        make<ASwitch>(nullptr, 101 + x, 199, smallOffStyle_.get(), facade_, 724 + 4 * c);
        make<AKickButton>(nullptr, 100 + x, 283, smallOnStyle_.get(), facade_, 371 + c);
        auto* input = make<ACableInput>(nullptr, 79 + x, 283, jackStyle_.get(), facade_,
                                        725 + 4 * c, kStepNames[c], 2);
        // Without a manager the jack is still placed in the panel, but it is not registered for
        // cables.
        if (manager != nullptr) manager->addInput(input, kModule);
        stepLamps_[static_cast<std::size_t>(c)] =
            std::make_unique<ALamp>(TarnGuiInterface::getSwitchStyle(1));
        stepLamps_[static_cast<std::size_t>(c)]->setPosition(102 + x, 21);
        addComponent(stepLamps_[static_cast<std::size_t>(c)].get());
    }
    static const char* const kLineNames[] = {"Sequencer line 1", "Sequencer line 2",
                                             "Sequencer line 3"};
    for (std::int32_t r = 0; r < 3; ++r) {
        // One button and one jack for each row of values, on the same 45 pixel pitch as the knobs:
        // parameters 368 to 370 and 719 to 721.
        make<AKickButton>(nullptr, 472, 53 + 45 * r, smallOnStyle_.get(), facade_, 368 + r);
        auto* input = make<ACableInput>(nullptr, 451, 54 + 45 * r, jackStyle_.get(), facade_,
                                        719 + r, kLineNames[r], 2);
        if (manager != nullptr) manager->addInput(input, kModule);
    }
    make<ASelect>(nullptr, 472, 205, select4021_.get(), facade_, 718, kFourthLabels, 12);
    constexpr std::int32_t kGlideY[] = {39, 85, 129, 188};
    for (std::int32_t k = 0; k < 4; ++k)
        make<AKnob>(nullptr, 495, kGlideY[k], knobA_.get(), facade_, 237 + k, -1);
}

void TarnSequencerPanel::buildClock() {
    CableConnectionManager* manager =
        facade_ != nullptr ? facade_->getConnectionManager() : nullptr;
    make<AKnob>(nullptr, 19, 36, knobB_.get(), facade_, 236, -1);
    cycleLamp_ = std::make_unique<ALamp>(lampStyle_.get());
    cycleLamp_->setPosition(38, 17);
    cycleLamp_->setState(0);
    addComponent(cycleLamp_.get());
    make<ASwitch>(nullptr, 34, 95, syncStyle_.get(), facade_, 388);
    // This style comes from the shared table, so the panel uses it without owning it.
    make<ASwitch>(nullptr, 33, 175, TarnGuiInterface::getSwitchStyle(5), facade_, 387);
    // Inverted: a press sends 0 and the release 1.
    make<AKickButton>(nullptr, 22, 130, smallOnStyle_.get(), facade_, 358)->setInverted(1);
    make<AKickButton>(nullptr, 53, 130, smallOffStyle_.get(), facade_, 359)->setInverted(1);
    struct Jack {
        std::int32_t id;
        const char* name;
        std::int32_t x, y;
    };
    constexpr Jack kJacks[] = {{755, "Sequencer LFO on", 22, 156},
                               {756, "Sequencer LFO off", 53, 156},
                               {757, "Sequencer next", 45, 283}};
    for (const Jack& j : kJacks) {
        auto* input =
            make<ACableInput>(nullptr, j.x, j.y, jackStyle_.get(), facade_, j.id, j.name, 2);
        if (manager != nullptr) manager->addInput(input, kModule);
    }
    make<AKnob>(nullptr, 25, 221, knobA_.get(), facade_, 241, -1);
    // The trigger outputs appear only in the menus of trigger inputs.
    auto output = [&](std::int32_t port, const char* name) {
        // The outputs are kept alive here because the panel never adds them as children; the
        // manager is given the raw pointer. The cast back from AComponent holds because the
        // element was created as an ACableOutput just above.
        triggerOutputs_.push_back(
            std::make_unique<ACableOutput>(jackStyle_.get(), facade_, port, name, 2));
        if (manager != nullptr)
            manager->addOutput(static_cast<ACableOutput*>(triggerOutputs_.back().get()), kModule);
    };
    output(108, "Sequencer trigger");
    for (std::int32_t c = 0; c < 8; ++c)
        output(109 + c, kStepNames[c]);
}

void TarnSequencerPanel::buildFilterBank() {
    // The knobs fill each column downwards before going right. For i = 7 the column is 2 and the
    // row is 1, which gives x = 663, y = 114, parameter 171 and the name of the 1400 Hz band. The
    // lowest and the highest band follow separately as 163 and 176, so the gains run from 163 to
    // 176 in order of frequency.
    for (std::int32_t i = 0; i < 12; ++i) {
        make<AKnob>(nullptr, 575 + 44 * (i / 3), 39 + 75 * (i % 3), knobA_.get(), facade_, 164 + i,
                    -1)
            ->setName(kBandGainNames[i]);
    }
    make<AKnob>(nullptr, 548, 128, knobC_.get(), facade_, 163, -1)->setName("85 Hz Band Gain");
    make<AKnob>(nullptr, 755, 128, knobC_.get(), facade_, 176, -1)->setName("8000 Hz Band Gain");
    for (std::int32_t i = 0; i < 12; ++i) {
        // Same walk as for the gains, so each Q knob sits 12 pixels right of and 46 below the gain
        // knob of its band.
        make<AKnob>(nullptr, 587 + 44 * (i / 3), 85 + 75 * (i % 3), knobC_.get(), facade_, 177 + i,
                    -1)
            ->setName(kBandQNames[i]);
    }
    make<AKnob>(nullptr, 675, 282, knobC_.get(), facade_, 189, -1)->setName("Filter Bank Gain");
    make<AKickButton>(nullptr, 721, 282, smallOnStyle_.get(), facade_, 814);
    make<ASwitch>(nullptr, 570, 274, send1Style_.get(), facade_, 352);
    make<ASwitch>(nullptr, 613, 274, send2Style_.get(), facade_, 353);
}

void TarnSequencerPanel::buildDelay() {
    constexpr std::int32_t kRows[] = {69, 119, 169, 219};
    // Two knobs to a row: k = 5 is odd, so it goes to x = 833 in row 2, y = 169, with parameter
    // 278.
    for (std::int32_t k = 0; k < 8; ++k)
        make<AKnob>(nullptr, k % 2 == 0 ? 789 : 833, kRows[k / 2], knobA_.get(), facade_, 273 + k,
                    -1);
    make<ASwitch>(nullptr, 791, 274, send1Style_.get(), facade_, 350);
    make<ASwitch>(nullptr, 834, 274, send2Style_.get(), facade_, 351);
    make<ASwitch>(nullptr, 824, 34, syncStyle_.get(), facade_, 384);
}

void TarnSequencerPanel::buildEffects() {
    // Controls made with a group stay out of the panel until showEffect() adds them, so both sets
    // can use the same area.
    make<ASwitch>(&chorus_, 907, 29, chorusTypeStyle_.get(), facade_, 348);
    make<AKnob>(&chorus_, 906, 69, knobA_.get(), facade_, 283, -1);
    make<AKnob>(&chorus_, 884, 119, knobA_.get(), facade_, 282, -1);
    make<AKnob>(&chorus_, 928, 119, knobA_.get(), facade_, 281, -1);
    make<AKnob>(&chorus_, 884, 169, knobA_.get(), facade_, 284, -1);
    make<AKnob>(&chorus_, 928, 169, knobA_.get(), facade_, 285, -1);
    make<AKnob>(&chorus_, 928, 219, knobA_.get(), facade_, 287, -1);
    AKnobStyle* shared = TarnGuiInterface::getKnobStyle(0);
    make<AKnob>(&phaser_, 885, 69, shared, facade_, 292, -1);
    make<AKnob>(&phaser_, 929, 69, shared, facade_, 288, -1);
    make<AKnob>(&phaser_, 885, 119, shared, facade_, 290, -1);
    make<ASwitch>(&phaser_, 937, 137, phaserTypeStyle_.get(), facade_, 349);
    make<AKnob>(&phaser_, 885, 169, shared, facade_, 293, -1);
    make<AKnob>(&phaser_, 929, 169, shared, facade_, 289, -1);
    make<AKnob>(&phaser_, 929, 219, shared, facade_, 291, -1);
    // This knob and the two sends belong to no group and stay in the panel with either effect. The
    // phaser group leaves this place free for the knob.
    make<AKnob>(nullptr, 884, 219, knobA_.get(), facade_, 286, -1);
    make<ASwitch>(nullptr, 886, 274, send1Style_.get(), facade_, 346);
    make<ASwitch>(nullptr, 929, 274, send2Style_.get(), facade_, 347);
}

ALamp* TarnSequencerPanel::getStepLamp(std::int32_t step) const {
    // A step outside 0 to 7 gives null.
    return step >= 0 && step < 8 ? stepLamps_[static_cast<std::size_t>(step)].get() : nullptr;
}

// The id is not looked at, because the panel registers for kEffectSelect only. On the UI thread an
// order still waiting in wantedState_ is dropped first, or the next idle() would put the older
// state back over this one. A value of exactly 0.5 counts as chorus.
void TarnSequencerPanel::parameterChanged(std::int32_t, float value) {
    const std::int32_t state = value > 0.5F ? 1 : 0;
    if (std::this_thread::get_id() == uiThread_) {
        wantedState_.store(kNothingWanted);
        showEffect(state);
        return;
    }
    wantedState_.store(state);
}

// Swaps the groups only when the state differs from the one shown, so a repeated value does not
// add the same controls twice. On the first call the group taken out was never added, so
// removeComponent() has to accept a component that is not a child. The selector frame moves to the
// chosen effect.
void TarnSequencerPanel::showEffect(std::int32_t state) {
    if (state == 1 && effectState_ != 1) {
        for (auto& c : chorus_)
            removeComponent(c.get());
        for (auto& c : phaser_)
            addComponent(c.get());
        effectState_ = 1;
        selectorFrame_->setBounds(905, 15, 49, 15);
    } else if (state == 0 && effectState_ != 0) {
        for (auto& c : phaser_)
            removeComponent(c.get());
        for (auto& c : chorus_)
            addComponent(c.get());
        effectState_ = 0;
        selectorFrame_->setBounds(913, 15, 30, 9);
    }
    invalidate();
}

bool TarnSequencerPanel::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    // The area above the section works as a toggle, with both edges included. The click is
    // consumed even without a facade.
    if (x >= 900 && x <= 939 && y >= 5 && y <= 24) {
        if (facade_ != nullptr) {
            const float v = facade_->getParameter(kEffectSelect);
            // Only the parameter is changed here; the controls follow when the change is reported
            // to parameterChanged(). The 0.5 threshold is the same in both places.
            facade_->setParameter(kEffectSelect, v > 0.5F ? 0.0F : 1.0F);
        }
        return true;
    }
    return APanel::mouseDown(x, y, buttons);
}

void TarnSequencerPanel::drawBackground(CDrawContext* context, const CRect& area,
                                        const CPoint& offset, std::int32_t alpha) {
    APanel::drawBackground(context, area, offset, alpha);
    CBitmap* section = effectState_ == 0 ? chorusSection_ : phaserSection_;
    if (section == nullptr) return;
    // The area in panel coordinates, cut to the section.
    CRect part(offset.x, offset.y, offset.x + area.width(), offset.y + area.height());
    // For an area at (100, 50), 100 pixels square, with offset (850, 0), the part is (850, 0, 950,
    // 100) and is cut to (897, 20, 950, 100). The target becomes (147, 70, 200, 150), and the
    // source starts at (0, 0) of the picture.
    part.bound(kSection);
    if (part.isEmpty()) return;
    const CRect target(area.left + part.left - offset.x, area.top + part.top - offset.y,
                       area.left + part.right - offset.x, area.top + part.bottom - offset.y);
    const CPoint source(part.left - kSection.left, part.top - kSection.top);
    // Values from 255 up draw the picture opaque. Below that only the lower end needs a limit
    // before the cast to a byte, where a negative number would wrap.
    if (alpha >= 255) {
        section->draw(context, target, source);
    } else {
        section->drawAlphaBlend(context, target, source,
                                static_cast<unsigned char>(std::max(alpha, 0)));
    }
}

void TarnSequencerPanel::idle() {
    // Reading and clearing are one atomic step, so a state stored by another thread just
    // afterwards is kept for the next idle.
    const std::int32_t wanted = wantedState_.exchange(kNothingWanted);
    if (wanted != kNothingWanted) showEffect(wanted);
    if (facade_ != nullptr) {
        const std::int32_t step = facade_->getSequencerStep();
        // A step outside 0 to 7 leaves the last lamp lit. litStep_ takes checked values only, so
        // it can be used as an index below.
        if (step >= 0 && step < 8 && step != litStep_) {
            stepLamps_[static_cast<std::size_t>(litStep_)]->setState(0);
            stepLamps_[static_cast<std::size_t>(step)]->setState(1);
            litStep_ = step;
        }
        // The sample of LFO 2's flag taken once for this idle, shared with the design panel's
        // lamp so both blink together.
        cycleLamp_->setState(facade_->lfo2CycleSample() != 0 ? 1 : 0);
    }
    APanel::idle();
}
