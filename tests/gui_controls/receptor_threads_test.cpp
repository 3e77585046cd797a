// The plug-in reports changes from its own threads (the note notices from the audio thread):
// the receptors of the knob, slider, pad and keyboard store and invalidate while the GUI
// thread draws them.
#include "gui/bitmap_cache.h"
#include "gui/controls/joystick.h"
#include "gui/controls/keyboard.h"
#include "gui/controls/knob.h"
#include "gui/controls/slider.h"
#include "platform/gui/offscreen_context.h"
#include "tests/gui_controls/controls_fixture.h"

#include <atomic>
#include <thread>

namespace tw::gui::controls_test {
namespace {

// Lets one thread report parameter and note changes to four controls while the test's own thread
// keeps drawing them into an offscreen context. The atomic flag ends the drawing loop once the
// 2000 rounds are through. After the join, one last change to three of the controls checks that
// they still take values correctly.
TEST(ReceptorThreads, ChangesFromAnotherThreadWhileTheGuiDraws) {
    retainBitmapCache();
    {
        FakeInstrument fake;
        AKnobStyle knobStyle(nullptr, 40, 40, 64, true, nullptr);
        ASliderStyle sliderStyle(nullptr, 26, 57, 26, 15, 42);
        AJoystickStyle padStyle(nullptr, nullptr, nullptr, 84, 81, 11, 10, 22, 19, 62, 60, 0);
        AKnob knob(&knobStyle, &fake, 1);
        ASlider slider(&sliderStyle, &fake, 2);
        AJoystick pad(&padStyle, &fake, 3, 4);
        AKeyboard keyboard(&fake);
        keyboard.setBounds(0, 0, 776, 122);
        std::atomic<bool> done{false};
        std::thread plugin([&] {
            for (int i = 0; i < 2000; ++i) {
                const float v = static_cast<float>(i % 100) / 100.0F;
                knob.parameterChanged(1, v);
                slider.parameterChanged(2, v);
                pad.parameterChanged(3, v);
                // Covers the keyboard's whole range, notes 36 to 96. As 61 is odd, a note that was
                // switched on in one pass is switched off in the next, so each key changes both
                // ways.
                keyboard.setKeyState(36 + i % 61, i % 2);
            }
            done = true;
        });
        COffscreenContext context(nullptr, 776, 122);
        while (!done) {
            for (AComponent* c :
                 {static_cast<AComponent*>(&knob), static_cast<AComponent*>(&slider),
                  static_cast<AComponent*>(&pad), static_cast<AComponent*>(&keyboard)}) {
                // Marked before drawing, not after: a change arriving during the draw then leaves
                // the control invalid instead of being wiped out by the mark.
                c->markUpToDate();
                c->draw(&context, 0, 0);
            }
        }
        // The last values are set once the other thread has ended, so nothing can overwrite them
        // before the checks.
        plugin.join();
        knob.parameterChanged(1, 0.5F);
        slider.parameterChanged(2, 0.0F);
        keyboard.setKeyState(96, 1);
        EXPECT_EQ(knob.getFrameIndex(), 32);
        EXPECT_EQ(slider.getHandlePosition(), 42);
        EXPECT_TRUE(keyboard.isKeyLit(60));
    }
    releaseBitmapCache();
}

} // namespace
} // namespace tw::gui::controls_test
