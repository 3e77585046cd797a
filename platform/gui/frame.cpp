/*
 * Turns window input into calls on the frame's views, runs one option-menu popup at a time, and
 * draws dirty views into a back buffer that the backend then shows. CFrame is the public face;
 * FrameImpl holds the shared state: back buffer, pointer, held buttons, press flag, focus view and
 * open popup. An outermost idle() lets the backend pump first and then redraws what is dirty.
 * Handlers may re-enter this code, so state is mostly updated before views, menus or the editor
 * are called.
 */
#include "platform/gui/frame.h"

#include "platform/gui/backends_impl.h"
#include "platform/gui/frame_impl.h"
#include "platform/gui/headless.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/option_menu.h"
#include "platform/vst/aeffguieditor.h"

namespace tw::gui {

namespace {
// Threshold for tick(). Time past it is dropped, not carried over: with ticks of 10 ms the sum
// runs 10, 20, 30, fires on the third and restarts at 0.
constexpr int kPressTimerMs = 25;
// Strips modifiers from a mask: left button with shift is 9, and 9 & 7 leaves 1, while shift alone
// (8) leaves 0.
constexpr int kMouseButtons = kLButton | kMButton | kRButton;

// Keeps the back buffer that an event is handed over with alive until the event is handled:
// a handler may resize the frame, which replaces the back buffer, while the views and
// containers on the way back still draw with (or restore the offset of) the one they were given.
class Hold {
public:
    // Keeps its own copy of the pointer, so forget() reaches the same context that was remembered
    // even if FrameImpl::back is replaced in between.
    explicit Hold(COffscreenContext* context) : context_(context) { context_->remember(); }
    ~Hold() { context_->forget(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    COffscreenContext* context_;
};
} // namespace

FrameImpl::~FrameImpl() {
    if (back != nullptr) back->forget();
}

void FrameImpl::motion(CPoint p, int held) {
    // Must be worked out before the two stores below overwrite the old values.
    const bool changed = p != pointer || held != buttons;
    pointer = p;
    buttons = held;
    // Without a press, movement is only recorded; the views hear nothing of it.
    if (!pressed || !changed) return;
    const Hold hold(back);
    CPoint where = p;
    frame.onMouseMoved(back, where, held);
}

void FrameImpl::press(CPoint p, int held) {
    pointer = p;
    buttons = held;
    const Hold hold(back);
    if (pressed) { // another button joins the press: the view sees the new mask
        CPoint where = p;
        frame.onMouseMoved(back, where, held);
        return;
    }
    // A press elsewhere ends the edit of a text field.
    if (focus != nullptr) {
        CView* target = frame.getViewAt(p, true);
        // Done before the press is delivered, so the old focus view gets looseFocus before the
        // pressed view acts.
        if (target != focus) setFocus(nullptr, true);
    }
    pressed = true;
    timerMs = 0;
    CPoint where = p;
    frame.mouse(back, where, held);
    // A popup opened by the press takes the pointer: the press ends here for the views.
    if (popup != nullptr && pressed) {
        // The flag is tested again above because a release handled inside frame.mouse has already
        // sent the mouse-up. Clearing it here makes release() and tick() ignore the rest of this
        // physical press.
        pressed = false;
        CPoint up = pointer;
        frame.onMouseUp(back, up, buttons);
    }
}

void FrameImpl::release(CPoint p, int held) {
    pointer = p;
    buttons = held;
    if (!pressed) return;
    const Hold hold(back);
    // held is what remains down. With left and right pressed (5), letting go of right gives 1 and
    // is passed on as a move; letting go of left then gives 0 and ends the press.
    if ((held & kMouseButtons) != 0) { // one of several buttons let go
        CPoint where = p;
        frame.onMouseMoved(back, where, held);
        return;
    }
    pressed = false;
    CPoint where = p;
    frame.onMouseUp(back, where, held);
}

void FrameImpl::wheel(CPoint p, float distance) {
    pointer = p;
    // The pointer is still recorded, but views under an open popup do not scroll.
    if (popup != nullptr) return;
    const Hold hold(back);
    frame.onWheel(back, p, distance);
}

// An open popup swallows every key, and only Escape going down acts on it. Otherwise the focus
// view is asked first, and -1 from it means unhandled, which passes the key on to the editor.
bool FrameImpl::key(VstKeyCode& k, bool down) {
    if (popup != nullptr) {
        if (down && k.virt == VKEY_ESCAPE) closePopup(true);
        return true;
    }
    if (focus != nullptr) {
        if ((down ? focus->onKeyDown(k) : focus->onKeyUp(k)) != -1) return true;
    }
    AEffGUIEditor* editor = frame.getEditor();
    if (editor == nullptr) return false;
    return down ? editor->onKeyDown(k) : editor->onKeyUp(k);
}

void FrameImpl::tick(int elapsedMs) {
    if (!pressed) {
        timerMs = 0;
        return;
    }
    timerMs += elapsedMs;
    if (timerMs < kPressTimerMs) return;
    timerMs = 0;
    const Hold hold(back);
    CPoint where = pointer;
    frame.onMouseTimer(back, where, buttons);
}

void FrameImpl::popupMotion(CPoint p) {
    if (popup == nullptr) return;
    if (popup->pointerMoved(p).kind == MenuPopup::Outcome::changed) backend->popupChanged();
}

void FrameImpl::popupPress(CPoint p) {
    if (popup == nullptr) return;
    const auto out = popup->pressed(p);
    if (out.kind == MenuPopup::Outcome::dismissed)
        closePopup(true);
    else if (out.kind == MenuPopup::Outcome::changed)
        backend->popupChanged();
}

void FrameImpl::popupRelease(CPoint p) {
    if (popup == nullptr) return;
    const auto out = popup->released(p);
    if (out.kind == MenuPopup::Outcome::chosen)
        answerPopup(out.path);
    else if (out.kind == MenuPopup::Outcome::changed)
        backend->popupChanged();
}

void FrameImpl::openPopup(COptionMenu* m) {
    if (popup != nullptr) closePopup(false);
    // The view's rectangle is in its parent's coordinates, so the parent's origin is added before
    // the conversion to popup space: a menu at (10, 5) in a container at (100, 40) lies at (110,
    // 45) in the frame.
    CRect anchor = m->getViewSize();
    const CPoint origin = m->parentOriginInFrame();
    anchor.offset(origin.x, origin.y);
    const CPoint topLeft = backend->toPopupSpace(anchor.getTopLeft());
    anchor.moveTo(topLeft.x, topLeft.y);
    menu = m;
    // Keeps the menu alive while its popup is open; closePopup drops this reference.
    menu->remember();
    popup = std::make_unique<MenuPopup>(m, anchor, backend->popupScreen(),
                                        backend->toPopupSpace(pointer));
    m->setPopupOpen(true);
    backend->popupChanged();
}

void FrameImpl::closePopup(bool report) {
    if (popup == nullptr) return;
    COptionMenu* m = menu;
    // popup and menu are cleared before any call out, so a nested closePopup returns at once and a
    // dismissal handler finds no popup open.
    popup.reset();
    menu = nullptr;
    backend->popupClosed();
    m->setPopupOpen(false);
    if (report) {
        const Hold hold(back);
        m->reportDismissal(back);
    }
    // Last, since this may be the final reference to the menu.
    m->forget();
}

bool FrameImpl::answerPopup(const std::vector<int>& path) {
    if (popup == nullptr) return false;
    // An empty path or a negative first index counts as a dismissal. A path that does not fit the
    // menu returns false below and leaves the popup open.
    if (path.empty() || path.front() < 0) {
        closePopup(true);
        return true;
    }
    if (!MenuPopup::validPath(menu, path)) return false;
    COptionMenu* m = menu;
    // closePopup gives up the popup's reference, so a second one carries the menu through
    // reportChoice, which runs with the popup already closed.
    m->remember();
    closePopup(false);
    const Hold hold(back);
    m->reportChoice(back, path);
    m->forget();
    return true;
}

void FrameImpl::redrawDirty() {
    lastRedrawn.clear();
    if (!viewable) return;
    const Hold hold(back);
    frame.drawDirtyViews(back, lastRedrawn);
    if (!lastRedrawn.empty()) backend->show(lastRedrawn);
}

void FrameImpl::redrawView(CView* view, const std::vector<CRect>& parts) {
    // Hidden, the view keeps what it has to draw; showing again draws the frame whole.
    if (!viewable) return;
    // The frame is to be drawn whole (shown again, resized): it is, at once.
    if (frame.CView::isDirty()) {
        redrawDirty();
        return;
    }
    const Hold hold(back);
    lastRedrawn.clear();
    for (const CRect& part : parts) {
        CRect r = part;
        const CPoint o = view->parentOriginInFrame();
        r.offset(o.x, o.y);
        if (static_cast<CView*>(&frame) == view) {
            r = part;
            // The frame's own rectangle is in parent-window coordinates, so its corner is
            // subtracted: (20, 30)-(220, 130) becomes (0, 0)-(200, 100).
            r.offset(-frame.getViewSize().left, -frame.getViewSize().top);
        }
        // A part smaller than the view leaves the dirty flag set, so the rest is still drawn
        // later.
        if (part == view->getViewSize()) view->setDirty(false);
        back->resetClipRect();
        back->setOffset(CPoint());
        frame.drawRect(back, r);
        lastRedrawn.push_back(r);
    }
    if (!lastRedrawn.empty()) backend->show(lastRedrawn);
}

void FrameImpl::setViewable(bool on) {
    if (on == viewable) return;
    viewable = on;
    if (on) frame.setDirty(true);
}

// Drops the frame's pointers to the view without calling looseFocus on it or reporting a
// dismissal.
void FrameImpl::viewLeaving(CView* view) {
    if (focus == view) setFocus(nullptr, false);
    if (menu == static_cast<void*>(view)) closePopup(false);
}

void FrameImpl::setFocus(CView* view, bool tell) {
    if (view == focus) return;
    CView* old = focus;
    // Stored before the callbacks, so a view asking for the focus view from looseFocus sees the
    // new one.
    focus = view;
    if (old != nullptr && tell) old->looseFocus();
    if (view != nullptr) view->takeFocus();
    // Reads focus rather than view, so a change made inside the callbacks is what the backend
    // learns.
    backend->keyboardFocus(focus != nullptr);
}

} // namespace tw::gui

CFrame::CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor)
    : CViewContainer(size, nullptr), editor_(editor),
      impl_(std::make_unique<tw::gui::FrameImpl>(*this)) {
    parentFrame = this;
    auto& im = *impl_;
    // The back buffer must exist before a backend can deliver events, since the handlers take a
    // Hold on it.
    im.back = new COffscreenContext(this, size.width(), size.height());
    if (systemWindow != nullptr && !tw::gui::headlessFrames())
        im.backend = tw::gui::makeX11Backend(im, systemWindow, size);
    // Also reached when the X11 backend could not be made. The driver exists only on this path,
    // which is what isHeadless() tests.
    if (im.backend == nullptr) {
        im.driver = std::make_unique<tw::gui::HeadlessDriver>(*this);
        im.backend = tw::gui::makeHeadlessBackend(im);
    }
}

CFrame::~CFrame() {
    // The order matters: closing the popup needs the backend, and the views are removed while
    // impl_ still exists. Focus is cleared directly, so no view gets looseFocus during teardown.
    impl_->closePopup(false);
    impl_->focus = nullptr;
    removeAll(true);
    impl_->backend.reset();
}

bool CFrame::isHeadless() const {
    return impl_->driver != nullptr;
}

tw::gui::HeadlessDriver* CFrame::getHeadless() const {
    return impl_->driver.get();
}

void CFrame::idle() {
    auto& im = *impl_;
    ++im.idleDepth;
    // A handler run by pump() that calls idle() again arrives at depth 2 and only redraws, so
    // events are not pumped recursively.
    if (im.idleDepth == 1) im.backend->pump();
    im.redrawDirty();
    --im.idleDepth;
}

void CFrame::doIdleStuff() {
    idle();
}

bool CFrame::setSize(CCoord width, CCoord height) {
    if (width < 1 || height < 1) return false;
    auto& im = *impl_;
    if (width == size.width() && height == size.height()) return true;
    size.setWidth(width);
    size.setHeight(height);
    mouseableArea = size;
    // Drops only the frame's reference; a Hold further up the call stack keeps the old buffer
    // until its event is done.
    im.back->forget();
    im.back = new COffscreenContext(this, width, height);
    im.backend->resized(width, height);
    // Nothing is drawn here; the flag makes the next redrawDirty or redrawView treat the whole
    // frame as due.
    CView::setDirty(true);
    return true;
}

bool CFrame::getSize(CRect& rect) const {
    rect = size;
    return true;
}

bool CFrame::getPosition(CCoord& x, CCoord& y) const {
    const CPoint p = impl_->backend->screenPosition();
    x = p.x;
    y = p.y;
    return true;
}

void CFrame::getCurrentMouseLocation(CPoint& where) const {
    where = impl_->pointer;
}

int CFrame::getCurrentMouseButtons() const {
    return impl_->buttons;
}

void CFrame::setFocusView(CView* view) {
    impl_->setFocus(view, true);
}

CView* CFrame::getFocusView() const {
    return impl_->focus;
}

void CFrame::beginEdit(int index) {
    if (editor_ != nullptr) editor_->beginEdit(index);
}

void CFrame::endEdit(int index) {
    if (editor_ != nullptr) editor_->endEdit(index);
}

int CFrame::onKeyDown(VstKeyCode& key) {
    // Maps handled to 1 and unhandled to -1, the same convention key() expects from the focus
    // view.
    return impl_->key(key, true) ? 1 : -1;
}

int CFrame::onKeyUp(VstKeyCode& key) {
    return impl_->key(key, false) ? 1 : -1;
}

void CFrame::openMenuPopup(COptionMenu* menu) {
    if (menu != nullptr && menu->getFrame() == this) impl_->openPopup(menu);
}

void CFrame::closeMenuPopup(COptionMenu* menu) {
    // A menu that is not the open one is ignored, so it cannot close another menu's popup.
    if (menu != nullptr && impl_->menu == menu) impl_->closePopup(false);
}

COptionMenu* CFrame::getOpenMenu() const {
    return impl_->menu;
}

const std::vector<CRect>& CFrame::getLastRedrawn() const {
    return impl_->lastRedrawn;
}

bool CFrame::isViewable() const {
    return impl_->viewable;
}
