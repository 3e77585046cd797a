// Values outside 0..1 and values that are no numbers at all (from documents, chunks and hosts)
// reach every control: each shows the nearest end of its range, and the sanitizer build checks
// that no float converts out of the integer range on the way.
#include "gui/controls/choice.h"
#include "gui/controls/joystick.h"
#include "gui/controls/knob.h"
#include "gui/controls/select.h"
#include "gui/controls/slider.h"
#include "gui/controls/switch.h"
#include "tests/gui_controls/controls_fixture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tw::gui::controls_test {
namespace {

const char* const kLabels[128] = {"0", "1", "2", "3"};
const char* const kEntries[] = {"Sine", "Triangle", "Saw"};

struct Hostile {
    const char* name;
    float value;
    bool high; // shown as the top of the range
};
const std::vector<Hostile> kHostile = {
    {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
    {"+inf", std::numeric_limits<float>::infinity(), true},
    {"-inf", -std::numeric_limits<float>::infinity(), false},
    {"1e30", 1e30F, true},
    {"-1e30", -1e30F, false},
    {"2", 2.0F, true},
};

class UnitValueTest : public ClockFixture {};

TEST_F(UnitValueTest, EveryControlShowsTheNearestEndOfItsRange) {
    AKnobStyle knobStyle{nullptr, 40, 40, 64, true, nullptr};
    AKnobStyle otherKnobStyle{nullptr, 30, 30, 31, true, nullptr};
    ASwitchStyle switchStyle(nullptr, 20, 20, 3, true);
    ASelectStyle selectStyle{nullptr, 18, 11, 10, kWhiteCColor};
    ASliderStyle sliderStyle{nullptr, 26, 57, 26, 15, 42};
    AJoystickStyle padStyle{nullptr, nullptr, nullptr, 84, 81, 10, 10, 22, 19, 64, 60, 0};
    AChoiceStyle choiceStyle{kEntries, 3};
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        fake.params[1] = h.value;
        fake.params[2] = h.value;
        // Built while the value is already there, as the editor opens over a loaded document.
        AKnob knob(&knobStyle, &fake, 1);
        EXPECT_EQ(knob.getFrameIndex(), h.high ? 63 : 0);
        knob.setStyle(&otherKnobStyle);
        EXPECT_EQ(knob.getFrameIndex(), h.high ? 30 : 0);
        knob.setStyle(&knobStyle);
        fake.setParameter(1, 0.5F);
        fake.setParameter(1, h.value);
        EXPECT_EQ(knob.getFrameIndex(), h.high ? 63 : 0);
        fake.params[1] = 0.5F;
        knob.refresh();
        fake.params[1] = h.value;
        knob.refresh();
        EXPECT_EQ(knob.getFrameIndex(), h.high ? 63 : 0);

        ADoubleKnob doubleKnob(&knobStyle, &fake, 1, 2);
        fake.setParameter(1, h.value);
        EXPECT_EQ(doubleKnob.getFrameIndex(), h.high ? 63 : 0);

        ASwitch sw(&switchStyle, &fake, 1);
        EXPECT_EQ(sw.getPosition(), h.high ? 2 : 0);
        ASelect select(&selectStyle, &fake, 1, kLabels, 4);
        EXPECT_EQ(select.getIndex(), h.high ? 3 : 0);
        ASlider slider(&sliderStyle, &fake, 1);
        fake.setParameter(1, h.value);
        EXPECT_EQ(slider.getHandlePosition(), h.high ? 0 : 42);

        AJoystick pad(&padStyle, &fake, 1, 2);
        fake.setParameter(1, h.value);
        fake.setParameter(2, h.value);
        EXPECT_EQ(pad.getHandleFrame(), h.high ? 0 : 80);
        EXPECT_EQ(pad.getHandlePosition().x, h.high ? -1 : 63);
        EXPECT_EQ(pad.getHandlePosition().y, h.high ? 1 : 61);

        AChoice choice(&choiceStyle, nullptr);
        choice.parameterChanged(1, h.value);
        EXPECT_EQ(choice.getSelected(), h.high ? 2 : 0);
    }
}

} // namespace
} // namespace tw::gui::controls_test
