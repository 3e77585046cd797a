/*
 * Builds the editor's window, takes it down again and carries the plug-in's notices to the
 * widgets. open creates the bridge objects and the views, clears the stored notices and publishes
 * the router last; close begins by withdrawing the router. Parameter notices go straight through
 * the published router, while key lamps, menu rebuilds and the MIDI channel wait in atomics until
 * the idle collects them. The idle also serves the plug-in and polls the preset library, whether
 * or not a window is open.
 */
#include "editor/tarn_editor.h"

#include "editor/tarn_bar.h"
#include "editor/tarn_connection_manager.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_panel.h"
#include "editor/tarn_plugin.h"
#include "gui/bitmap_cache.h"
#include "gui/controls/keyboard.h"
#include "gui/frame_control.h"
#include "platform/gui/frame.h"

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr std::int32_t kToolbarBackground = 9100;

// 0: none remembered.
std::atomic<std::int32_t> gRememberedHeight{0};

} // namespace

std::int32_t TarnEditor::rememberedHeight() {
    return gRememberedHeight.load();
}

void TarnEditor::setRememberedHeight(std::int32_t height) {
    gRememberedHeight.store(height);
}

// Fills rect with the window size, so that it is known before any window exists. The host with its
// own line gets that much more height: at the default, 646 + 25 = 671.
TarnEditor::TarnEditor(AudioEffect* effect, TarnPlugin* plugin)
    : AEffGUIEditor(effect), plugin_(plugin) {
    // The only place that sets editorHeight_. A height stored by a later close serves editors
    // constructed after it; this one reopens at the height it began with.
    const std::int32_t remembered = rememberedHeight();
    editorHeight_ = remembered > 0 ? remembered : kDefaultHeight;
    rect.top = 0;
    rect.left = 0;
    rect.right = static_cast<VstInt16>(kWidth);
    const bool imageLine = plugin_ != nullptr && plugin_->isHostImageLine();
    rect.bottom = static_cast<VstInt16>(editorHeight_ + (imageLine ? kHostImageLine : 0));
    {
#if defined(__SANITIZE_ADDRESS__)
        // The first reference creates the process-wide cache, which is never destroyed; a host
        // that unloads the library makes it unreachable, which is not a leak of ours.
        __lsan::ScopedDisabler unloadIsNoLeak;
#endif
        retainBitmapCache();
    }
}

// The raw pointer is read before the move, so plugin_ and ownedPlugin_ name the same object.
// Members are destroyed after the destructor's body has run close, so an owned plug-in outlives
// the facade that points to it.
TarnEditor::TarnEditor(AudioEffect* effect, std::unique_ptr<TarnPlugin> plugin)
    : TarnEditor(effect, plugin.get()) {
    ownedPlugin_ = std::move(plugin);
}

TarnEditor::~TarnEditor() {
    close();
    releaseBitmapCache();
}

// --- opening and closing ------------------------------------------------------------------------

void TarnEditor::buildViews(std::int32_t x, std::int32_t y) {
    // The kit frame does not exist yet when open gets here; open hands it over later through
    // setCFrame. With y = 0 and a height of 646 this view covers 26 to 646, below the toolbar.
    frameView_ = new AFrame(CRect(x, y + kToolbarHeight, x + kWidth, y + editorHeight_), this, 0,
                            CPoint(0, 0), frame);
    facade_ = new TarnInterface(plugin_, this);
    router_ = new TarnGuiInterface();
    manager_ = new TarnConnectionManager(facade_, router_);

    // The manager's constructor needs the facade, so the facade learns of the manager by a setter.
    // These links are made before the root panel, which is given all three objects when it is
    // constructed.
    facade_->setGuiInterface(router_);
    facade_->setConnectionManager(manager_);
    router_->setInstrumentInterface(facade_);
    router_->setFrame(frameView_);
    facade_->setGuiLink(router_);

    // The root panel builds the patch panel's widgets inside itself.
    rootPanel_ = new TarnPanel(frameView_, facade_, router_, manager_, editorHeight_);
    rootPanel_->setBounds(0, 0, TarnPanel::kWidth, TarnPanel::kHeight);
    frameView_->setPanel(rootPanel_);
    frameView_->setScrollable(true);
    frameView_->setScrollOffset(kOpeningScroll);
}

