/*
 * Builds the playing panel's widgets on the facade's ids and keeps its lamps and pad displays in
 * step with the cords. The constructor places the widgets, hands the keyboard and the four pad
 * displays to the router and registers six keyboard outputs with the connection manager. A change
 * on a watched input only raises a flag; idle turns it into lamp states on the UI thread and
 * refreshes the pad displays at a slower pace. The destructor withdraws from the router what the
 * constructor gave it.
 */
#include "editor/tarn_keyboard_panel.h"

#include "editor/tarn_connection_manager.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/jacks.h"
#include "gui/controls/display.h"
#include "gui/controls/hit_zone.h"
#include "gui/controls/joystick.h"
#include "gui/controls/keyboard.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "gui/controls/select.h"
#include "gui/controls/slider.h"
#include "gui/controls/switch.h"

#include <cstdio>
#include <string>

namespace {

constexpr CColor kLabelColour{255, 224, 0, 255};
// The cut-off inputs whose cords light the lamps.
constexpr std::array<std::int32_t, 3> kFilterInputs{577, 582, 587};

CBitmap* bitmap(std::int32_t id) {
    return TarnGuiInterface::getBitmap(id);
}

// The 128 note names, made once per process.
struct NoteLabels {
    // The pointers refer into this object's own strings, so a copy would still point at the
    // original's text. Use the one instance through noteLabels() and never change texts after
    // construction.
    NoteLabels() {
        static const char* const kPitchClasses[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};
        for (int n = 0; n < 128; ++n) {
            // The remainder picks the pitch class and the quotient the octave, which starts at -2:
            // 60 gives 60 % 12 = 0 and 60 / 12 - 2 = 3, so "C3"; 127 gives 7 and 8, so "G8".
            texts[static_cast<std::size_t>(n)] =
                std::string(kPitchClasses[n % 12]) + std::to_string(n / 12 - 2);
            pointers[static_cast<std::size_t>(n)] = texts[static_cast<std::size_t>(n)].c_str();
        }
    }
    std::array<std::string, 128> texts;
    std::array<const char*, 128> pointers{};
};

// Built at the first call and returned by reference, so the label pointers given to the selectors
// stay valid after any one panel is gone.
const NoteLabels& noteLabels() {
    static const NoteLabels labels;
    return labels;
}

// Indexed by selector position, not by voice number: position 11 reads "12", but 12 reads "16" and
// 13 reads "32". The constructor passes the count 14 by hand, so change both together.
const char* const kVoiceLabels[] = {"1", "2", "3",  "4",  "5",  "6",  "7",
                                    "8", "9", "10", "11", "12", "16", "32"};

// The caller must keep the result: the widgets get only a raw pointer to it, which is why each
// style ends up in a panel member.
std::unique_ptr<ASwitchStyle> switchStyle(std::int32_t id, std::int32_t width, std::int32_t height,
                                          std::int32_t positions, bool transparent = false) {
    return std::make_unique<ASwitchStyle>(bitmap(id), width, height, positions, transparent);
}

std::unique_ptr<ASelectStyle> selectStyle() {
    auto style = std::make_unique<ASelectStyle>();
    style->bitmap = bitmap(4020);
    style->width = 18;
    style->height = 11;
    style->fontSize = 10;
    style->textColor = kLabelColour;
    return style;
}

} // namespace

// The range is checked before the table is touched; a note outside 0..127 yields an empty string,
// not null.
const char* TarnKeyboardPanel::noteLabel(std::int32_t note) {
    if (note < 0 || note > 127) return "";
    return noteLabels().pointers[static_cast<std::size_t>(note)];
}

// The date and time are those of compiling this source file, so rebuilding other files alone
// leaves them as they were.
std::string TarnKeyboardPanel::aboutText() {
    char text[256];
    std::snprintf(text, sizeof text, "%s (%s / %s)", "Version 2.2", __DATE__, __TIME__);
    return text;
}

// Takes ownership of the component through children_, since addComponent does not. The returned
// pointer is only borrowed and lasts as long as the panel.
template <class T> T* TarnKeyboardPanel::place(T* component, std::int32_t x, std::int32_t y) {
    component->setPosition(x, y);
    addComponent(component);
    children_.emplace_back(component);
    return component;
}

