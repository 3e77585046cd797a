// A headless frame: dirty-rectangle redraw, the event-driven press, move, timer and release,
// wheel and keys, and the bitmap controls.
#include "platform/gui/gui_kit.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/utf8.h"
#include "platform/vst/aeffguieditor.h"
#include "tests/gui_kit/gui_test.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// X11 last: its macros (None, Bool) would clash with the test framework.
#include <X11/X.h>
#include <X11/keysym.h>

using gui_test::frameColor;
using gui_test::sameRgb;

namespace {

using gui_test::Listener;

constexpr CColor kPanel{40, 44, 52, 255};

std::string screenshot(const char* name) {
    std::filesystem::create_directories(TW_GUI_SCREENSHOTS);
    return std::string(TW_GUI_SCREENSHOTS) + "/" + name;
}

// The editor's side of a frame: keys and edit gestures.
struct Editor : AEffGUIEditor {
    Editor() : AEffGUIEditor(nullptr) {}
    bool onKeyDown(VstKeyCode& key) override {
        keys.push_back(key);
        return true;
    }
    void beginEdit(VstInt32 index) override { gestures.push_back(index); }
    void endEdit(VstInt32 index) override { gestures.push_back(-index); }
    std::vector<VstKeyCode> keys;
    std::vector<int> gestures;
};

// Logs what the kit delivers to a view.
struct Recorder : CView {
    explicit Recorder(const CRect& r) : CView(r) {}
    void mouse(CDrawContext*, CPoint& where, int buttons) override {
        log.push_back("down " + str(where) + " " + std::to_string(buttons));
    }
    void onMouseMoved(CDrawContext*, CPoint& where, int buttons) override {
        log.push_back("move " + str(where) + " " + std::to_string(buttons));
    }
    void onMouseUp(CDrawContext*, CPoint& where, int buttons) override {
        log.push_back("up " + str(where) + " " + std::to_string(buttons));
    }
    void onMouseTimer(CDrawContext*, CPoint&, int) override { ++ticks; }
    bool onWheel(CDrawContext*, const CPoint& where, float distance) override {
        log.push_back("wheel " + str(where) + " " + std::to_string(distance));
        return true;
    }
    void draw(CDrawContext* context) override {
        ++draws;
        context->setFillColor(kWhiteCColor);
        context->fillRect(size);
    }
    static std::string str(const CPoint& p) {
        return std::to_string(p.x) + "," + std::to_string(p.y);
    }
    std::vector<std::string> log;
    int ticks = 0;
    int draws = 0;
};

class Headless : public ::testing::Test {
protected:
    Headless() : frame(new CFrame(CRect(0, 0, 320, 200), nullptr, &editor)) {
        panel = gui_test::makeSolid(320, 200, kPanel);
        frame->setBackground(panel);
        panel->forget();
    }
    ~Headless() override { frame->forget(); }

    tw::gui::HeadlessDriver& input() { return *frame->getHeadless(); }
    CColor at(int x, int y) { return input().pixel(x, y); }