bool TarnEditor::open(void* parent) {
    // Without this, buildViews would overwrite the pointers to the old views and bridge objects
    // and lose them.
    if (frameView_ != nullptr) close();
    AEffGUIEditor::open(parent);
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (plugin_ != nullptr) {
        plugin_->getEditorPosition(x, y);
        if (plugin_->isHostImageLine()) y = kHostImageLine;
    }
    buildViews(x, y);

    frame = new CFrame(CRect(x, y, x + kWidth, y + editorHeight_), parent, this);
    frameView_->setCFrame(frame);
    frame->addView(frameView_);
    toolbar_ = new TarnBar(CRect(x, y, x + kToolbarWidth, y + kToolbarHeight), frame,
                           TarnGuiInterface::getBitmap(kToolbarBackground), facade_, rootPanel_);
    router_->setToolbar(toolbar_);
    frame->addView(toolbar_);

    // Everything is built: the plug-in's notices may reach the widgets from now on.
    for (auto& key : keys_)
        key.store(0, std::memory_order_relaxed);
    // Both key arrays start dark, so they agree and only later changes reach the keyboard.
    // lampsOpen_ must rise after this clearing, or a note arriving in between would be wiped.
    keysShown_.fill(0);
    keysChanged_.store(false);
    menuRebuild_.store(false);
    pendingChannel_.store(-1);
    lampsOpen_.store(true);
    published_.store(router_);
    return true;
}

void TarnEditor::close() noexcept {
    // Unpublish first, then wait for the notices still inside the router.
    published_.store(nullptr);
    lampsOpen_.store(false);
    // A notice raises the counter before it loads published_, and close clears published_ before
    // it reads the counter. As these accesses are sequentially consistent, either the notice finds
    // null or this loop sees its count, so the router is not deleted during a call.
    while (noticesInRouter_.load() != 0)
        std::this_thread::yield();

    // Read while the panel still exists. A second close finds no panel and leaves the remembered
    // height alone.
    if (rootPanel_ != nullptr) setRememberedHeight(rootPanel_->getWindowHeight());
    if (router_ != nullptr) router_->setToolbar(nullptr);
    // The panels delete their jacks with the widget tree: the connection manager that lists
    // them goes first (after its open menu was closed).
    if (frameView_ != nullptr) frameView_->detach();
    if (facade_ != nullptr) facade_->setConnectionManager(nullptr);
    delete manager_;
    manager_ = nullptr;
    if (frameView_ != nullptr) {
        if (frame != nullptr) {
            if (toolbar_ != nullptr) frame->removeView(toolbar_);
            frame->removeView(frameView_);
        } else {
            // Without a kit frame there is no parent to remove the view from, so its reference is
            // dropped directly.
            frameView_->forget();
        }
    }
    toolbar_ = nullptr;
    frameView_ = nullptr;
    rootPanel_ = nullptr;
    if (frame != nullptr) {
        frame->forget();
        frame = nullptr;
    }
    delete facade_;
    facade_ = nullptr;
    delete router_;
    router_ = nullptr;
    AEffEditor::close();
}

// --- idle ---------------------------------------------------------------------------------------

void TarnEditor::handOverToWidgets() {
    // The flag is cleared before the states are read, so a note landing during the loop raises it
    // again for the next idle. A key pressed and released between two idles ends equal to
    // keysShown_ and causes no call.
    if (keysChanged_.exchange(false)) {
        AKeyboard* keyboard = router_ != nullptr ? router_->getKeyboard() : nullptr;
        for (std::size_t key = 0; key < keys_.size(); ++key) {
            const std::uint8_t state = keys_[key].load(std::memory_order_relaxed);
            if (state == keysShown_[key]) continue;
            keysShown_[key] = state;
            if (keyboard != nullptr) keyboard->setKeyState(static_cast<std::int32_t>(key), state);
        }
    }
    if (toolbar_ == nullptr) return;
    // exchange reads and clears in one step, so a request arriving now is kept for the next idle.
    // Repeated rebuild requests fold into one, and of several channels only the last is set.
    if (menuRebuild_.exchange(false)) toolbar_->requestMenuRebuild();
    const std::int32_t channel = pendingChannel_.exchange(-1);
    if (channel >= 0) toolbar_->setMidiChannel(channel);
}

