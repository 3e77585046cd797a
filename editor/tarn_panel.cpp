/*
 * Builds the root panel of the patch view, a tall surface holding the fixed modules, racks and
 * keyboard panel, and shows parts of it by scrolling. View changes go through setViewMode, at once
 * or at the next idle, and it calls setWindowHeight only when the keyboard-only view is entered or
 * left. The panel registers itself with the router in three roles and gives them up when
 * destroyed.
 */
#include "editor/tarn_panel.h"

#include "editor/design/tarn_design_panel.h"

#include "editor/racks/tarn_patch_panels.h"
#include "editor/tarn_connection_manager.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_keyboard_panel.h"
#include "gui/frame_control.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/frame.h"

#include <algorithm>

namespace {

constexpr std::int32_t kBackground = 2003;
// Scroll positions of the view modes 1-3 (and 4).
constexpr std::int32_t kScrollDesign = 322;
constexpr std::int32_t kScrollSequencer = 0;
// Equal to the keyboard panel's y in createChildPanels; move both together.
constexpr std::int32_t kScrollKeyboard = 1013;

} // namespace

// The root and Tarn roles are set before the children are built, the cable role after, so a child
// asking the router during construction finds this panel only in the first two.
TarnPanel::TarnPanel(AFrame* frameView, TarnInterface* facade, TarnGuiInterface* router,
                     TarnConnectionManager* manager, std::int32_t windowHeight)
    : ACablePanel(facade, router, manager), frameView_(frameView), facade_(facade), router_(router),
      background_(TarnGuiInterface::getBitmap(kBackground)), windowHeight_(windowHeight) {
    setBounds(0, 0, kWidth, kHeight);
    if (router_ != nullptr) {
        router_->setRootPanel(this);
        router_->setTarnPanel(this);
    }
    createChildPanels(router);
    if (router_ != nullptr) router_->setCablePanel(this);
}

void TarnPanel::createChildPanels(TarnGuiInterface* router) {
    // The fixed modules' panel first; then the sequencer panel and the racks (placed inside
    // the fixed modules' panel); the keyboard panel last.
    designPanel_ = std::make_unique<TarnDesignPanel>(facade_);
    designPanel_->setBounds(TarnDesignPanel::kX, TarnDesignPanel::kY, TarnDesignPanel::kWidth,
                            TarnDesignPanel::kHeight);
    addComponent(designPanel_.get());
    // The racks are placed inside the design panel, so that one must already exist.
    patchPanels_ = std::make_unique<TarnPatchPanels>(this, designPanel_.get(), facade_);
    keyboardPanel_ = std::make_unique<TarnKeyboardPanel>(facade_, router);
    keyboardPanel_->setBounds(0, 1013, kWidth, TarnKeyboardPanel::kHeight);
    addComponent(keyboardPanel_.get());
}

// The keyboard panel goes first, as its own destructor still uses the router. Each role is cleared
// only while it still points here, so a panel that has taken it over keeps it.
TarnPanel::~TarnPanel() {
    if (keyboardPanel_ != nullptr) removeComponent(keyboardPanel_.get());
    keyboardPanel_.reset();
    if (router_ == nullptr) return;
    if (router_->getTarnPanel() == this) router_->setTarnPanel(nullptr);
    if (router_->getCablePanel() == this) router_->setCablePanel(nullptr);
    if (router_->getRootPanel() == this) router_->setRootPanel(nullptr);
}

// A deferred call only stores the mode, and the last one before idle wins. A mode outside the four
// views is recorded without touching height or scroll.
void TarnPanel::setViewMode(std::int32_t mode, bool deferred) {
    if (deferred) {
        pending_ = true;
        pendingMode_ = mode;
        return;
    }
    if (mode < kViewDesign || mode > kViewKeyboardOnly) {
        viewMode_ = mode;
        return;
    }
    const bool wasKeyboardOnly = viewMode_ == kViewKeyboardOnly;
    viewMode_ = mode;
    // Only entering or leaving the keyboard-only view resizes the window. windowHeight_ keeps the
    // normal height meanwhile, so leaving restores it: a window of 700 is 700 again. The resize
    // precedes the scrolling because the scroll limit depends on the visible height.
    if (mode == kViewKeyboardOnly && !wasKeyboardOnly) setWindowHeight(kKeyboardOnlyHeight);
    if (mode != kViewKeyboardOnly && wasKeyboardOnly) setWindowHeight(windowHeight_);
    if (router_ == nullptr) return;
    static constexpr std::int32_t kScroll[] = {kScrollDesign, kScrollSequencer, kScrollKeyboard,
                                               kScrollKeyboard};
    router_->setScrollable(mode != kViewKeyboardOnly);
    router_->setScrollOffset(kScroll[mode - 1]);
}

// Applies a height without storing it, which lets the keyboard-only view use its own while
// windowHeight_ survives.
void TarnPanel::setWindowHeight(std::int32_t height) {
    if (frameView_ != nullptr) {
        // The frame view sits under the toolbar: its visible part, and so its scroll limit, is
        // the window less the toolbar, while the window frame takes the whole height.
        frameView_->setVisibleSize(kWidth, height - kToolbarHeight);
        if (CFrame* frame = frameView_->getCFrame()) frame->setSize(kWidth, height);
        frameView_->setHeight(height - kToolbarHeight);
    }
    if (facade_ != nullptr) facade_->sizeWindow(kWidth, height);
}

// Ignored in the keyboard-only view, whose height is fixed; a step there would also alter the
// height to be restored later.
void TarnPanel::heightUp() {
    if (viewMode_ == kViewKeyboardOnly) return;
    windowHeight_ = std::min(windowHeight_ + kHeightStep, kHeight);
    setWindowHeight(windowHeight_);
}

void TarnPanel::heightDown() {
    if (viewMode_ == kViewKeyboardOnly) return;
    windowHeight_ = std::max(windowHeight_ - kHeightStep, kMinWindowHeight);
    setWindowHeight(windowHeight_);
}

// True means the key was consumed, which holds for plus and minus even without a facade. The
// fourth view has no key here.
bool TarnPanel::onKeyDown(VstKeyCode& key) {
    switch (key.virt) {
    case VKEY_NUMPAD1:
        setViewMode(kViewDesign, false);
        return true;
    case VKEY_NUMPAD2:
        setViewMode(kViewSequencer, false);
        return true;
    case VKEY_NUMPAD3:
        setViewMode(kViewKeyboard, false);
        return true;
    case VKEY_ADD:
        if (facade_ != nullptr) facade_->nextPreset();
        return true;
    case VKEY_SUBTRACT:
        if (facade_ != nullptr) facade_->previousPreset();
        return true;
    default:
        return ACablePanel::onKeyDown(key);
    }
}

void TarnPanel::idle() {
    if (pending_) {
        pending_ = false;
        // Passed as not deferred; otherwise the request would be stored again at every idle and
        // never applied.
        setViewMode(pendingMode_, false);
    }
    ACablePanel::idle();
}

void TarnPanel::drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                               std::int32_t alpha) {
    if (background_ == nullptr) return;
    if (alpha >= 255) {
        background_->draw(context, area, offset);
    } else {
        // The clamp matters because the cast wraps: an alpha of -1 would become 255 and draw
        // opaque instead of invisible.
        background_->drawAlphaBlend(context, area, offset,
                                    static_cast<unsigned char>(std::max(alpha, 0)));
    }
}