TarnKeyboardPanel::TarnKeyboardPanel(TarnInterface* facade, TarnGuiInterface* router)
    : facade_(facade), router_(router) {
    setBounds(0, 0, kWidth, kHeight);
    InstrumentInterface* f = facade_;

    wheelStyle_ = std::make_unique<AKnobStyle>(bitmap(6000), 23, 75, 64, true, nullptr);
    wheelStyle_->circularAllowed = false;
    knobStyle_ = std::make_unique<AKnobStyle>(bitmap(6004), 44, 45, 64, true, nullptr);
    auto* bend = place(new AKnob(wheelStyle_.get(), f, 243), 115, 191);
    // The bend wheel returns to 0.5, the middle of its travel; the modulation wheel beside it has
    // no spring and stays where it is left.
    bend->setSpringBack(true, 0.5f, 200);
    place(new AKnob(wheelStyle_.get(), f, 244), 152, 191);
    for (std::int32_t n = 0; n < 3; ++n)
        place(new AKnob(knobStyle_.get(), f, 40 + 7 * n), 844 + 44 * n, 48);

    keyboard_ = place(new AKeyboard(f), 207, 167);
    if (router_ != nullptr) router_->setKeyboard(keyboard_);

    padStyle_ = std::make_unique<AJoystickStyle>(bitmap(8000), bitmap(8001), bitmap(8002), 84, 81,
                                                 16, 14, 22, 19, 55, 52, 9);
    place(new AJoystick(padStyle_.get(), f, 245, 246), 649, 51);
    place(new AJoystick(padStyle_.get(), f, 247, 248), 754, 51);

    envelopeStyle_ = std::make_unique<ASliderStyle>(bitmap(3001), 26, 57, 26, 15, 42);
    // Ids in left-to-right order, not ascending. The second row adds 8, so the upper sliders drive
    // 0, 2, 5, 3 and the lower ones 8, 10, 13, 11.
    const std::int32_t envelope[] = {0, 2, 5, 3};
    for (std::int32_t row = 0; row < 2; ++row)
        for (std::int32_t n = 0; n < 4; ++n)
            place(new ASlider(envelopeStyle_.get(), f, envelope[n] + 8 * row), 452 + 26 * n,
                  row == 0 ? 26 : 88);

    // Each of the four followers owns a block of seven ids from 450 on, hence the step of 7 here
    // and below: this knob is 451, 458, 465 and 472.
    for (std::int32_t n = 0; n < 4; ++n)
        place(new AKnob(knobStyle_.get(), f, 451 + 7 * n), 155 + 69 * n, 18);
    place(new AKnob(knobStyle_.get(), f, 344), 29, 31);
    place(new AKnob(knobStyle_.get(), f, 345), 75, 31);
    place(new AKnob(knobStyle_.get(), f, 342), 586, 30);
    place(new AKnob(knobStyle_.get(), f, 343), 586, 89);

    modeStyle_ = switchStyle(4003, 54, 27, 3, true);
    place(new ASwitch(modeStyle_.get(), f, 381), 46, 76);

    noteStyle_ = selectStyle();
    const char* const* notes = noteLabels().pointers.data();
    struct Selector {
        std::int32_t firstId;
        std::int32_t dx;
        std::int32_t y;
    };
    // The first two selectors are stacked on the column's centre, the last two share a row, 11
    // pixels either side of it. For the first follower 453 lands at x 168 - 11 = 157 and 454 at
    // 179.
    const Selector selectors[] = {{450, 0, 63}, {452, 0, 75}, {453, -11, 87}, {454, 11, 87}};
    for (const Selector& s : selectors)
        for (std::int32_t n = 0; n < 4; ++n)
            place(new ASelect(noteStyle_.get(), f, s.firstId + 7 * n, notes, 128),
                  168 + 69 * n + s.dx, s.y);

    place(new AKnob(knobStyle_.get(), f, 160), 58, 191);

    portamentoFollowStyle_ = switchStyle(4018, 34, 34, 3);
    pitchBendFollowStyle_ = switchStyle(4019, 31, 34, 3);
    for (std::int32_t n = 0; n < 4; ++n) {
        place(new ASwitch(portamentoFollowStyle_.get(), f, 455 + 7 * n), 182 + 69 * n, 114);
        place(new ASwitch(pitchBendFollowStyle_.get(), f, 456 + 7 * n), 151 + 69 * n, 114);
    }

    legatoStyle_ = switchStyle(4012, 21, 21, 2);
    // The flag belongs to the style, not to the switch, so legato and retrigger need separate
    // styles although bitmap and size are the same.
    legatoStyle_->reversed = true;
    place(new ASwitch(legatoStyle_.get(), f, 382), 36, 124);
    retriggerStyle_ = switchStyle(4012, 21, 21, 2);
    place(new ASwitch(retriggerStyle_.get(), f, 383), 94, 124);

    displayStyle_ = std::make_unique<ADisplayStyle>();
    displayStyle_->bitmap = bitmap(4023);
    displayStyle_->width = 65;
    displayStyle_->height = 11;
    displayStyle_->fontSize = 8;
    displayStyle_->textColor = kLabelColour;
    displayStyle_->alignment = 0;
    displayStyle_->fontStyle = 0;
    // Two displays above each pad, the first pad's pair before the second's. This order fixes
    // which display the router knows as 1 to 4.
    const std::int32_t displayAt[4][2] = {{659, 18}, {659, 32}, {764, 18}, {764, 32}};
    for (std::size_t n = 0; n < 4; ++n)
        displays_[n] =
            place(new ADisplay(displayStyle_.get(), ""), displayAt[n][0], displayAt[n][1]);
    if (router_ != nullptr) {
        router_->setConnectionDisplay1(displays_[0]);
        router_->setConnectionDisplay2(displays_[1]);
        router_->setConnectionDisplay3(displays_[2]);
        router_->setConnectionDisplay4(displays_[3]);
    }

    // Bitmaps 5001 and 4008 are shared with styles that draw them keyed, so their corners are
    // the key colour: drawn opaque they would show green squares.
    lampStyle_ = switchStyle(5001, 17, 15, 2, true);
    for (std::size_t n = 0; n < 3; ++n)
        lamps_[n] = place(new ALamp(lampStyle_.get()), 857 + 44 * static_cast<std::int32_t>(n), 33);

    voiceStyle_ = selectStyle();
    place(new ASelect(voiceStyle_.get(), f, 798, kVoiceLabels, 14), 101, 87);
    portamentoStyle_ = switchStyle(4008, 30, 14, 2, true);
    place(new ASwitch(portamentoStyle_.get(), f, 357), 65, 250);
    place(new AKnob(TarnGuiInterface::getKnobStyle(5), f, 315), 65, 123);

    about_ = place(new AHitZone(0, this), 886, 115);
    // place() sets only a position; the zone gets its clickable size here.
    about_->setBounds(886, 115, 90, 30);

    // The keyboard's outputs that only the connection menus offer: never drawn.
    jackStyle_ = std::make_unique<AJackStyle>(bitmap(9001), 21, 21, true);
    struct Output {
        std::int32_t id;
        const char* name;
    };
    const Output outputs[] = {{77, "Keyboard trigger On"}, {78, "Keyboard trigger Off"},
                              {79, "Keyboard follow 1"},   {80, "Keyboard follow 2"},
                              {81, "Keyboard follow 3"},   {82, "Keyboard follow 4"}};
    CableConnectionManager* manager = f != nullptr ? f->getConnectionManager() : nullptr;
    for (const Output& o : outputs) {
        outputs_.push_back(std::make_unique<ACableOutput>(jackStyle_.get(), f, o.id, o.name, 2));
        // The manager gets a raw pointer. It stays valid while outputs_ grows, because the vector
        // moves the owning pointers and not the outputs themselves.
        if (manager != nullptr) manager->addOutput(outputs_.back().get(), "Keyboard");
    }

    // Registered only after the lamps exist. The direct call below is needed because receptors
    // report changes, not the cords already present when the panel opens.
    for (const std::int32_t id : kFilterInputs)
        if (router_ != nullptr) router_->addReceptor(id, this);
    showInputLamps();
}