void TarnEditor::idle() {
    // While the window cannot be seen (hidden by the host, or covered) the widgets wait: what
    // the plug-in sent them stays stored and the tree keeps what it has to draw; both catch up
    // at the first idle that sees the window again.
    if (frame != nullptr && frame->isViewable()) idleWidgets();
    // The kit's own idle: the window's events (it learns here when it shows again), then the
    // redraw.
    if (frame != nullptr) frame->idle();
    if (plugin_ != nullptr) plugin_->editorIdle();

    // The old value is tested, so the zero start gives the first poll on the second idle. After
    // that the counter runs 40, 39 ... 0, -1, which makes one poll in every 42 calls.
    const std::int32_t taken = idleCountdown_--;
    if (taken < 0) {
        if (plugin_ != nullptr) plugin_->pollPresetLibrary();
        ++libraryPolls_;
        idleCountdown_ = kPollCountdown;
    }
}

// Needs a non-null frame, which idle has checked. The LFO flag is sampled before the tree's idle,
// so it stays the same throughout the pass.
void TarnEditor::idleWidgets() {
    if (facade_ != nullptr) facade_->sampleLfo2Cycle();
    if (frameView_ != nullptr) {
        CPoint pointer;
        frame->getCurrentMouseLocation(pointer);
        CCoord screenX = 0;
        CCoord screenY = 0;
        frame->getPosition(screenX, screenY);
        frameView_->setWindowPosition(static_cast<std::int32_t>(screenX),
                                      static_cast<std::int32_t>(screenY));
        frameView_->onIdle(static_cast<std::int32_t>(pointer.x),
                           static_cast<std::int32_t>(pointer.y));
    }
    handOverToWidgets();
    if (toolbar_ != nullptr) toolbar_->idle();
}

bool TarnEditor::onKeyDown(VstKeyCode& key) {
    return frameView_ != nullptr && frameView_->onKeyDown(key) == 1;
}

// --- notices from the plug-in -------------------------------------------------------------------

void TarnEditor::setParameter(std::int32_t index, float value) noexcept {
    // Raised before the load and lowered after the call, the order that close's wait relies on.
    // With no window published the notice is dropped.
    noticesInRouter_.fetch_add(1);
    if (TarnGuiInterface* router = published_.load()) router->parameterChanged(index, value);
    noticesInRouter_.fetch_sub(1);
}

void TarnEditor::showNoteOn(std::int32_t key, std::int32_t velocity) noexcept {
    (void)velocity;
    if (key < 0 || key >= kKeys || !lampsOpen_.load(std::memory_order_acquire)) return;
    keys_[static_cast<std::size_t>(key)].store(1, std::memory_order_relaxed);
    // The release pairs with the exchange in handOverToWidgets: an idle that sees the flag also
    // sees the key state stored before it, although that store is relaxed.
    keysChanged_.store(true, std::memory_order_release);
}

void TarnEditor::showNoteOff(std::int32_t key) noexcept {
    if (key < 0 || key >= kKeys || !lampsOpen_.load(std::memory_order_acquire)) return;
    keys_[static_cast<std::size_t>(key)].store(0, std::memory_order_relaxed);
    keysChanged_.store(true, std::memory_order_release);
}

void TarnEditor::showMidiChannel(std::int32_t channel) noexcept {
    // The cast turns negative numbers into huge ones, so one comparison admits exactly 0..16 and
    // -1 stays free to mean that nothing is pending.
    if (static_cast<std::uint32_t>(channel) <= 16u) pendingChannel_.store(channel);
}

void TarnEditor::presetTreeChanged() noexcept {
    menuRebuild_.store(true);
}

void TarnEditor::presetListChanged() noexcept {
    menuRebuild_.store(true);
}

bool TarnEditor::isKeyLit(std::int32_t key) const {
    return key >= 0 && key < kKeys &&
           keys_[static_cast<std::size_t>(key)].load(std::memory_order_relaxed) != 0;
}
