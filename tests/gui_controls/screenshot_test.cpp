// One of each control in its states, drawn from the plug-in's artwork on a dark panel with an
// open MIDI control window, written as a PNG for a look. Also checks that nothing of the
// transparent green shows.
#include "gui/bitmap_cache.h"
#include "gui/controls/buttons.h"
#include "gui/controls/choice.h"
#include "gui/controls/display.h"
#include "gui/controls/joystick.h"
#include "gui/controls/keyboard.h"
#include "gui/controls/knob.h"
#include "gui/controls/lamp.h"
#include "gui/controls/select.h"
#include "gui/controls/slider.h"
#include "gui/controls/switch.h"
#include "platform/gui/offscreen_context.h"
#include "tests/gui_controls/controls_fixture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tw::gui::controls_test {
namespace {

// Lays out a panel of controls with chosen values, renders it once into an offscreen context and
// saves the picture, then searches the pixels for the transparent colour. Each group sets its
// parameters in the fake instrument first and then hands new controls to place, which positions
// them, adds a caption and keeps them alive. The panel holds plain pointers to controls owned by
// the fixture, so they must be detached before they are deleted. The MIDI window belongs to root
// rather than to the panel and is drawn in a second pass.
constexpr CColor kLabel{200, 200, 196, 255};
constexpr std::int32_t kWidth = 1100;
constexpr std::int32_t kHeight = 530;

// The dark panel with a caption over each group.
class ShowcasePanel : public Backdrop {
public:
    struct Caption {
        CRect rect;
        std::string text;
    };
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
        APanel::draw(context, x, y);
        context->setFontColor(kLabel);
        context->setFont(kNormalFontSmaller, 10, kNormalFace);
        for (const Caption& c : captions) {
            // Captions are stored in panel coordinates. The offset goes to a copy, as shifting the
            // stored rectangle would move the text further at each draw.
            CRect r = c.rect;
            r.offset(x, y);
            context->drawString(c.text.c_str(), r, false, kCenterText);
        }
    }
    std::vector<Caption> captions;
};

class Screenshot : public ClockFixture {
protected:
    Screenshot() { retainBitmapCache(); }
    ~Screenshot() override {
        for (auto& c : controls)
            panel.removeComponent(c.get());
        // Emptied by hand because members are destroyed only after this body has run; the controls
        // have to be gone before the bitmap cache is released.
        controls.clear();
        releaseBitmapCache();
    }

    // At (x, y); a control whose panel gives its size gets width x height.
    template <typename T>
    T* place(std::unique_ptr<T> control, std::int32_t x, std::int32_t y,
             const char* caption = nullptr, std::int32_t width = 0, std::int32_t height = 0) {
        // Taken before the pointer is moved into the list below, after which control is empty.
        T* raw = control.get();
        if (width > 0) {
            raw->setBounds(x, y, width, height);
        } else {
            raw->setPosition(x, y);
        }
        panel.addComponent(raw);
        // The caption is a strip 12 pixels high that ends 2 above the control and reaches 20 past
        // it on both sides. A control 44 wide at (30, 30) gets (10, 16, 94, 28). The width is read
        // after the control has been sized.
        if (caption != nullptr) {
            panel.captions.push_back(
                {CRect(x - 20, y - 14, x + raw->getWidth() + 20, y - 2), caption});
        }
        controls.push_back(std::move(control));
        return raw;
    }
    // Counts up before returning, so the first id is 101. The first two knobs therefore get the
    // parameters named Cutoff and Resonance.
    std::int32_t nextId() { return ++lastId; }

    ShowcasePanel panel;
    std::vector<std::unique_ptr<AComponent>> controls;
    std::int32_t lastId = 100;
};

