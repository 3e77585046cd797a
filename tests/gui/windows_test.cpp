// Windows over the tree: one open at a time through the root, MIDI control windows against
// popups, placement inside the frame view, presses on and beside an open window, and the value
// popups' sizes and texts.
#include "gui/frame_control.h"
#include "gui/value_popups.h"
#include "platform/gui/frame.h"
#include "tests/gui/gui_probes.h"

#include <gtest/gtest.h>

namespace tw::gui::test {
namespace {

// Keeps the isPopup() of AWindow, unlike ProbeMidiWindow, and logs only opening, closing and
// drawing. A press it takes therefore leaves no entry, so an empty log after a press means that
// nothing beneath the window was reached.
class Popup : public AWindow {
public:
    // Sets the size at the origin; a test that needs another place calls setPosition before
    // opening, in the coordinates of the panel it opens the window through.
    Popup(EventLog& log, int width = 100, int height = 30) : log_(log) {
        setBounds(0, 0, width, height);
    }
    void opened() override { log_.push_back("popup opened"); }
    void closed() override { log_.push_back("popup closed"); }
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override {
        log_.push_back("popup draw " + std::to_string(x) + "," + std::to_string(y));
        context->setFillColor(kYellowCColor);
        context->fillRect(rectAt(x, y));
    }

private:
    // Held by reference, so the log has to outlive the popup. The tests declare the tree, which
    // owns the log, before the popup.
    EventLog& log_;
};

using Tree = NestedTree;

TEST(Windows, ControlOpensInItsPanelsCoordinatesAndTheRootHoldsTheWindow) {
    Tree tree;
    Popup popup(tree.log);
    popup.setPosition(60, 0);
    EXPECT_TRUE(tree.rack.openWindow(&popup));
    // The rack lies at (100, 50), so (60, 0) in it becomes (160, 50) in the root, and the 100 x 30
    // size gives the far corner (260, 80).
    EXPECT_EQ(popup.getRect(), CRect(160, 50, 260, 80));
    EXPECT_EQ(tree.rack.getWindow(), &popup);
    EXPECT_EQ(popup.getParentPanel(), &tree.root);
    // Opening the window that is already open succeeds without calling opened() again, which is
    // why the log below holds a single entry.
    EXPECT_TRUE(tree.root.openWindow(&popup));
    EXPECT_EQ(tree.log, (EventLog{"popup opened"}));
    // Opened, it is to be drawn: the frame control draws it at its next idle.
    EXPECT_FALSE(tree.root.isUpToDate());
}

TEST(Windows, MidiWindowReplacesAPopupButNoPopupReplacesIt) {
    Tree tree;
    Popup popup(tree.log);
    ProbeMidiWindow midi(tree.log);
    ASSERT_TRUE(tree.root.openWindow(&popup));
    EXPECT_TRUE(tree.root.openWindow(&midi));
    EXPECT_FALSE(tree.root.openWindow(&popup));
    EXPECT_EQ(tree.root.getWindow(), &midi);
    // The old window is told it closed before the new one is told it opened. The refused popup
    // adds no entry.
    EXPECT_EQ(tree.log, (EventLog{"popup opened", "popup closed", "midi opened"}));
    Popup other(tree.log);
    tree.log.clear();
    // Refused again, this time just after the log was cleared: the only entry expected further
    // down is the closing of the MIDI window, so a refusal must not call opened() or closed().
    ASSERT_TRUE(tree.root.openWindow(&popup) == false);
    tree.root.closeWindow(&other); // not the open one: nothing
    EXPECT_EQ(tree.root.getWindow(), &midi);
    tree.root.closeWindow(&midi);
    EXPECT_EQ(tree.log, (EventLog{"midi closed"}));
    ASSERT_TRUE(tree.root.openWindow(&popup));
    // One popup may replace another, so the refusals above depend on the MIDI window being open
    // and not on some window being open.
    EXPECT_TRUE(tree.root.openWindow(&other));
    EXPECT_EQ(tree.root.getWindow(), &other);
}

TEST(Windows, PressBesideAMidiWindowClosesItAndReachesTheTree) {
    Tree tree;
    ProbeMidiWindow midi(tree.log);
    midi.setPosition(200, 150);
    ASSERT_TRUE(tree.root.openWindow(&midi));
    tree.log.clear();
    EXPECT_TRUE(tree.root.mouseDown(115, 65, 1));
    // The window closes first, then the same press goes on into the tree. The knob is at (110, 60)
    // in the root, so (115, 65) arrives as 5,5. It is entered first because no earlier move had
    // put the pointer over it.
    EXPECT_EQ(tree.log, (EventLog{"midi closed", "knob enter", "knob down 5,5 1"}));
    EXPECT_EQ(tree.root.getWindow(), nullptr);
    // The closed window's own rectangle, 200 x 120 at (200, 150), is what has to be repainted.
    EXPECT_EQ(tree.root.getDamagedArea(), CRect(200, 150, 400, 270));
}

TEST(Windows, PopupStaysOpenOnAPressBesideItAndSwallowsAPressOnIt) {
    Tree tree;
    Popup popup(tree.log, 100, 100);
    popup.setPosition(100, 50); // over the knob
    ASSERT_TRUE(tree.root.openWindow(&popup));
    tree.log.clear();
    // Nothing in the popup reacts, yet the knob under it gets nothing.
    EXPECT_TRUE(tree.root.mouseDown(115, 65, 1));
    EXPECT_TRUE(tree.root.mouseDragged(120, 70));
    EXPECT_TRUE(tree.root.mouseUp(120, 70));
    EXPECT_TRUE(tree.log.empty());
    EXPECT_EQ(tree.root.getActiveChild(), &popup);
    // This point lies outside the popup and the rack, so nothing takes the press, and unlike a
    // MIDI window the popup stays open.
    EXPECT_FALSE(tree.root.mouseDown(10, 280, 1));
    EXPECT_EQ(tree.root.getWindow(), &popup);
}

TEST(Windows, ClosingUnitesTheWindowIntoTheDamagedArea) {
    Tree tree;
    Popup popup(tree.log, 50, 20);
    ProbeMidiWindow midi(tree.log);
    tree.root.removeComponent(&tree.rack); // damaged 100,50,300,250
    popup.setPosition(0, 0);
    ASSERT_TRUE(tree.root.openWindow(&popup));
    // Null closes whichever window is open, whereas passing a window that is not the open one does
    // nothing.
    tree.root.closeWindow(nullptr);
    // The damaged area is one bounding rectangle: 0,0,50,20 united with 100,50,300,250 gives
    // 0,0,300,250, including parts that neither of them covered.
    EXPECT_EQ(tree.root.getDamagedArea(), CRect(0, 0, 300, 250));
    RecordingContext context(400, 300);
    DrawnAreas drawn;
    tree.root.redraw(&context, 0, 0, drawn); // the first redraw draws in full
    midi.setPosition(10, 10);
    ASSERT_TRUE(tree.root.openWindow(&midi));
    // Opened and closed with no redraw between, the window was never drawn, yet its rectangle is
    // still repainted.
    tree.root.closeWindow(&midi);
    tree.log.clear();
    // Emptied so that the comparison sees just the areas of the second redraw, not those of the
    // full one.
    drawn = DrawnAreas();
    tree.root.redraw(&context, 0, 0, drawn);
    EXPECT_EQ(areasOf(drawn), std::vector<CRect>{CRect(10, 10, 210, 130)});
    EXPECT_EQ(tree.log, (EventLog{"root background 10,10,210,130 at 10,10"}));
}

TEST(Windows, DeletingAnOpenWindowClosesIt) {
    Tree tree;
    auto popup = std::make_unique<Popup>(tree.log);
    ASSERT_TRUE(tree.root.openWindow(popup.get()));
    popup.reset();
    // The root must drop its pointer when the window is destroyed, or the press below would be
    // passed to a dead object.
    EXPECT_EQ(tree.root.getWindow(), nullptr);
    EXPECT_FALSE(tree.root.mouseDown(5, 5, 1));
}

TEST(Windows, PointerOverAWindowMakesItActiveWithoutTouchingTheHover) {
    Tree tree;
    Popup popup(tree.log, 100, 100);
    popup.setPosition(200, 0);
    ASSERT_TRUE(tree.root.mouseMoved(115, 65));
    ASSERT_TRUE(tree.root.openWindow(&popup));
    EXPECT_TRUE(tree.root.mouseMoved(210, 10));
    EXPECT_EQ(tree.root.getActiveChild(), &popup);
    // The point (210, 10) is above the rack, which starts at y 50, so working out the hover afresh
    // would have cleared it. The root records its direct child, the rack, and not the knob inside
    // it.
    EXPECT_EQ(tree.root.getHoverChild(), &tree.rack);
}

// With a frame control the window stays inside the frame view: the view lies at (0, 26) in the
// CFrame, 1016 x 620, and the panel is scrolled by 322.
TEST(Windows, WindowIsKeptInsideTheFrameView) {
    struct Case {
        const char* name;
        CPoint at;
        CPoint placed;
    };
    // Panel y is frame y plus the scroll offset, so the visible part runs from 26 + 322 = 348 to
    // 646 + 322 = 968. A 200 x 120 window asked for at (950, 900) moves to x 816 and y 818, its
    // bottom edge 30 above the end of the view. One at (-20, 100) moves to (0, 348).
    const Case cases[] = {
        {"inside", {300, 400}, {300, 400}},
        {"bottom right", {950, 900}, {1016 - 200, 646 + 322 - 120 - 30}},
        {"top left", {-20, 100}, {0, 26 + 322}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        AFrame frame(CRect(0, 26, 1016, 646), nullptr, 0, CPoint(0, 0), nullptr);
        auto* root = new ProbePanel("root", log);
        root->setBounds(0, 0, 1016, 1360);
        frame.setPanel(root);
        frame.setScrollable(true);
        frame.setScrollOffset(322);
        // The expected places depend on this offset, so the case stops here if the frame did not
        // accept it.
        ASSERT_EQ(frame.getScrollOffset(), 322);
        ProbeMidiWindow midi(log);
        midi.setPosition(c.at.x, c.at.y);
        ASSERT_TRUE(root->openWindow(&midi));
        EXPECT_EQ(CPoint(midi.getX(), midi.getY()), c.placed);
        // Closing asks the GUI kit to draw the frame control again for the repaint.
        frame.setDirty(false);
        root->closeWindow(nullptr);
        EXPECT_TRUE(frame.isDirty());
    }
}

TEST(ValuePopups, OneParameterShowsNameAndValue) {
    FakeInstrument instrument;
    instrument.names[12] = "Cutoff Filter 1";
    instrument.displays[12] = "1200 Hz";
    AControlPopup popup(&instrument, 12);
    EXPECT_EQ(popup.getWidth(), 192);
    EXPECT_EQ(popup.getHeight(), 30);
    EXPECT_TRUE(popup.isPopup());
    RecordingContext context(300, 100);
    popup.draw(&context, 10, 20);
    EXPECT_EQ(context.texts(), (std::vector<std::string>{"Cutoff Filter 1", "1200 Hz"}));
    const DrawOp* name = nullptr;
    for (const DrawOp& op : context.ops) {
        // Keeps the first text drawn, which is the name; the value follows it.
        if (op.kind == DrawOp::string && name == nullptr) name = &op;
    }
    ASSERT_NE(name, nullptr);
    // Drawn at (10, 20), the name starts 4 to the right and 2 down, is 13 high and ends 8 short of
    // the popup's right edge.
    EXPECT_EQ(name->rect, CRect(14, 22, 10 + 192 - 8, 35));
    EXPECT_EQ(name->fontStyle, kBoldFace);
    EXPECT_EQ(context.getPoint(CPoint(12, 48)), (CColor{224, 208, 160, 255}));
    EXPECT_EQ(context.getPoint(CPoint(10, 20)), kBlackCColor);
    // The last pixel inside the popup, 10 + 192 - 1 and 20 + 30 - 1, belongs to the black frame.
    EXPECT_EQ(context.getPoint(CPoint(201, 49)), kBlackCColor);
    EXPECT_EQ(context.getPoint(CPoint(202, 49)).alpha, 255); // outside: untouched black
    // No display text: the second line stays empty.
    instrument.displays.erase(12);
    RecordingContext again(300, 100);
    popup.draw(&again, 0, 0);
    // With the entry erased the facade returns null for the display text. The popup still makes
    // the second text call, and the recorder stores null as an empty string.
    EXPECT_EQ(again.texts(), (std::vector<std::string>{"Cutoff Filter 1", ""}));
}

TEST(ValuePopups, SecondParameterAddsARightClickLine) {
    FakeInstrument instrument;
    instrument.names = {{1, "Decay"}, {2, "Decay Fine"}};
    instrument.displays = {{1, "250 ms"}, {2, "+3"}};
    AControlPopup popup(&instrument, 1, 2);
    // The third line adds 13 to the height of 30.
    EXPECT_EQ(popup.getHeight(), 43);
    RecordingContext context(300, 100);
    popup.draw(&context, 0, 0);
    const auto texts = context.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2], "Decay Fine : +3 (right click)");
    // Lines are 13 high from y 2, so the third begins at 2 + 2 * 13 = 28. It is also the last
    // thing drawn.
    EXPECT_EQ(context.ops.back().rect, CRect(4, 28, 184, 41));
}

TEST(ValuePopups, TextsFollowTheValueAndLongTextsAreCut) {
    FakeInstrument instrument;
    instrument.names[5] = std::string(3000, 'n');
    instrument.displays[5] = "1";
    instrument.names[6] = std::string(3000, 's');
    instrument.displays[6] = std::string(3000, 'v');
    AControlPopup popup(&instrument, 5, 6);
    RecordingContext context(300, 100);
    popup.draw(&context, 0, 0);
    auto texts = context.texts();
    ASSERT_EQ(texts.size(), 3u);
    // The name is cut to 511 characters, one short of 512. The third line, joined from two texts
    // of 3000, has to stay under the same limit.
    EXPECT_EQ(texts[0].size(), 511u);
    EXPECT_LT(texts[2].size(), 512u);
    instrument.displays[5] = "2";
    // Without this the index below would still find the value from the first drawing. The same
    // popup now shows "2", so it asks for its texts at each drawing and not when it is built.
    context.ops.clear();
    popup.draw(&context, 0, 0);
    EXPECT_EQ(context.texts()[1], "2");
}

TEST(ValuePopups, TuneKnobPopupShowsCoarseAndFine) {
    FakeInstrument instrument;
    instrument.displays = {{40, "+7 cents"}, {41, "-12 semitones"}};
    // The first id, 40, is the fine value and the second, 41, the coarse one, yet the coarse line
    // is drawn first and carries the right click hint. The title is passed in, so no parameter
    // names are needed.
    AOscFreqPopup popup("Osc 1 Tune", &instrument, 40, 41);
    EXPECT_EQ(popup.getWidth(), 256);
    EXPECT_EQ(popup.getHeight(), 43);
    RecordingContext context(300, 100);
    popup.draw(&context, 0, 0);
    EXPECT_EQ(context.texts(),
              (std::vector<std::string>{"Osc 1 Tune", "Coarse tune : -12 semitones (right click)",
                                        "Fine tune : +7 cents"}));
    EXPECT_EQ(context.getPoint(CPoint(255, 42)), kBlackCColor);
}

} // namespace
} // namespace tw::gui::test
