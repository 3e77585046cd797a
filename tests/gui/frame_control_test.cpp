// The frame control in a headless GUI-kit frame: scrolling (limits, wheel, background drag,
// auto-scroll), the tracking of a press, hover from the editor's idle, redraws only of what
// changed, option menus, and a screenshot of two small trees with a popup and a MIDI control
// window open.
#include "gui/frame_control.h"
#include "gui/value_popups.h"
#include "platform/gui/frame.h"
#include "platform/gui/headless.h"
#include "platform/gui/option_menu.h"
#include "tests/gui/gui_probes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace tw::gui::test {
namespace {

// Draws into the context the kit gives, or into a recording context when one is set.
class RecordingFrame : public AFrame {
public:
    using AFrame::AFrame;
    void draw(CDrawContext* context) override {
        ++draws;
        AFrame::draw(redirect != nullptr ? redirect : context);
    }
    int draws = 0;
    RecordingContext* redirect = nullptr;
};

// The editor's layout: a CFrame of 1016 x 646, the frame control under a 26-pixel toolbar, a
// root panel of 1016 x 1360 scrolled to 322, and a knob at (100, 400) of the panel, which lies
// at (100, 104) in the CFrame.
struct FrameRig {
    EventLog log;
    CFrame* cframe = new CFrame(CRect(0, 0, 1016, 646), nullptr, nullptr);
    RecordingFrame* view =
        new RecordingFrame(CRect(0, 26, 1016, 646), nullptr, 0, CPoint(0, 0), cframe);
    ProbePanel* root = new ProbePanel("root", log);
    Probe knob{"knob", log};
    HeadlessDriver& driver = *cframe->getHeadless();

