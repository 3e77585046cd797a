/*
 * Runs a frame without a window: the back buffer stands for the screen, and the driver hands
 * pointer and key input straight to FrameImpl, then calls redrawDirty so that the pixels are
 * current when read. Pointer moves, presses and releases go to the open popup instead of the
 * views, judged anew at each event. Scripted menu answers wait in FrameImpl's queue until pump
 * takes one. The popup is not part of the back buffer, so screenshots are composed on demand.
 */
#include "platform/gui/headless.h"

#include "platform/gui/backends_impl.h"
#include "platform/gui/frame.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/surface_impl.h"

#include <atomic>

namespace tw::gui {

namespace {

std::atomic<bool> gHeadless{false};

// The frame's image is the screen; popups are drawn over it only in what the driver shows.
class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(FrameImpl& frame) : frame_(frame) {}

    // Takes one choice per call, and only while a popup is open, so a choice scripted early waits
    // for its menu.
    void pump() override {
        if (frame_.popup != nullptr && !frame_.scriptedChoices.empty()) {
            // Copied and removed before use, so that a menu opened while the answer is handled
            // finds the next choice at the front, not this one again.
            const std::vector<int> path = frame_.scriptedChoices.front();
            frame_.scriptedChoices.pop_front();
            // A path that fails to answer counts as a dismissal; left open, the popup would use up
            // the next scripted choice.
            if (!frame_.answerPopup(path)) frame_.closePopup(true);
        }
    }
    // Overlapping areas count in full each, and the product is taken in 64 bits.
    void show(const std::vector<CRect>& areas) override {
        ++showings;
        for (const CRect& r : areas)
            shown += static_cast<std::int64_t>(r.width()) * r.height();
    }
    void resized(int width, int height) override { (void)width, (void)height; }
    CPoint screenPosition() const override { return position; }
    CRect popupScreen() const override {
        // Only the size is kept, since popup space starts at 0, 0 here and equals frame
        // coordinates.
        CRect r;
        frame_.frame.getSize(r);
        return CRect(0, 0, r.width(), r.height());
    }
    CPoint toPopupSpace(CPoint framePoint) const override { return framePoint; }
    void popupChanged() override {}
    void popupClosed() override {}
    void keyboardFocus(bool on) override { (void)on; }

    CPoint position;
    std::int64_t shown = 0;
    int showings = 0;

private:
    FrameImpl& frame_;
};

FrameImpl& implOf(CFrame& frame) {
    return frame.impl();
}

// The frame's pixels with the open popup over them.
COffscreenContext* composed(CFrame& frame) {
    FrameImpl& im = implOf(frame);
    auto* out = new COffscreenContext(&frame, im.back->getWidth(), im.back->getHeight());
    im.back->copyFrom(out, CRect(0, 0, out->getWidth(), out->getHeight()));
    if (im.popup != nullptr) {
        const auto& levels = im.popup->levels();
        // Root first, so that a submenu covers the level that opened it.
        for (std::size_t i = 0; i < levels.size(); ++i) {
            // drawLevel draws from 0, 0; the offset puts the level in its place on the frame.
            out->setOffset(levels[i].rect.getTopLeft());
            out->setClipRect(CRect(0, 0, levels[i].rect.width(), levels[i].rect.height()));
            im.popup->drawLevel(out, i);
            out->setOffset(CPoint());
            out->resetClipRect();
        }
    }
    return out;
}

} // namespace

void setHeadlessFrames(bool on) {
    gHeadless.store(on);
}
bool headlessFrames() {
    return gHeadless.load();
}

std::unique_ptr<Backend> makeHeadlessBackend(FrameImpl& frame) {
    return std::make_unique<HeadlessBackend>(frame);
}

void HeadlessDriver::moveTo(int x, int y) {
    FrameImpl& im = implOf(frame_);
    if (im.popup != nullptr) {
        // Stored here because press and release take their point from im.pointer.
        im.pointer = CPoint(x, y);
        im.popupMotion(CPoint(x, y));
    } else {
        im.motion(CPoint(x, y), im.buttons);
    }
    im.redrawDirty();
}