// The children are detached while they still exist, since the base panel holds raw pointers to
// them and is destroyed after this class's members.
TarnKeyboardPanel::~TarnKeyboardPanel() {
    for (const auto& child : children_)
        removeComponent(child.get());
    if (router_ == nullptr) return;
    for (const std::int32_t id : kFilterInputs)
        router_->removeReceptor(id, this);
    // Cleared only if the router still holds this panel's keyboard, so one set later by another
    // panel stays in place.
    if (router_->getKeyboard() == keyboard_) router_->setKeyboard(nullptr);
    const std::array<ADisplay*, 4> none{};
    if (displays_ != none) {
        router_->setConnectionDisplay1(nullptr);
        router_->setConnectionDisplay2(nullptr);
        router_->setConnectionDisplay3(nullptr);
        router_->setConnectionDisplay4(nullptr);
    }
}

// The value is ignored: whether a lamp lights depends on the input having a source, which
// showInputLamps asks for itself.
void TarnKeyboardPanel::parameterChanged(std::int32_t id, float) {
    // Any thread: the lamps are set from the cords at the next idle.
    for (const std::int32_t input : kFilterInputs)
        if (input == id) lampsChanged_.store(true);
}

// Lamp n shows input n of kFilterInputs. A source of 0 or more counts as fed; without a facade all
// three lamps are off.
void TarnKeyboardPanel::showInputLamps() {
    for (std::size_t n = 0; n < kFilterInputs.size(); ++n) {
        const bool fed = facade_ != nullptr && facade_->sourceOfInput(kFilterInputs[n]) >= 0;
        lamps_[n]->setState(fed ? 1 : 0);
    }
}

void TarnKeyboardPanel::idle() {
    // The flag is cleared before the cords are read, so a change arriving meanwhile raises it
    // again and is picked up at the next idle.
    if (lampsChanged_.exchange(false)) showInputLamps();
    // The old count is compared, then raised: with a period of 12 the test is > 10, first true at
    // the old value 11, which is the twelfth call. The count restarts even if there is no manager
    // to refresh.
    if (idleCount_++ > kPadDisplayPeriod - 2) {
        auto* manager = facade_ != nullptr
                            ? dynamic_cast<TarnConnectionManager*>(facade_->getConnectionManager())
                            : nullptr;
        if (manager != nullptr) manager->updatePadDisplays();
        idleCount_ = 0;
    }
    APanel::idle();
}

void TarnKeyboardPanel::hitZoneClicked(std::int32_t) {
    // The temporary string lives until showMessage returns, so its pointer is valid throughout the
    // call.
    if (facade_ != nullptr) facade_->showMessage("Tarn Weave 2", aboutText().c_str());
}