    FrameRig() {
        cframe->addView(view);
        root->setBounds(0, 0, 1016, 1360);
        knob.setBounds(100, 400, 40, 40);
        root->addComponent(&knob);
        view->setPanel(root);
        view->setScrollable(true);
        view->setScrollOffset(322);
        cframe->idle();
        log.clear();
    }
    ~FrameRig() { cframe->forget(); } // deletes the frame control, which deletes the root
};

TEST(FrameControl, ScrollOffsetStaysWithinThePanel) {
    FrameRig rig;
    const std::pair<int, int> cases[] = {{-5, 0}, {10000, 740}, {740, 740}, {322, 322}};
    for (const auto& [asked, expected] : cases) {
        rig.view->setScrollOffset(asked);
        EXPECT_EQ(rig.view->getScrollOffset(), expected) << asked;
    }
    // The whole window height visible: the limit shrinks and the offset follows.
    rig.view->setScrollOffset(740);
    EXPECT_TRUE(rig.view->setVisibleSize(1016, 646));
    EXPECT_EQ(rig.view->getScrollOffset(), 714);
    CRect size;
    rig.cframe->getSize(size);
    EXPECT_EQ(size, CRect(0, 0, 1016, 646));
    // A panel no taller than the view never scrolls.
    rig.root->setBounds(0, 0, 1016, 600);
    rig.view->setScrollOffset(50);
    EXPECT_EQ(rig.view->getScrollOffset(), 0);
}

TEST(FrameControl, WheelScrollsThirtyPixelsAStepAndNeverReachesTheTree) {
    FrameRig rig;
    rig.driver.moveTo(110, 114); // over the knob
    rig.log.clear();
    const std::pair<float, int> cases[] = {{1.0f, 292}, {-0.5f, 307}, {0.99f, 278}, {-2.0f, 338}};
    for (const auto& [distance, expected] : cases) {
        rig.driver.wheel(distance);
        EXPECT_EQ(rig.view->getScrollOffset(), expected) << distance;
    }
    EXPECT_TRUE(rig.log.empty());
    rig.view->setScrollable(false);
    CDrawContext* none = nullptr;
    EXPECT_TRUE(rig.view->onWheel(none, CPoint(110, 114), 1.0f));
    EXPECT_EQ(rig.view->getScrollOffset(), 338);
}

TEST(FrameControl, DraggingTheBackgroundScrollsAndDraggingAKnobDoesNot) {
    FrameRig rig;
    rig.driver.drag(500, 300, {{500, 280}, {500, 200}});
    EXPECT_EQ(rig.view->getScrollOffset(), 422);
    rig.driver.drag(500, 200, {{500, 400}});
    EXPECT_EQ(rig.view->getScrollOffset(), 222);
    // The knob now lies at (100, 204) in the CFrame.
    rig.log.clear();
    rig.driver.drag(110, 214, {{110, 150}});
    EXPECT_EQ(rig.view->getScrollOffset(), 222);
    EXPECT_EQ(rig.log, (EventLog{"knob enter", "knob down 10,10 1", "knob dragged 10,-54",
                                 "knob up 10,-54"}));
    // Not scrollable: the background stays where it is.
    rig.view->setScrollable(false);
    rig.driver.drag(500, 300, {{500, 200}});
    EXPECT_EQ(rig.view->getScrollOffset(), 222);
}

TEST(FrameControl, AutoScrollMovesTheViewWhileThePointerStaysNearAnEdge) {
    FrameRig rig;
    rig.driver.moveTo(110, 114);
    rig.driver.press(1);
    rig.root->setAutoScroll(true); // what a jack does when a cable drag starts
    EXPECT_TRUE(rig.view->isAutoScroll());
    rig.driver.moveTo(110, 636); // 10 pixels above the view's bottom
    EXPECT_EQ(rig.view->getScrollOffset(), 322);
    for (int pass = 1; pass <= 3; ++pass) {
        rig.driver.advanceTime(25);
        EXPECT_EQ(rig.view->getScrollOffset(), 322 + 10 * pass);
    }
    rig.driver.advanceTime(25 * 60);
    EXPECT_EQ(rig.view->getScrollOffset(), 740);
    rig.driver.moveTo(110, 300); // away from the edges: nothing
    rig.driver.advanceTime(100);
    EXPECT_EQ(rig.view->getScrollOffset(), 740);
    rig.driver.moveTo(110, 10); // near the CFrame's top
    rig.driver.advanceTime(50);
    EXPECT_EQ(rig.view->getScrollOffset(), 720);
    rig.root->setAutoScroll(false);
    rig.driver.advanceTime(100);
    EXPECT_EQ(rig.view->getScrollOffset(), 720);
    rig.driver.release();
}

TEST(FrameControl, MiddleButtonPressIsReleasedAtOnce) {
    FrameRig rig;
    rig.driver.moveTo(110, 114);
    rig.driver.press(kMButton);
    EXPECT_FALSE(rig.view->isTracking());
    rig.driver.moveTo(120, 124);
    rig.driver.release();
    EXPECT_EQ(rig.log, (EventLog{"knob enter", "knob down 10,10 2", "knob up 10,10"}));
}

TEST(FrameControl, ChangedModifiersEndThePress) {
    FrameRig rig;
    rig.driver.moveTo(110, 114);
    rig.driver.press(kRButton);
    rig.driver.moveTo(112, 114);
    rig.driver.press(kRButton | kLButton); // another button joins: the press ends
    rig.driver.moveTo(114, 114);
    rig.driver.release();
    EXPECT_EQ(rig.log,
              (EventLog{"knob enter", "knob down 10,10 4", "knob dragged 12,10", "knob up 12,10"}));
}

TEST(FrameControl, HoverComesFromTheIdleAndNeverDuringAPress) {
    FrameRig rig;
    rig.view->onIdle(112, 116);
    EXPECT_EQ(rig.log, (EventLog{"knob moved 12,12", "knob idle"}));
    rig.log.clear();
    rig.view->onIdle(112, 116); // same position: only the idle
    EXPECT_EQ(rig.log, (EventLog{"knob idle"}));
    rig.driver.moveTo(110, 114);
    rig.driver.press(1);
    rig.log.clear();
    rig.view->onIdle(114, 118);
    EXPECT_EQ(rig.log, (EventLog{"knob idle"}));
    rig.driver.release();
}

TEST(FrameControl, IdleWithNothingChangedDrawsNoPixel) {
    RecordingContext screen(1016, 646); // outlives the frame control, which holds a reference
    FrameRig rig;
    rig.view->redirect = &screen;
    rig.view->draws = 0;
    for (int i = 0; i < 5; ++i) {
        rig.view->onIdle(700, 500);
        rig.cframe->idle();
    }
    EXPECT_EQ(rig.view->draws, 0);
    EXPECT_EQ(screen.pixelsTouched(), 0);
    EXPECT_EQ(rig.log, EventLog(5, "knob idle"));

    // A changed knob: one draw, the knob alone, and only its area shown.
    rig.log.clear();
    rig.view->redirect = nullptr;
    const std::int64_t before = rig.driver.shownPixels();
    rig.knob.invalidate();
    rig.view->onIdle(700, 500);
    rig.view->onIdle(700, 500);
    EXPECT_EQ(rig.view->draws, 1);
    EXPECT_EQ(rig.log, (EventLog{"knob idle", "knob draw 100,400", "knob idle"}));
    EXPECT_EQ(rig.cframe->getLastRedrawn(), std::vector<CRect>{CRect(100, 104, 140, 144)});
    EXPECT_EQ(rig.driver.shownPixels() - before, 40 * 40);
    EXPECT_EQ(rig.driver.pixel(110, 114), kRedCColor);
}

// Changes far apart are shown each on its own, and only as far as they can be seen (the panel
// rows 322 to 942 at this scroll): never the rectangle that spans them; all in one showing.
TEST(FrameControl, ChangesAreShownEachOnItsOwnAndOnlyWhereTheyCanBeSeen) {
    struct Case {
        const char* name;
        std::vector<CRect> changed; // panel coordinates; (100, 400) is the rig's knob
        std::int64_t shownPixels;
    };
    const Case cases[] = {
        {"far apart", {{100, 400, 140, 440}, {800, 800, 840, 840}}, 2 * 40 * 40},
        {"one scrolled out", {{100, 400, 140, 440}, {500, 1200, 540, 1240}}, 40 * 40},
        {"one partly out", {{800, 800, 840, 840}, {300, 920, 340, 960}}, 40 * 40 + 40 * 22},
        {"all out", {{500, 1200, 540, 1240}, {100, 100, 140, 140}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        std::vector<std::unique_ptr<Probe>> probes;
        for (const CRect& r : c.changed) {
            probes.push_back(std::make_unique<Probe>("probe", rig.log));
            probes.back()->setBounds(r.left, r.top, r.width(), r.height());
            rig.root->addComponent(probes.back().get());
        }
        rig.view->onIdle(700, 500); // the new probes drawn
        for (auto& probe : probes)
            probe->invalidate();
        const std::int64_t before = rig.driver.shownPixels();
        const int showings = rig.driver.showings();
        rig.view->onIdle(700, 500);
        EXPECT_EQ(rig.driver.shownPixels() - before, c.shownPixels);
        EXPECT_EQ(rig.driver.showings() - showings, c.shownPixels > 0 ? 1 : 0);
        EXPECT_TRUE(rig.root->isUpToDate());
        for (auto& probe : probes)
            rig.root->removeComponent(probe.get());
    }
}

// An open popup is shown when it opens, when its control changes it and when the panel under
// it is drawn again; otherwise the idle shows nothing.
TEST(FrameControl, AnOpenPopupIsShownAgainOnlyWhenItChanges) {
    FrameRig rig;
    FakeInstrument instrument;
    instrument.names = {{7, "Cutoff Filter 1"}};
    instrument.displays = {{7, "1200 Hz"}};
    AControlPopup popup(&instrument, 7);
    popup.setPosition(150, 450); // beside the knob, at (150, 154) in the CFrame
    constexpr std::int64_t kPopup = 192 * 30;
    ASSERT_TRUE(rig.root->openWindow(&popup));
    struct Step {
        const char* name;
        std::function<void()> change;
        std::int64_t shownPixels;
    };
    const Step steps[] = {
        {"opened", [] {}, kPopup},
        {"resting", [] {}, 0},
        {"resting again", [] {}, 0},
        {"its value changed", [&] { popup.invalidate(); }, kPopup},
        {"the knob beside it changed", [&] { rig.knob.invalidate(); }, 40 * 40},
        {"the knob moved under it",
         [&] {
             rig.knob.setBounds(160, 460, 40, 40);
             rig.knob.invalidate();
         },
         192 * 50}, // one area: the knob's and the popup's touch
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::int64_t before = rig.driver.shownPixels();
        rig.view->onIdle(700, 500);
        EXPECT_EQ(rig.driver.shownPixels() - before, step.shownPixels);
    }
    EXPECT_EQ(rig.driver.pixel(300, 160), (CColor{224, 208, 160, 255}));
    rig.root->closeWindow(&popup);
}

// A window nobody can see draws nothing, whatever changes; shown again, the frame draws itself
// whole with the tree's changes and the scroll made meanwhile.
TEST(FrameControl, AHiddenWindowDrawsNothingAndCatchesUpWhenShown) {
    FrameRig rig;
    rig.view->draws = 0;
    const std::int64_t before = rig.driver.shownPixels();
    rig.driver.setViewable(false);
    EXPECT_FALSE(rig.cframe->isViewable());
    rig.knob.invalidate();
    for (int i = 0; i < 3; ++i) {
        rig.view->onIdle(700, 500);
        rig.cframe->idle();
    }
    rig.view->setScrollOffset(300);
    rig.cframe->idle();
    EXPECT_EQ(rig.view->draws, 0);
    EXPECT_EQ(rig.driver.shownPixels(), before);
    EXPECT_FALSE(rig.root->isUpToDate());

    rig.driver.setViewable(true);
    rig.cframe->idle();
    EXPECT_EQ(rig.view->draws, 1);
    EXPECT_TRUE(rig.root->isUpToDate());
    EXPECT_EQ(rig.driver.shownPixels() - before, 1016 * 646);
    EXPECT_EQ(rig.driver.pixel(110, 400 - 300 + 26 + 10), kRedCColor);
}

TEST(FrameControl, RemovedKnobIsRepaintedAtTheNextIdle) {
    FrameRig rig;
    rig.root->removeComponent(&rig.knob);
    rig.view->draws = 0;
    rig.view->onIdle(700, 500);
    EXPECT_EQ(rig.view->draws, 1);
    EXPECT_EQ(rig.log, (EventLog{"root background 100,400,140,440 at 100,400"}));
    EXPECT_EQ(rig.driver.pixel(110, 114), kGreyCColor);
    rig.view->onIdle(700, 500);
    EXPECT_EQ(rig.view->draws, 1);
}

TEST(FrameControl, WindowPositionKeysAndGlobalCoordinates) {
    FrameRig rig;
    rig.view->setWindowPosition(40, 500);
    EXPECT_EQ(rig.log, (EventLog{"knob window 40,178"}));
    VstKeyCode key{'k', 0, 0};
    EXPECT_EQ(rig.view->onKeyDown(key), -1);
    rig.knob.takesKey = true;
    EXPECT_EQ(rig.view->onKeyDown(key), 1);
    EXPECT_EQ(rig.knob.getGlobalY(false), 400);
    EXPECT_EQ(rig.knob.getGlobalY(true), 400 + 26 - 322);
    EXPECT_EQ(rig.knob.getFrame(), rig.view);
}

TEST(FrameControl, OptionMenuIsShownWhereThePanelLiesNow) {
    FrameRig rig;
    auto* menu = new COptionMenu(CRect(100, 440, 200, 460), nullptr, 0);
    menu->addEntry("Sine");
    menu->addEntry("Saw");
    rig.view->showOptionMenu(menu);
    EXPECT_EQ(rig.view->getOpenOptionMenu(), menu);
    EXPECT_EQ(rig.driver.shownMenu(), menu);
    // Panel row 440 at scroll 322 lies at row 118 of the view, which starts 26 rows down.
    EXPECT_EQ(menu->getViewSize(), CRect(100, 144, 200, 164));
    rig.view->closeOptionMenu();
    EXPECT_EQ(rig.view->getOpenOptionMenu(), nullptr);
    EXPECT_FALSE(rig.cframe->isChild(menu));
    EXPECT_EQ(menu->getNbReference(), 1); // still the owner's
    menu->forget();
}

// A small tree in a 320 x 240 editor: a popup beside a control, then a MIDI control window in
// its place, then nothing; each state is written as a PNG for a person to look at.
TEST(FrameControl, ScreenshotsOfATreeWithAPopupAndAMidiWindow) {
    EventLog log;
    auto* cframe = new CFrame(CRect(0, 0, 320, 240), nullptr, nullptr);
    auto* view = new AFrame(CRect(0, 0, 320, 240), nullptr, 0, CPoint(0, 0), cframe);
    cframe->addView(view);
    const CColor background{48, 52, 60, 255};
    auto* root = new ProbePanel("root", log, background);
    root->setBounds(0, 0, 320, 240);
    view->setPanel(root);
    ProbePanel rack("rack", log, CColor{90, 96, 110, 255});
    rack.setBounds(170, 20, 130, 200);
    root->addComponent(&rack);
    const CColor colors[] = {{200, 60, 50, 255}, {60, 160, 80, 255}, {60, 90, 200, 255}};
    std::vector<std::unique_ptr<Probe>> controls;
    for (int k = 0; k < 3; ++k) {
        controls.push_back(std::make_unique<Probe>("c", log, colors[k]));
        controls.back()->setBounds(20 + 45 * k, 30 + 25 * k, 40, 40);
        root->addComponent(controls.back().get());
    }
    Probe lamp("lamp", log, kYellowCColor);
    lamp.setBounds(20, 20, 30, 30);
    rack.addComponent(&lamp);

    FakeInstrument instrument;
    instrument.names = {{7, "Cutoff Filter 1"}, {8, "Resonance Filter 1"}};
    instrument.displays = {{7, "1200 Hz"}, {8, "35 %"}};
    AControlPopup popup(&instrument, 7, 8);
    popup.setPosition(30, 140);
    ProbeMidiWindow midi(log);
    midi.setPosition(200, 150); // kept inside the view, 30 pixels above its bottom
    HeadlessDriver& driver = *cframe->getHeadless();
    const std::filesystem::path dir(TW_GUI_SCREENSHOTS);
    std::filesystem::create_directories(dir);

    ASSERT_TRUE(root->openWindow(&popup));
    cframe->idle();
    view->onIdle(0, 0);
    EXPECT_EQ(driver.pixel(31, 180), (CColor{224, 208, 160, 255}));
    EXPECT_EQ(driver.pixel(25, 35), colors[0]);
    EXPECT_TRUE(driver.writePng((dir / "gui_frame_popup.png").c_str()));

    ASSERT_TRUE(root->openWindow(&midi));
    EXPECT_EQ(CPoint(midi.getX(), midi.getY()), CPoint(120, 90));
    view->onIdle(0, 0);
    EXPECT_EQ(driver.pixel(150, 150), (CColor{40, 40, 48, 255}));
    EXPECT_EQ(driver.pixel(31, 180), background); // the popup's place repainted
    EXPECT_TRUE(driver.writePng((dir / "gui_frame_midi_window.png").c_str()));

    root->closeWindow(nullptr);
    cframe->idle();
    EXPECT_EQ(driver.pixel(150, 150), background);
    EXPECT_EQ(driver.pixel(195, 45), kYellowCColor);
    EXPECT_TRUE(driver.writePng((dir / "gui_frame_closed.png").c_str()));
    std::printf("screenshots in %s\n", dir.c_str());
    cframe->forget();
}

} // namespace
} // namespace tw::gui::test
