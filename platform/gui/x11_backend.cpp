// The X11 back end: a child window of the host's window, drawn from the frame's back buffer
// with XPutImage (the finished pixels only, so nothing flickers); popups are override-redirect
// windows that hold the pointer while open. Xlib reports errors through one process-wide
// handler; each entry point installs a handler that notes errors of this connection (a window
// the host destroyed, say) instead of ending the process, syncs when it sent anything, and puts
// the old one back.
//
// Whether the window can be seen: the structure notices of the window and of every ancestor
// (a host may hide its editor by unmapping a window far above ours, without closing the
// editor) and the visibility notices of the window itself. Hidden or wholly covered, the frame
// draws nothing; shown again, it draws itself whole. The same notices tell when the window may
// have moved on the screen; its position is asked of the server only then, so an editor at
// rest sends nothing at all.
#include "platform/gui/backends_impl.h"
#include "platform/gui/frame.h"
#include "platform/gui/keys.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/surface_impl.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tw::gui {

namespace {

Display* gTrapDisplay = nullptr;
Window gTrapWindow = 0;
bool gTrapped = false;
bool gGone = false; // the frame's window no longer exists
XErrorHandler gPreviousHandler = nullptr;

int trapError(Display* display, XErrorEvent* event) {
    if (display == gTrapDisplay) {
        gTrapped = true;
        // An ancestor gone while it was watched is no concern; the frame's own window is.
        gGone = gGone || ((event->error_code == BadWindow || event->error_code == BadDrawable) &&
                          event->resourceid == gTrapWindow);
        return 0;
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(display, event) : 0;
}

// Errors of display are noted while it lives; ok() tells whether none came, windowGone()
// whether one said that window (the frame's) no longer exists. A sync is a round trip to the
// server: it is made only when a request went out since the last one.
class ErrorTrap {
public:
    ErrorTrap(Display* display, Window window)
        : display_(display), outer_(gTrapDisplay != nullptr), synced_(XNextRequest(display)) {
        if (outer_) return;
        gTrapDisplay = display;
        gTrapWindow = window;
        gTrapped = false;
        gGone = false;
        gPreviousHandler = XSetErrorHandler(trapError);
    }
    ~ErrorTrap() {
        if (outer_) return;
        sync();
        XSetErrorHandler(gPreviousHandler);
        gTrapDisplay = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool ok() {
        sync();
        return !gTrapped;
    }
    bool windowGone() {
        sync();
        return gGone;
    }

private:
    void sync() {
        if (XNextRequest(display_) == synced_) return;
        XSync(display_, False);
        synced_ = XNextRequest(display_);
    }

    Display* display_;
    bool outer_;
    unsigned long synced_;
};

// Windows above the frame's that are watched, at most (hosts nest a few).
constexpr int kMaxAncestry = 32;

int maskFromState(unsigned int state) {
    int m = 0;
    if ((state & Button1Mask) != 0) m |= kLButton;
    if ((state & Button2Mask) != 0) m |= kMButton;
    if ((state & Button3Mask) != 0) m |= kRButton;
    if ((state & ShiftMask) != 0) m |= kShift;
    if ((state & ControlMask) != 0) m |= kControl;
    if ((state & Mod1Mask) != 0) m |= kAlt;
    return m;
}

int buttonBit(unsigned int button) {
    switch (button) {
    case Button1:
        return kLButton;
    case Button2:
        return kMButton;
    case Button3:
        return kRButton;
    default:
        return 0;
    }
}

int modifierBit(KeySym sym) {
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return kShift;
    case XK_Control_L:
    case XK_Control_R:
        return kControl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return kAlt;
    default:
        return 0;
    }
}

class X11Backend : public Backend {
public:
    X11Backend(FrameImpl& frame, Display* display) : frame_(frame), display_(display) {}

    bool create(Window parent, const CRect& size) {
        ErrorTrap trap(display_, window_);
        const int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        root_ = RootWindow(display_, screen);
        colormap_ = XCreateColormap(display_, root_, visual_, AllocNone);
        XSetWindowAttributes a{};
        a.colormap = colormap_;
        a.border_pixel = 0;
        a.background_pixmap = None; // no server-side clearing before our pixels arrive
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | KeyReleaseMask | StructureNotifyMask | LeaveWindowMask |
                       VisibilityChangeMask;
        window_ = XCreateWindow(
            display_, parent, size.left, size.top, static_cast<unsigned>(size.width()),
            static_cast<unsigned>(size.height()), 0, depth_, InputOutput, visual_,
            CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &a);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XMapWindow(display_, window_);
        if (!trap.ok()) {
            destroy();
            return false;
        }
        watchAncestors();
        readViewable();
        // A host often maps its window only after the editor opened in it.
        frame_.setViewable(mapped_);
        parent_ = parent;
        lastPump_ = std::chrono::steady_clock::now();
        return true;
    }

    ~X11Backend() override {
        destroy();
        XCloseDisplay(display_);
    }

    void pump() override {
        if (dead_) return;
        ErrorTrap trap(display_, window_);
        std::vector<CRect> exposed;
        const bool wasViewable = frame_.viewable;
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            handle(e, exposed);
        }
        if (ancestryChanged_) watchAncestors();
        if (structureChanged_) readViewable();
        ancestryChanged_ = false;
        structureChanged_ = false;
        frame_.setViewable(mapped_ && !obscured_);
        const auto now = std::chrono::steady_clock::now();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPump_).count();
        lastPump_ = now;
        frame_.tick(static_cast<int>(ms));
        // Shown again, the frame is drawn and shown whole after this; hidden, nothing is shown.
        if (!exposed.empty() && wasViewable && frame_.viewable) blit(exposed);
        if (popupExposed_) drawPopups();
        popupExposed_ = false;
        if (trap.windowGone()) dead_ = true;
    }