    Editor editor;
    CFrame* frame;
    CBitmap* panel;
    Listener listener;
};

TEST_F(Headless, AFrameWithoutWindowIsHeadless) {
    EXPECT_TRUE(frame->isHeadless());
    tw::gui::setHeadlessFrames(true);
    auto* forced = new CFrame(CRect(0, 0, 10, 10), reinterpret_cast<void*>(0x1234), nullptr);
    EXPECT_TRUE(forced->isHeadless());
    forced->forget();
    tw::gui::setHeadlessFrames(false);
    EXPECT_EQ(frame->getEditor(), &editor);
}

// A counting context: it draws like any offscreen and notes each blit's destination.
struct Counting : COffscreenContext {
    Counting() : COffscreenContext(nullptr, 320, 200) {}
    void drawSurface(tw::gui::Surface& source, const CRect& dest, const CPoint& from,
                     int opacity) override {
        CRect d = dest;
        d.offset(getOffset().x, getOffset().y);
        CRect c = getClipRect();
        c.offset(getOffset().x, getOffset().y);
        d.bound(c);
        if (!d.isEmpty()) blits.push_back(d);
        COffscreenContext::drawSurface(source, dest, from, opacity);
    }
    std::vector<CRect> blits;
};

TEST_F(Headless, AKnobsFrameChangeRedrawsOnlyItsOwnRectangle) {
    CBitmap* strip = gui_test::makeStrip(6, 24, 24);
    std::vector<CMovieBitmap*> knobs;
    auto* rack = new CViewContainer(CRect(10, 10, 310, 190), frame);
    frame->addView(rack);
    for (int i = 0; i < 20; ++i) {
        const CRect r(10 + (i % 5) * 50, 10 + (i / 5) * 40, 34 + (i % 5) * 50, 34 + (i / 5) * 40);
        auto* knob = new CMovieBitmap(r, nullptr, i, 6, 24, strip);
        knob->setTransparency(true);
        rack->addView(knob);
        knobs.push_back(knob);
    }
    strip->forget();
    frame->idle();
    EXPECT_EQ(frame->getLastRedrawn(), std::vector<CRect>{CRect(0, 0, 320, 200)});
    frame->idle();
    EXPECT_TRUE(frame->getLastRedrawn().empty()); // nothing changed, nothing drawn

    knobs[7]->setValue(0.6f); // frame 3
    EXPECT_TRUE(frame->isDirty());
    // Knob 7 sits at (110, 50) in the rack, the rack at (10, 10) in the frame.
    const CRect knob7(120, 60, 144, 84);
    Counting counting;
    std::vector<CRect> drawn;
    frame->drawDirtyViews(&counting, drawn);
    EXPECT_EQ(drawn, std::vector<CRect>{knob7});
    ASSERT_EQ(counting.blits.size(), 2u); // the frame's background under it, then the knob
    for (const CRect& b : counting.blits)
        EXPECT_EQ(b, knob7);
    EXPECT_FALSE(frame->isDirty());

    knobs[7]->setValue(0.6f); // no change, no redraw
    knobs[12]->setValue(1.0f);
    frame->idle();
    EXPECT_EQ(frame->getLastRedrawn(), std::vector<CRect>{CRect(120, 100, 144, 124)});
    EXPECT_TRUE(sameRgb(at(132, 112), frameColor(5)));
    EXPECT_TRUE(sameRgb(at(120, 100), kPanel)); // the ring is transparent
    EXPECT_TRUE(sameRgb(at(32, 32), frameColor(0)));

    // A removed view leaves its own rectangle to repaint, nothing more.
    rack->removeView(knobs[12]);
    frame->idle();
    EXPECT_EQ(frame->getLastRedrawn(), std::vector<CRect>{CRect(120, 100, 144, 124)});
    EXPECT_TRUE(sameRgb(at(132, 112), kPanel));
    EXPECT_TRUE(input().writePng(screenshot("knob_rack.png").c_str()));
}

TEST_F(Headless, APressGoesToOneViewUntilTheRelease) {
    auto* box = new CViewContainer(CRect(50, 40, 250, 160), frame);
    auto* rec = new Recorder(CRect(10, 10, 60, 40));
    box->addView(rec);
    frame->addView(box);
    frame->idle();

    auto& in = input();
    in.moveTo(55, 45); // over the container, not the recorder
    in.press(kLButton);
    in.moveTo(70, 60);
    in.release();
    EXPECT_TRUE(rec->log.empty());

    in.moveTo(70, 60);
    in.press(kLButton | kShift);
    in.moveTo(80, 55);
    in.moveTo(400, -20); // outside the window: still the recorder's
    in.advanceTime(100);
    in.release();
    in.moveTo(90, 70); // after the release: not delivered
    EXPECT_EQ(rec->log, (std::vector<std::string>{"down 20,20 9", "move 30,15 9", "move 350,-60 9",
                                                  "up 350,-60 0"}));
    EXPECT_EQ(rec->ticks, 4);

    // Points are in the parent's coordinates, like the view's rectangle.
    rec->log.clear();
    in.moveTo(61, 51);
    in.press(kMButton);
    in.release();
    EXPECT_EQ(rec->log, (std::vector<std::string>{"down 11,11 2", "up 11,11 0"}));

    rec->log.clear();
    in.moveTo(100, 70);
    in.wheel(-1.0f);
    in.moveTo(5, 5);
    in.wheel(1.0f); // not over the recorder
    EXPECT_EQ(rec->log, (std::vector<std::string>{"wheel 50,30 -1.000000"}));

    CPoint where;
    frame->getCurrentMouseLocation(where);
    EXPECT_EQ(where, CPoint(5, 5));
}

TEST_F(Headless, RedrawDrawsAtOnceAndTheFrameReportsItsPosition) {
    auto* rec = new Recorder(CRect(10, 10, 30, 30));
    frame->addView(rec);
    frame->idle();
    const int draws = rec->draws;
    rec->redraw();
    EXPECT_EQ(rec->draws, draws + 1);
    EXPECT_EQ(frame->getLastRedrawn(), std::vector<CRect>{CRect(10, 10, 30, 30)});
    input().setScreenPosition(300, 200);
    CCoord x = 0;
    CCoord y = 0;
    frame->getPosition(x, y);
    EXPECT_EQ(CPoint(x, y), CPoint(300, 200));
    EXPECT_TRUE(frame->setSize(400, 250));
    CRect r;
    frame->getSize(r);
    EXPECT_EQ(r, CRect(0, 0, 400, 250));
    frame->idle();
    EXPECT_EQ(frame->getLastRedrawn(), std::vector<CRect>{CRect(0, 0, 400, 250)});
}

// A view that resizes its frame from inside one of its handlers and then goes on drawing with
// the context it was handed, as a control's listener may (the toolbar's height buttons).
struct Resizer : CView {
    enum Handler { press, move, timer, release, wheel };
    Resizer(const CRect& r, Handler h) : CView(r), handler(h) {}
    void resizeAndDraw(CDrawContext* context) {
        ++resizes;
        getFrame()->setSize(320 + 10 * resizes, 200 + 10 * resizes);
        context->setFillColor(kRedCColor);
        context->fillRect(size);
    }
    void mouse(CDrawContext* context, CPoint&, int) override {
        if (handler == press) resizeAndDraw(context);
    }
    void onMouseMoved(CDrawContext* context, CPoint&, int) override {
        if (handler == move) resizeAndDraw(context);
    }
    void onMouseTimer(CDrawContext* context, CPoint&, int) override {
        if (handler == timer && resizes == 0) resizeAndDraw(context);
    }
    void onMouseUp(CDrawContext* context, CPoint&, int) override {
        if (handler == release) resizeAndDraw(context);
    }
    bool onWheel(CDrawContext* context, const CPoint&, float) override {
        if (handler == wheel) resizeAndDraw(context);
        return true;
    }
    void draw(CDrawContext* context) override {
        context->setFillColor(kWhiteCColor);
        context->fillRect(size);
    }
    Handler handler;
    int resizes = 0;
};

// Resizing replaces the frame's back buffer; the one being dispatched with stays alive until
// the event is handled (its pixels are not shown), and the new one is drawn whole.
TEST_F(Headless, AResizeFromInsideAHandlerLeavesItsContextUsable) {
    struct Case {
        Resizer::Handler handler;
        const char* name;
    };
    const Case cases[] = {{Resizer::press, "press"},
                          {Resizer::move, "move"},
                          {Resizer::timer, "timer"},
                          {Resizer::release, "release"},
                          {Resizer::wheel, "wheel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(frame->setSize(320, 200));
        frame->removeAll();
        auto* box = new CViewContainer(CRect(50, 40, 250, 160), frame);
        auto* view = new Resizer(CRect(10, 10, 60, 40), c.handler);
        box->addView(view);
        frame->addView(box);
        frame->idle();
        auto& in = input();
        in.moveTo(70, 60);
        if (c.handler == Resizer::wheel) {
            in.wheel(1.0f);
        } else {
            in.press(kLButton);
            in.moveTo(75, 62);
            in.advanceTime(30);
            in.release();
        }
        EXPECT_EQ(view->resizes, 1);
        CRect r;
        frame->getSize(r);
        EXPECT_EQ(r, CRect(0, 0, 330, 210));
        // The new buffer is drawn whole (it starts black); the red drawn into the old one is
        // not seen.
        EXPECT_TRUE(sameRgb(at(5, 5), kPanel));
        EXPECT_TRUE(sameRgb(at(70, 60), kWhiteCColor));
    }

    // A menu's listener resizing when the choice is reported.
    struct Resizing : Listener {
        void valueChanged(CDrawContext* context, CControl* control) override {
            Listener::valueChanged(context, control);
            frame->setSize(300, 180);
            context->setFillColor(kRedCColor);
            context->fillRect(CRect(0, 0, 10, 10));
        }
        CFrame* frame = nullptr;
    } resizing;
    resizing.frame = frame;
    auto* menu = new COptionMenu(CRect(20, 20, 80, 40), &resizing, 10);
    menu->addEntry("Taller");
    menu->addEntry("Shorter");
    frame->addView(menu);
    frame->idle();
    input().click(30, 30);
    ASSERT_EQ(input().shownMenu(), menu);
    EXPECT_TRUE(input().chooseMenuEntry({1}));
    EXPECT_EQ(resizing.values, std::vector<float>{1.0f});
    frame->idle();
    CRect r;
    frame->getSize(r);
    EXPECT_EQ(r, CRect(0, 0, 300, 180));
    EXPECT_TRUE(sameRgb(at(5, 5), kPanel));
}

TEST_F(Headless, KickButtonFollowsThePointerWhileHeld) {
    CBitmap* strip = gui_test::makeStrip(2, 30, 20);
    auto* kick = new CKickButton(CRect(100, 100, 130, 120), &listener, 9120, 20, strip);
    strip->forget();
    frame->addView(kick);
    frame->idle();
    EXPECT_TRUE(sameRgb(at(115, 110), frameColor(0)));
    auto& in = input();
    in.moveTo(110, 110);
    in.press(kLButton);
    frame->idle();
    EXPECT_TRUE(sameRgb(at(115, 110), frameColor(1)));
    in.moveTo(200, 110); // off the button
    in.moveTo(112, 112); // back on
    in.release();
    EXPECT_EQ(listener.values, (std::vector<float>{1, 0, 1, 0}));
    EXPECT_EQ(editor.gestures, (std::vector<int>{9120, -9120}));
    frame->idle();
    EXPECT_TRUE(sameRgb(at(115, 110), frameColor(0)));

    // A modifier click the listener claims is not handled by the button.
    listener.values.clear();
    listener.claimModifiers = true;
    in.click(110, 110, kLButton | kControl);
    EXPECT_EQ(listener.modifierClicks, std::vector<int>{kLButton | kControl});
    EXPECT_TRUE(listener.values.empty());
    // The right button alone does nothing.
    in.click(110, 110, kRButton);
    EXPECT_TRUE(listener.values.empty());
}

TEST_F(Headless, OnOffButtonTogglesAndShowsItsLowerHalfWhenOn) {
    CBitmap* strip = gui_test::makeStrip(2, 20, 18);
    auto* sw = new COnOffButton(CRect(20, 20, 40, 38), &listener, 1502, strip);
    sw->setTransparency(true);
    strip->forget();
    frame->addView(sw);
    sw->setValue(1.0f);
    frame->idle();
    EXPECT_TRUE(sameRgb(at(30, 29), frameColor(1)));
    EXPECT_TRUE(sameRgb(at(20, 20), kPanel));
    input().click(30, 29);
    input().click(30, 29);
    EXPECT_EQ(listener.values, (std::vector<float>{0, 1}));
    input().click(30, 29);
    frame->idle();
    EXPECT_TRUE(sameRgb(at(30, 29), frameColor(0)));
}

TEST_F(Headless, HorizontalSliderMapsItsValueOntoTheTravel) {
    CBitmap* handle = gui_test::makeSolid(6, 11, kRedCColor);
    CBitmap* back = gui_test::makeSolid(28, 11, kBlueCColor);
    // The toolbar's tension slider: handle between 665 and 687, style 8 (minimum at the right).
    auto* inverse = new CHorizontalSlider(CRect(65, 12, 93, 23), &listener, 30, 65, 87, handle,
                                          back, CPoint(0, 0), kRight);
    auto* normal =
        new CHorizontalSlider(CRect(165, 12, 193, 23), &listener, 31, 165, 187, handle, back);
    handle->forget();
    back->forget();
    frame->addView(inverse);
    frame->addView(normal);
    EXPECT_EQ(normal->handleLeft(), 165);
    EXPECT_EQ(inverse->handleLeft(), 87);
    inverse->setValue(1.0f);
    normal->setValue(0.5f);
    EXPECT_EQ(inverse->handleLeft(), 65);
    EXPECT_EQ(normal->handleLeft(), 176);
    frame->idle();
    EXPECT_TRUE(sameRgb(at(178, 17), kRedCColor));
    EXPECT_TRUE(sameRgb(at(170, 17), kBlueCColor));

    // Grabbing the handle keeps the grab point; dragging 11 px right is half the travel.
    input().drag(178, 17, {CPoint(189, 17), CPoint(300, 17)});
    EXPECT_EQ(listener.values, std::vector<float>{1.0f}); // only changes are reported
    EXPECT_EQ(normal->handleLeft(), 187);
    // A press beside the handle centres it on the pointer: 3 px from the maximum's end.
    listener.values.clear();
    input().click(71, 17);
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_NEAR(listener.values[0], 1.0f - 3.0f / 22.0f, 1e-6);
    EXPECT_EQ(inverse->handleLeft(), 68);
    EXPECT_EQ(editor.gestures, (std::vector<int>{31, -31, 30, -30}));
}

TEST_F(Headless, MovieBitmapShowsTheFrameOfItsValue) {
    CBitmap* strip = gui_test::makeStrip(2, 20, 23);
    auto* lamp = new CMovieBitmap(CRect(200, 50, 220, 73), nullptr, 40, 2, 23, strip);
    strip->forget();
    lamp->setTransparency(true);
    frame->addView(lamp);
    frame->idle();
    EXPECT_TRUE(sameRgb(at(210, 60), frameColor(0)));
    lamp->setValue(1.0f);
    EXPECT_EQ(lamp->frameIndex(), 1);
    frame->idle();
    EXPECT_TRUE(sameRgb(at(210, 60), frameColor(1)));
    EXPECT_TRUE(sameRgb(at(200, 50), kPanel));
    lamp->setValue(0.49f);
    EXPECT_EQ(lamp->frameIndex(), 0);
    // A value out of range picks the nearest end, never a frame outside the strip.
    lamp->setValue(7.0f);
    EXPECT_EQ(lamp->frameIndex(), 1);
    lamp->setValue(-3.0f);
    EXPECT_EQ(lamp->frameIndex(), 0);
}

VstKeyCode character(char c) {
    return VstKeyCode{c, 0, 0};
}
VstKeyCode virtualKey(unsigned char v) {
    return VstKeyCode{0, v, 0};
}

TEST_F(Headless, TextFieldEditsWithCaretKeysAndReportsOnReturn) {
    auto* field = new CTextEdit(CRect(20, 20, 160, 40), &listener, 22, "Pad");
    field->setFontColor(CColor{255, 224, 0, 255});
    frame->addView(field);
    auto& in = input();
    EXPECT_TRUE(in.key(character('z'))); // not editing: the key goes to the editor
    EXPECT_EQ(editor.keys.size(), 1u);

    in.click(150, 30);
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(frame->getFocusView(), field);
    for (VstKeyCode k :
         {character('s'), virtualKey(VKEY_LEFT), virtualKey(VKEY_LEFT), virtualKey(VKEY_BACK),
          character('_'), virtualKey(VKEY_HOME), virtualKey(VKEY_DELETE), character('W'),
          virtualKey(VKEY_END), character('!')})
        EXPECT_TRUE(in.key(k));
    EXPECT_STREQ(field->getText(), "W_ds!");
    frame->idle();
    EXPECT_TRUE(in.writePng(screenshot("text_edit.png").c_str()));
    EXPECT_TRUE(listener.values.empty());
    in.key(virtualKey(VKEY_RETURN));
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(listener.controls, std::vector<CControl*>{field});
    EXPECT_EQ(editor.keys.size(), 1u); // every key went to the field

    // Escape puts the old text back and reports nothing.
    in.click(100, 30);
    in.key(character('x'));
    in.key(virtualKey(VKEY_ESCAPE));
    EXPECT_STREQ(field->getText(), "W_ds!");
    EXPECT_EQ(listener.controls.size(), 1u);
    EXPECT_EQ(frame->getFocusView(), nullptr);

    // A press elsewhere ends the edit and reports it.
    in.click(100, 30);
    in.key(character('y'));
    in.click(250, 150);
    EXPECT_STREQ(field->getText(), "W_ds!y");
    EXPECT_EQ(listener.controls.size(), 2u);
}

TEST_F(Headless, TextFieldEditsWholeUtf8Characters) {
    auto* field = new CTextEdit(CRect(20, 20, 160, 40), &listener, 22, "Gr\xc3\xbcn\xe2\x82\xac");
    frame->addView(field);
    auto& in = input();
    in.click(150, 30);
    ASSERT_TRUE(field->isEditing());
    // Typed Latin-1 letters go in as UTF-8; the caret keys and deletions take whole characters.
    for (VstKeyCode k :
         {virtualKey(VKEY_BACK), VstKeyCode{0xE9, 0, 0}, virtualKey(VKEY_LEFT),
          virtualKey(VKEY_LEFT), virtualKey(VKEY_LEFT), virtualKey(VKEY_DELETE), character('u')})
        EXPECT_TRUE(in.key(k));
    EXPECT_STREQ(field->getText(), "Grun\xc3\xa9");
    in.key(virtualKey(VKEY_END));
    in.key(virtualKey(VKEY_BACK));
    EXPECT_STREQ(field->getText(), "Grun");
    // A press puts the caret on a character boundary, never inside a sequence.
    for (int x = 22; x < 60; x += 3) {
        field->setText("\xc3\xa9\xc3\xa9\xc3\xa9");
        in.click(x, 30);
        in.click(x, 30);
        in.key(character('|'));
        const std::string text = field->getText();
        EXPECT_EQ(tw::gui::displayUtf8(text.c_str(), 255), text) << "pressed at " << x;
        EXPECT_EQ(text.size(), 7u) << "pressed at " << x;
    }
}

TEST_F(Headless, TextFieldTextsAreBounded) {
    auto* field = new CTextEdit(CRect(20, 20, 160, 40), &listener, 20, nullptr);
    frame->addView(field);
    EXPECT_STREQ(field->getText(), "");
    const std::string longText(300, 'a');
    field->setText(longText.c_str());
    EXPECT_EQ(std::string(field->getText()).size(), 255u);
    char small[8];
    field->getText(small, sizeof small);
    EXPECT_STREQ(small, "aaaaaaa");
    // Typing stops at 255 characters.
    input().click(30, 30);
    input().key(character('b'));
    EXPECT_EQ(std::string(field->getText()).size(), 255u);
    EXPECT_EQ(std::string(field->getText()).find('b'), std::string::npos);
    // A new text while editing ends the edit without a report.
    field->setText("Bank");
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_TRUE(listener.values.empty());
}

TEST(Keys, KeysymsBecomeVstKeys) {
    struct Case {
        unsigned int keysym;
        unsigned int state;
        VstInt32 character;
        unsigned char virt;
        unsigned char modifier;
    };
    const Case cases[] = {
        {XK_KP_1, 0, 0, VKEY_NUMPAD1, 0},
        {XK_KP_2, Mod2Mask, 0, VKEY_NUMPAD2, 0},
        {XK_KP_3, 0, 0, VKEY_NUMPAD3, 0},
        {XK_KP_Add, 0, 0, VKEY_ADD, 0},
        {XK_KP_Subtract, 0, 0, VKEY_SUBTRACT, 0},
        {XK_KP_End, 0, 0, VKEY_END, 0},
        {XK_Return, 0, 0, VKEY_RETURN, 0},
        {XK_KP_Enter, 0, 0, VKEY_ENTER, 0},
        {XK_Escape, 0, 0, VKEY_ESCAPE, 0},
        {XK_BackSpace, 0, 0, VKEY_BACK, 0},
        {XK_Delete, 0, 0, VKEY_DELETE, 0},
        {XK_Left, 0, 0, VKEY_LEFT, 0},
        {XK_F12, 0, 0, VKEY_F12, 0},
        {XK_space, 0, ' ', VKEY_SPACE, 0},
        {XK_a, 0, 'a', 0, 0},
        {XK_A, ShiftMask, 'A', 0, MODIFIER_SHIFT},
        {XK_s, ControlMask | Mod1Mask, 's', 0, MODIFIER_CONTROL | MODIFIER_ALTERNATE},
        {XK_eacute, 0, 0xe9, 0, 0},
        {XK_Shift_R, ShiftMask, 0, VKEY_SHIFT, MODIFIER_SHIFT},
    };
    for (const Case& c : cases) {
        VstKeyCode key{};
        ASSERT_TRUE(tw::gui::vstKeyFromKeysym(c.keysym, c.state, key)) << c.keysym;
        EXPECT_EQ(key.character, c.character) << c.keysym;
        EXPECT_EQ(key.virt, c.virt) << c.keysym;
        EXPECT_EQ(key.modifier, c.modifier) << c.keysym;
    }
    VstKeyCode untouched{1, 2, 3};
    EXPECT_FALSE(tw::gui::vstKeyFromKeysym(XK_Caps_Lock, 0, untouched));
    EXPECT_FALSE(tw::gui::vstKeyFromKeysym(0x1000e9, 0, untouched)); // beyond Latin-1
    EXPECT_EQ(untouched.character, 1);
}

} // namespace