TEST_F(Screenshot, EveryControlInItsStates) {
    panel.setBounds(0, 0, kWidth, kHeight);
    root.addComponent(&panel);
    fake.names = {{101, "Cutoff"}, {102, "Resonance"}};

    // Knobs: the common strip at 0, 0.5 and 1, a six-position knob, the very large knob, dimmed.
    AKnobStyle knobStyle(getCachedBitmap(6001), 44, 42, 64, true, nullptr);
    AKnobStyle sixStyle(getCachedBitmap(6012), 53, 41, 6, true, nullptr);
    AKnobStyle largeStyle(getCachedBitmap(6100), 95, 95, 64, true, nullptr);
    AKnobStyle smallStyle(getCachedBitmap(6005), 27, 24, 64, true, nullptr);
    const std::vector<std::pair<float, const char*>> knobValues = {
        {0.0F, "0"}, {0.5F, "0.5"}, {1.0F, "1"}};
    std::int32_t x = 30;
    for (const auto& [value, caption] : knobValues) {
        const std::int32_t id = nextId();
        // Stored before the knob is built, since a later write to params would not be reported to
        // it.
        fake.params[id] = value;
        place(std::make_unique<AKnob>(&knobStyle, &fake, id), x, 30, caption);
        x += 70;
    }
    for (const float value : {0.0F, 0.6F}) {
        const std::int32_t id = nextId();
        fake.params[id] = value;
        place(std::make_unique<AKnob>(&sixStyle, &fake, id), x, 30, "6 steps");
        x += 75;
    }
    {
        const std::int32_t id = nextId();
        fake.params[id] = 0.3F;
        place(std::make_unique<AKnob>(&smallStyle, &fake, id), x, 38, "small");
        x += 60;
        const std::int32_t big = nextId();
        fake.params[big] = 0.75F;
        place(std::make_unique<AKnob>(&largeStyle, &fake, big), x, 20, "large");
    }

    // Switches: two and three positions, disabled, kick button up and pressed.
    ASwitchStyle twoStyle(getCachedBitmap(4000), 40, 29, 2, false);
    ASwitchStyle threeStyle(getCachedBitmap(4003), 54, 27, 3, true);
    ASwitchStyle slideStyle(getCachedBitmap(4004), 44, 26, 3, true);
    ASwitchStyle toggleStyle(getCachedBitmap(4006), 22, 29, 2, true);
    ASwitchStyle kickStyle(getCachedBitmap(4011), 21, 21, 2, false);
    kickStyle.reversed = true; // the strip's dark frame first: dark at rest, lit while pressed
    x = 30;
    // The middle of each half, well away from the point where the switch changes over. The
    // three-position strips below use the middles of the thirds in the same way: 1/6, 1/2 and 5/6.
    for (const float value : {0.25F, 0.75F}) {
        const std::int32_t id = nextId();
        fake.params[id] = value;
        place(std::make_unique<ASwitch>(&twoStyle, &fake, id), x, 150, "switch");
        x += 60;
    }
    for (const float value : {1.0F / 6, 0.5F, 5.0F / 6}) {
        const std::int32_t id = nextId();
        fake.params[id] = value;
        place(std::make_unique<ASwitch>(&threeStyle, &fake, id), x, 150, "3 positions");
        x += 70;
    }
    for (const float value : {1.0F / 6, 5.0F / 6}) {
        const std::int32_t id = nextId();
        fake.params[id] = value;
        place(std::make_unique<ASwitch>(&slideStyle, &fake, id), x, 150, "slide");
        x += 60;
    }
    for (const float value : {0.25F, 0.75F}) {
        const std::int32_t id = nextId();
        fake.params[id] = value;
        place(std::make_unique<ASwitch>(&toggleStyle, &fake, id), x, 150, "toggle");
        x += 45;
    }
    auto* disabled =
        place(std::make_unique<ASwitch>(&toggleStyle, &fake, nextId()), x, 150, "disabled");
    disabled->setEnabled(false);
    x += 55;
    place(std::make_unique<AKickButton>(&kickStyle, &fake, nextId()), x, 152, "kick");
    x += 45;
    auto* kicked =
        place(std::make_unique<AKickButton>(&kickStyle, &fake, nextId()), x, 152, "pressed");
    // No mouseUp follows, which keeps the button pressed until the picture is drawn.
    kicked->mouseDown(5, 5, kLButton);

    // Selector, sliders at 0, 0.5 and 1, lamps off and on.
    static const char* const kModes[] = {"LP", "HP", "BP", "BR"};
    ASelectStyle selectStyle{getCachedBitmap(4020), 18, 11, 10, CColor{255, 224, 0, 255}};
    x = 30;
    for (const float value : {0.0F, 2.0F / 3}) {
        const std::int32_t id = nextId();
        fake.params[id] = value;
        place(std::make_unique<ASelect>(&selectStyle, &fake, id, kModes, 4), x, 240, "select");
        x += 50;
    }
    ASliderStyle sliderStyle(getCachedBitmap(3001), 26, 57, 26, 15, 42);
    for (const float value : {0.0F, 0.5F, 1.0F}) {
        const std::int32_t id = nextId();
        fake.params[id] = value;
        place(std::make_unique<ASlider>(&sliderStyle, &fake, id), x, 222, "fader")->refresh();
        x += 45;
    }
    ASwitchStyle stepLamp(getCachedBitmap(5000), 18, 17, 2, true);
    ASwitchStyle activityLamp(getCachedBitmap(5001), 17, 15, 2, true);
    for (ASwitchStyle* style : {&stepLamp, &activityLamp}) {
        for (const std::int32_t state : {0, 1}) {
            place(std::make_unique<ALamp>(style), x, 240, state != 0 ? "lit" : "off")
                ->setState(state);
            x += 40;
        }
    }

    // XY pad, check boxes, learn button, choice, display.
    AJoystickStyle padStyle(getCachedBitmap(8000), getCachedBitmap(8001), getCachedBitmap(8002), 84,
                            81, 11, 10, 22, 19, 62, 60, 0);
    // Fixed ids are free here because nextId has only reached 124 by now. A layout with many more
    // controls would run into them.
    fake.params[150] = 0.3F;
    fake.params[151] = 0.6F;
    place(std::make_unique<AJoystick>(&padStyle, &fake, 150, 151), x + 10, 205, "XY pad", 84, 81);
    place(std::make_unique<ACheckBox>(nullptr), 30, 320, "box", 12, 12)->setChecked(true);
    place(std::make_unique<ALearnButton>(), 70, 320, "learn");
    static const char* const kChoices[] = {"Sine", "Triangle", "Saw"};
    AChoiceStyle choiceStyle{kChoices,   3, kNormalFont, 11, 0, CColor{255, 224, 0, 255},
                             kGreyCColor};
    place(std::make_unique<AChoice>(&choiceStyle, nullptr), 220, 318, "choice", 80, 16)
        ->setSelected(1);
    ADisplayStyle displayStyle;
    displayStyle.bitmap = getCachedBitmap(4023);
    displayStyle.width = 65;
    displayStyle.height = 11;
    displayStyle.fontSize = 9;
    displayStyle.textColor = CColor{255, 224, 0, 255};
    place(std::make_unique<ADisplay>(&displayStyle, "LFO 1"), 330, 320, "display");

    // The keyboard with a few notes lit, neighbours among them.
    auto* keyboard = place(std::make_unique<AKeyboard>(&fake), 60, 380, "keyboard", 776, 122);
    // 36 and 96 are the two end keys. 40 and 41 are white keys side by side, 60 to 62 light a
    // black key together with both its white neighbours, and 49 is a black key lit alone.
    for (const std::int32_t note : {36, 40, 41, 43, 49, 60, 61, 62, 71, 72, 95, 96}) {
        keyboard->setKeyState(note, 1);
    }

    // The MIDI control window of a knob with two parameters, its second one learning.
    fake.learnable = {101, 102};
    fake.controllers[101] = 74;
    // Shares its parameters with the first two knobs placed. Having two ids is what makes the
    // window a double one, with a panel for each.
    AKnob pair(&knobStyle, &fake, 101, 102);
    pair.setPosition(1040, 250);
    panel.addComponent(&pair);
    pair.mouseDown(5, 5, kLButton | kControl);
    pair.mouseUp(5, 5);
    auto* window = dynamic_cast<ADoubleControlWindow*>(root.getWindow());
    ASSERT_NE(window, nullptr);
    // Calls the panel's handler directly instead of clicking at root coordinates, so the window's
    // position does not matter.
    window->getSecondPanel().buttonPressed(&window->getSecondPanel().getLearnButton(), kLButton);

    COffscreenContext context(nullptr, kWidth, kHeight);
    // The window comes after the panel so that it lies on top of the controls it covers.
    root.draw(&context, 0, 0);
    DrawnAreas drawn;
    root.drawWindow(&context, 0, 0, drawn);
    // The folder may not exist yet; creating it when it is already there is not an error.
    std::filesystem::create_directories(TW_GUI_SCREENSHOTS);
    EXPECT_TRUE(context.writePng((std::string(TW_GUI_SCREENSHOTS) + "/controls.png").c_str()));

    std::int32_t green = 0;
    for (std::int32_t py = 0; py < kHeight; ++py) {
        for (std::int32_t px = 0; px < kWidth; ++px) {
            // Transparent areas of the artwork are green, so one such pixel means that a bitmap
            // was drawn without its transparency.
            if (context.getPoint(CPoint(px, py)).sameRgb(kGreenCColor)) ++green;
        }
    }
    EXPECT_EQ(green, 0);
    // This knob is a local and is destroyed before the fixture's destructor runs, which detaches
    // only the controls kept by place.
    panel.removeComponent(&pair);
}

} // namespace
} // namespace tw::gui::controls_test