void HeadlessDriver::press(int buttons) {
    FrameImpl& im = implOf(frame_);
    if (im.popup != nullptr) {
        im.buttons = buttons;
        im.popupPress(im.pointer);
    } else {
        im.press(im.pointer, buttons);
    }
    im.redrawDirty();
}

void HeadlessDriver::release() {
    FrameImpl& im = implOf(frame_);
    // A press that opened a popup has its release delivered here, to the popup, and not to the
    // view that was pressed.
    if (im.popup != nullptr) {
        im.buttons = 0;
        im.popupRelease(im.pointer);
    } else {
        im.release(im.pointer, 0);
    }
    im.redrawDirty();
}

void HeadlessDriver::click(int x, int y, int buttons) {
    moveTo(x, y);
    press(buttons);
    release();
}

void HeadlessDriver::drag(int x, int y, const std::vector<CPoint>& path, int buttons) {
    moveTo(x, y);
    press(buttons);
    for (const CPoint& p : path)
        moveTo(p.x, p.y);
    release();
}

void HeadlessDriver::wheel(float distance) {
    FrameImpl& im = implOf(frame_);
    im.wheel(im.pointer, distance);
    im.redrawDirty();
}

bool HeadlessDriver::key(const VstKeyCode& key) {
    FrameImpl& im = implOf(frame_);
    VstKeyCode k = key;
    const bool taken = im.key(k, true);
    // FrameImpl::key takes a non-const reference, so the key up starts from a fresh copy.
    k = key;
    im.key(k, false);
    im.redrawDirty();
    return taken;
}

void HeadlessDriver::advanceTime(int milliseconds) {
    FrameImpl& im = implOf(frame_);
    // Steps of 25 ms with the rest last: 60 gives ticks of 25, 25 and 10. Zero or less gives none.
    for (int left = milliseconds; left > 0; left -= 25)
        im.tick(left < 25 ? left : 25);
    im.redrawDirty();
}

void HeadlessDriver::setScreenPosition(int x, int y) {
    // The unchecked cast needs a back end made by makeHeadlessBackend, as do the two counters
    // below.
    static_cast<HeadlessBackend&>(*implOf(frame_).backend).position = CPoint(x, y);
}

std::int64_t HeadlessDriver::shownPixels() const {
    return static_cast<const HeadlessBackend&>(*implOf(frame_).backend).shown;
}

int HeadlessDriver::showings() const {
    return static_cast<const HeadlessBackend&>(*implOf(frame_).backend).showings;
}

void HeadlessDriver::setViewable(bool on) {
    implOf(frame_).setViewable(on);
}

void HeadlessDriver::scriptMenuChoice(std::vector<int> path) {
    implOf(frame_).scriptedChoices.push_back(std::move(path));
}

COptionMenu* HeadlessDriver::shownMenu() const {
    return implOf(frame_).menu;
}

bool HeadlessDriver::chooseMenuEntry(const std::vector<int>& path) {
    FrameImpl& im = implOf(frame_);
    const bool done = im.answerPopup(path);
    im.redrawDirty();
    return done;
}

void HeadlessDriver::dismissMenu() {
    chooseMenuEntry({});
}

CColor HeadlessDriver::pixel(int x, int y) const {
    FrameImpl& im = implOf(frame_);
    // Without a popup the back buffer is the whole picture, which spares a full copy per pixel
    // read.
    if (im.popup == nullptr) return im.back->getPoint(CPoint(x, y));
    COffscreenContext* image = composed(frame_);
    const CColor c = image->getPoint(CPoint(x, y));
    image->forget();
    return c;
}

bool HeadlessDriver::writePng(const char* path) const {
    COffscreenContext* image = composed(frame_);
    const bool ok = image->writePng(path);
    image->forget();
    return ok;
}

} // namespace tw::gui