    void show(const std::vector<CRect>& areas) override {
        if (dead_) return;
        ErrorTrap trap(display_, window_);
        blit(areas);
        if (trap.windowGone()) dead_ = true;
    }

    void resized(int width, int height) override {
        if (dead_) return;
        ErrorTrap trap(display_, window_);
        XResizeWindow(display_, window_, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        if (trap.windowGone()) dead_ = true;
    }

    CPoint screenPosition() const override {
        if (dead_) return {};
        if (positionKnown_) return position_;
        ErrorTrap trap(display_, window_);
        int x = 0;
        int y = 0;
        Window child;
        XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child);
        positionKnown_ = trap.ok();
        position_ = positionKnown_ ? CPoint(x, y) : CPoint();
        return position_;
    }

    CRect popupScreen() const override {
        const int screen = DefaultScreen(display_);
        return CRect(0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
    }

    CPoint toPopupSpace(CPoint p) const override {
        const CPoint o = screenPosition();
        return CPoint(o.x + p.x, o.y + p.y);
    }

    void popupChanged() override {
        if (dead_ || frame_.popup == nullptr) return;
        ErrorTrap trap(display_, window_);
        const auto& levels = frame_.popup->levels();
        while (popups_.size() > levels.size()) {
            XDestroyWindow(display_, popups_.back());
            popups_.pop_back();
        }
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const CRect& r = levels[i].rect;
            if (i == popups_.size()) {
                XSetWindowAttributes a{};
                a.override_redirect = True;
                a.save_under = True;
                a.colormap = colormap_;
                a.border_pixel = 0;
                a.background_pixmap = None;
                a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | KeyPressMask;
                popups_.push_back(XCreateWindow(
                    display_, root_, r.left, r.top, static_cast<unsigned>(r.width()),
                    static_cast<unsigned>(r.height()), 0, depth_, InputOutput, visual_,
                    CWOverrideRedirect | CWSaveUnder | CWColormap | CWBorderPixel | CWBackPixmap |
                        CWEventMask,
                    &a));
                XMapRaised(display_, popups_.back());
            } else {
                XMoveResizeWindow(display_, popups_[i], r.left, r.top,
                                  static_cast<unsigned>(r.width()),
                                  static_cast<unsigned>(r.height()));
            }
        }
        if (!grabbed_ && !popups_.empty()) {
            // The popup holds the pointer and keys until it closes, so a press anywhere ends it.
            XGrabPointer(display_, popups_.front(), True,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
            XGrabKeyboard(display_, popups_.front(), True, GrabModeAsync, GrabModeAsync,
                          CurrentTime);
            grabbed_ = true;
        }
        drawPopups();
        if (trap.windowGone()) dead_ = true;
    }

    void popupClosed() override {
        if (dead_) return;
        ErrorTrap trap(display_, window_);
        closePopups();
        if (trap.windowGone()) dead_ = true;
    }

    void keyboardFocus(bool on) override {
        if (dead_) return;
        ErrorTrap trap(display_, window_);
        XSetInputFocus(display_, on ? window_ : parent_, RevertToParent, CurrentTime);
        if (trap.windowGone()) dead_ = true;
    }

private:
    void handle(XEvent& e, std::vector<CRect>& exposed) {
        const bool popup = frame_.popup != nullptr;
        switch (e.type) {
        case Expose:
            if (e.xexpose.window == window_) {
                exposed.emplace_back(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                     e.xexpose.y + e.xexpose.height);
                // Part of the window shows: it can be seen, whatever was heard before.
                mapped_ = true;
                obscured_ = false;
            } else {
                popupExposed_ = true;
            }
            break;
        case MotionNotify: {
            // Only the newest of consecutive moves matters.
            XEvent next;
            while (XPending(display_) > 0 && XPeekEvent(display_, &next) != 0 &&
                   next.type == MotionNotify && next.xmotion.window == e.xmotion.window)
                XNextEvent(display_, &e);
            if (popup)
                frame_.popupMotion(CPoint(e.xmotion.x_root, e.xmotion.y_root));
            else if (e.xmotion.window == window_)
                frame_.motion(CPoint(e.xmotion.x, e.xmotion.y), maskFromState(e.xmotion.state));
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& b = e.xbutton;
            if (b.button == Button4 || b.button == Button5) {
                if (e.type == ButtonPress && !popup && b.window == window_)
                    frame_.wheel(CPoint(b.x, b.y), b.button == Button4 ? 1.0f : -1.0f);
                break;
            }
            const int bit = buttonBit(b.button);
            if (bit == 0) break;
            const int before = maskFromState(b.state);
            if (popup) {
                if (e.type == ButtonPress)
                    frame_.popupPress(CPoint(b.x_root, b.y_root));
                else
                    frame_.popupRelease(CPoint(b.x_root, b.y_root));
            } else if (b.window == window_) {
                if (e.type == ButtonPress)
                    frame_.press(CPoint(b.x, b.y), before | bit);
                else
                    frame_.release(CPoint(b.x, b.y), before & ~bit);
            }
            break;
        }
        case KeyPress:
        case KeyRelease: {
            char text[8];
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            const bool down = e.type == KeyPress;
            if (const int m = modifierBit(sym); m != 0 && frame_.pressed) {
                // A modifier pressed or let go during a press changes the press's mask.
                const int held = down ? (frame_.buttons | m) : (frame_.buttons & ~m);
                frame_.motion(frame_.pointer, held);
            }
            VstKeyCode key{};
            if (vstKeyFromKeysym(static_cast<std::uint32_t>(sym), e.xkey.state, key))
                frame_.key(key, down);
            break;
        }
        case LeaveNotify:
            // The pointer left the window: views under it lose their hover.
            if (!popup && !frame_.pressed && e.xcrossing.window == window_ &&
                e.xcrossing.mode == NotifyNormal)
                frame_.motion(CPoint(-1, -1), frame_.buttons);
            break;
        case DestroyNotify:
            if (e.xdestroywindow.window == window_) dead_ = true;
            break;
        case MapNotify:
        case UnmapNotify:
            structureChanged_ = true;
            positionKnown_ = false;
            break;
        case ReparentNotify:
            ancestryChanged_ = true;
            structureChanged_ = true;
            positionKnown_ = false;
            break;
        case ConfigureNotify:
            positionKnown_ = false;
            break;
        case VisibilityNotify:
            if (e.xvisibility.window == window_)
                obscured_ = e.xvisibility.state == VisibilityFullyObscured;
            break;
        default:
            break;
        }
    }

    void blit(const std::vector<CRect>& areas) {
        Surface& s = frame_.back->surface();
        XImage* image = wrap(s);
        if (image == nullptr) return;
        const CRect all(0, 0, s.width(), s.height());
        for (CRect r : areas) {
            r.bound(all);
            if (r.isEmpty()) continue;
            XPutImage(display_, window_, gc_, image, r.left, r.top, r.left, r.top,
                      static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
        }
        release(image, s);
        XFlush(display_);
    }

    // Selects the structure notices of every ancestor below the root. Former ancestors (after
    // a reparenting) keep theirs: their notices only make the state be read again.
    void watchAncestors() {
        Window w = window_;
        for (int depth = 0; depth < kMaxAncestry; ++depth) {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, w, &root, &parent, &children, &count) == 0) return;
            if (children != nullptr) XFree(children);
            if (parent == 0 || parent == root) return;
            XSelectInput(display_, parent, StructureNotifyMask);
            w = parent;
        }
    }

