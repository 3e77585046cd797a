// TarnPanel: the root of the editor's widget tree, a cable panel of 1016 x 1360 pixels that the
// frame view scrolls, drawn on background bitmap 2003 (the cords are drawn over all of it). It
// holds the sequencer panel at the top, the fixed modules' panel below it and the keyboard
// panel at the bottom, and owns the editor's view modes, the window height steps and the
// keyboard shortcuts.
//
// View modes: 1 fixed modules (scroll 322), 2 sequencer (scroll 0), 3 keyboard (scroll 1013),
// 4 keyboard only: the window shrinks to the toolbar and 322 pixels of the keyboard panel and
// stops scrolling; the previous height comes back with another mode. The frame view's visible
// height, which limits the scrolling, is always the window height less the toolbar.
// Thread: UI.
#pragma once

#include "gui/cables/cable_panel.h"

#include <cstdint>
#include <memory>

class AFrame;
class CBitmap;
class TarnConnectionManager;
class TarnDesignPanel;
class TarnGuiInterface;
class TarnInterface;
class TarnKeyboardPanel;
class TarnPatchPanels;

class TarnPanel : public ACablePanel {
public:
    static constexpr std::int32_t kWidth = 1016;
    static constexpr std::int32_t kHeight = 1360;
    static constexpr std::int32_t kToolbarHeight = 26;
    static constexpr std::int32_t kKeyboardOnlyHeight = 348;
    static constexpr std::int32_t kMinWindowHeight = 400;
    static constexpr std::int32_t kHeightStep = 10;
    enum ViewMode : std::int32_t {
        kViewDesign = 1,
        kViewSequencer = 2,
        kViewKeyboard = 3,
        kViewKeyboardOnly = 4,
    };

    TarnPanel(AFrame* frameView, TarnInterface* facade, TarnGuiInterface* router,
              TarnConnectionManager* manager, std::int32_t windowHeight);
    ~TarnPanel() override;

    // deferred: only remembered, applied at the next idle (from a control's handler).
    void setViewMode(std::int32_t mode, bool deferred);
    std::int32_t getViewMode() const { return viewMode_; }
    // The window becomes 1016 x height; the host is asked for it.
    void setWindowHeight(std::int32_t height);
    // Ten pixels more (at most the panel's height) or less (at least 400); not in mode 4.
    void heightUp();
    void heightDown();
    // The window height outside mode 4 (what the editor remembers at close).
    std::int32_t getWindowHeight() const { return windowHeight_; }
    TarnKeyboardPanel* getKeyboardPanel() const { return keyboardPanel_.get(); }

    // Numeric keypad 1-3 choose modes 1-3, + and - the next and previous preset.
    bool onKeyDown(VstKeyCode& key) override;
    void idle() override;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;

private:
    // Creates the child panels and adds them in drawing order.
    void createChildPanels(TarnGuiInterface* router);

    AFrame* frameView_;
    TarnInterface* facade_;
    TarnGuiInterface* router_;
    CBitmap* background_;
    // The child panels (a panel deletes none of its children).
    // Destroyed in reverse order: the racks (inside the design panel) before the design panel.
    std::unique_ptr<TarnDesignPanel> designPanel_;
    std::unique_ptr<TarnKeyboardPanel> keyboardPanel_;
    std::unique_ptr<TarnPatchPanels> patchPanels_;
    std::int32_t viewMode_ = kViewDesign;
    std::int32_t windowHeight_;
    bool pending_ = false;
    std::int32_t pendingMode_ = 0;
};
