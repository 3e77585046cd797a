// TarnEditor: the plug-in's editor object, made with the plug-in object and living as long as
// it; the host opens and closes its window any number of times. While open it holds a GUI-kit
// frame on the host's window with two views, the toolbar along the top and the frame view that
// scrolls the root panel below it, and the three bridge objects between widgets and plug-in:
// the facade (widgets to plug-in), the router (plug-in to widgets) and the connection manager.
//
// Notices from the plug-in arrive on any thread. The router is published to them only once
// open has built everything, and unpublished first at close; close then waits until no notice
// is still inside the router before releasing anything (connection manager, toolbar, frame
// view, facade, router, in that order). Note lamps and the toolbar's requests (menu rebuild,
// MIDI channel) are only stored here as atomics and handed to the widgets by the idle, so the
// audio thread never reaches a widget. While the window cannot be seen, the idle leaves the
// widgets alone and keeps only the kit's events and the library poll going.
//
// The window height is remembered per process: each close stores it, each construction reads
// it (646 when none was stored).
// Thread: UI, except setParameter, showNoteOn, showNoteOff, showMidiChannel, presetTreeChanged
// and presetListChanged (any thread; they take no lock and allocate nothing).
#pragma once

#include "platform/gui/control.h"
#include "platform/vst/aeffguieditor.h"
#include "plugin/editor_link.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class AFrame;
class TarnBar;
class TarnConnectionManager;
class TarnGuiInterface;
class TarnInterface;
class TarnPanel;
class TarnPlugin;

class TarnEditor : public AEffGUIEditor, public CControlListener, public tw::plugin::EditorLink {
public:
    static constexpr std::int32_t kWidth = 1016;
    static constexpr std::int32_t kDefaultHeight = 646;
    static constexpr std::int32_t kToolbarHeight = 26;
    static constexpr std::int32_t kToolbarWidth = 1010;
    // The host whose windows start with a 25-pixel line of its own.
    static constexpr std::int32_t kHostImageLine = 25;
    static constexpr std::int32_t kOpeningScroll = 322;
    // The preset library is asked for other processes' changes every 42nd idle call.
    static constexpr std::int32_t kPollCountdown = 40;
    static constexpr std::int32_t kKeys = 128;

    // Registers with effect (which owns the editor from then on). plugin is not owned.
    TarnEditor(AudioEffect* effect, TarnPlugin* plugin);
    // The same, owning plugin.
    TarnEditor(AudioEffect* effect, std::unique_ptr<TarnPlugin> plugin);
    ~TarnEditor() override;

    // AEffEditor. open answers true; opening an open editor builds it anew.
    bool open(void* parent) override;
    void close() noexcept override;
    // True from open to close (also for a window drawn without a host window).
    bool isOpen() override { return frameView_ != nullptr; }
    void idle() override;
    bool onKeyDown(VstKeyCode& key) override;
    // The kit's controls in the window are the toolbar's: their tags name controls, not host
    // parameters, so their edit gestures go nowhere. The patch panel's widgets report their
    // edits through the facade.
    void beginEdit(VstInt32) override {}
    void endEdit(VstInt32) override {}

    // EditorLink (and the GUI editor's parameter notice).
    void setParameter(std::int32_t index, float value) noexcept override;
    void showNoteOn(std::int32_t key, std::int32_t velocity) noexcept override;
    void showNoteOff(std::int32_t key) noexcept override;
    void showMidiChannel(std::int32_t channel) noexcept override;
    void presetTreeChanged() noexcept override;
    void presetListChanged() noexcept override;

    // CControlListener: the frame view's listener does nothing.
    void valueChanged(CDrawContext*, CControl*) override {}
    int controlModifierClicked(CDrawContext*, CControl*, int) override { return 0; }

    // Read-outs (UI thread).
    std::int32_t getEditorHeight() const { return editorHeight_; }
    AFrame* getFrameView() const { return frameView_; }
    TarnInterface* getFacade() const { return facade_; }
    TarnGuiInterface* getRouter() const { return router_; }
    TarnConnectionManager* getConnectionManager() const { return manager_; }
    TarnPanel* getRootPanel() const { return rootPanel_; }
    TarnBar* getToolbar() const { return toolbar_; }
    TarnPlugin* getPlugin() const { return plugin_; }
    bool isKeyLit(std::int32_t key) const;
    // Calls of the preset library poll so far.
    std::int32_t getLibraryPolls() const { return libraryPolls_; }

    // The process-wide remembered height; 0 forgets it. Thread: UI.
    static std::int32_t rememberedHeight();
    static void setRememberedHeight(std::int32_t height);

private:
    void buildViews(std::int32_t x, std::int32_t y);
    // The idle's part for the widgets: pointer, window position and the tree's idle, the
    // stored notices, the toolbar. Only while the window can be seen.
    void idleWidgets();
    void handOverToWidgets();

    std::unique_ptr<TarnPlugin> ownedPlugin_;
    TarnPlugin* plugin_;
    AFrame* frameView_ = nullptr;
    TarnInterface* facade_ = nullptr;
    TarnGuiInterface* router_ = nullptr;
    TarnConnectionManager* manager_ = nullptr;
    TarnPanel* rootPanel_ = nullptr;
    TarnBar* toolbar_ = nullptr;
    std::int32_t idleCountdown_ = 0;
    std::int32_t editorHeight_;
    std::int32_t libraryPolls_ = 0;

    // The notice paths.
    std::atomic<TarnGuiInterface*> published_{nullptr};
    std::atomic<std::int32_t> noticesInRouter_{0};
    std::atomic<bool> lampsOpen_{false};
    std::array<std::atomic<std::uint8_t>, kKeys> keys_{};
    std::atomic<bool> keysChanged_{false};
    std::array<std::uint8_t, kKeys> keysShown_{};
    std::atomic<bool> menuRebuild_{false};
    std::atomic<std::int32_t> pendingChannel_{-1};
};