    // Whether the window and all its ancestors are mapped, as the server says.
    void readViewable() {
        XWindowAttributes a{};
        mapped_ = XGetWindowAttributes(display_, window_, &a) != 0 && a.map_state == IsViewable;
    }

    void drawPopups() {
        if (frame_.popup == nullptr) return;
        const auto& levels = frame_.popup->levels();
        for (std::size_t i = 0; i < levels.size() && i < popups_.size(); ++i) {
            const CRect& r = levels[i].rect;
            COffscreenContext image(nullptr, r.width(), r.height());
            frame_.popup->drawLevel(&image, i);
            if (XImage* x = wrap(image.surface())) {
                XPutImage(display_, popups_[i], gc_, x, 0, 0, 0, 0,
                          static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
                release(x, image.surface());
            }
        }
        XFlush(display_);
    }

    // An XImage over the surface's pixels when the visual stores them alike; otherwise a copy
    // made pixel by pixel.
    XImage* wrap(Surface& s) {
        unsigned char* data = s.data();
        XImage* image =
            XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                         reinterpret_cast<char*>(data), static_cast<unsigned>(s.width()),
                         static_cast<unsigned>(s.height()), 32, s.stride());
        if (image == nullptr) return nullptr;
        const bool same = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                          image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                          image->blue_mask == 0xff;
        if (same) return image;
        image->data = nullptr;
        XDestroyImage(image);
        image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(s.width()), static_cast<unsigned>(s.height()),
                             32, 0);
        if (image == nullptr) return nullptr;
        image->data = static_cast<char*>(
            std::malloc(static_cast<std::size_t>(image->bytes_per_line) * s.height()));
        if (image->data == nullptr) {
            XDestroyImage(image);
            return nullptr;
        }
        for (int y = 0; y < s.height(); ++y) {
            for (int x = 0; x < s.width(); ++x) {
                const unsigned int p = s.pixel(x, y);
                XColor c{};
                c.red = static_cast<unsigned short>(((p >> 16) & 255) * 257);
                c.green = static_cast<unsigned short>(((p >> 8) & 255) * 257);
                c.blue = static_cast<unsigned short>((p & 255) * 257);
                const auto mix = [](unsigned short v, unsigned long mask) {
                    unsigned long m = mask;
                    int shift = 0;
                    while (m != 0 && (m & 1) == 0) {
                        m >>= 1;
                        ++shift;
                    }
                    int bits = 0;
                    while ((m & 1) != 0) {
                        m >>= 1;
                        ++bits;
                    }
                    return (static_cast<unsigned long>(v >> (16 - bits)) << shift) & mask;
                };
                XPutPixel(image, x, y,
                          mix(c.red, image->red_mask) | mix(c.green, image->green_mask) |
                              mix(c.blue, image->blue_mask));
            }
        }
        return image;
    }

    void release(XImage* image, Surface& s) {
        if (image->data == reinterpret_cast<char*>(s.data())) image->data = nullptr;
        XDestroyImage(image);
    }

    void closePopups() {
        if (grabbed_) {
            XUngrabPointer(display_, CurrentTime);
            XUngrabKeyboard(display_, CurrentTime);
            grabbed_ = false;
        }
        for (Window w : popups_)
            XDestroyWindow(display_, w);
        popups_.clear();
        XFlush(display_);
    }

    void destroy() {
        ErrorTrap trap(display_, window_);
        closePopups();
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        gc_ = nullptr;
        if (window_ != 0 && !dead_) XDestroyWindow(display_, window_);
        window_ = 0;
        if (colormap_ != 0) XFreeColormap(display_, colormap_);
        colormap_ = 0;
    }

    FrameImpl& frame_;
    Display* display_;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Window root_ = 0;
    Window parent_ = 0;
    Window window_ = 0;
    Colormap colormap_ = 0;
    GC gc_ = nullptr;
    std::vector<Window> popups_;
    bool grabbed_ = false;
    bool popupExposed_ = false;
    bool dead_ = false;
    bool mapped_ = true;    // the window and every ancestor mapped
    bool obscured_ = false; // wholly covered by other windows
    bool structureChanged_ = false;
    bool ancestryChanged_ = false;
    mutable bool positionKnown_ = false;
    mutable CPoint position_;
    std::chrono::steady_clock::time_point lastPump_;
};

} // namespace

std::unique_ptr<Backend> makeX11Backend(FrameImpl& frame, void* systemWindow, const CRect& size) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    auto backend = std::make_unique<X11Backend>(frame, display);
    const auto parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(systemWindow));
    if (!backend->create(parent, size)) return nullptr;
    return backend;
}

} // namespace tw::gui
