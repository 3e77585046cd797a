// APanel: a component that is also a container. It draws its children (in full, in part, or
// only those that changed), routes pointer input to them topmost first and keys and idle first
// to last. The root panel (the one the frame control holds) also keeps the single open window
// (AWindow) and the link to the frame control; a panel inside the tree passes window requests
// up to the root.
//
// Redraw: a panel that is not up to date is drawn in full; otherwise a pending damaged area (a
// removed child's or a closed window's rectangle) is repainted in part; otherwise only the
// children that changed are redrawn, and a child that overlaps (or touches) what an earlier
// sibling painted in the same pass is drawn again in full. What is painted is reported area by
// area, so that changes far apart are shown apart. A pending damaged area counts as "not up to
// date", so the frame control repaints it at its next idle.
//
// The open window is drawn over the panel when it changed (a control invalidates its popup when
// the value changes) or when the panel painted over or up to it; otherwise it stays as drawn.
//
// Ownership: a panel deletes neither its children nor its window.
// Thread: GUI.
#pragma once

#include "gui/component.h"
#include "gui/container.h"

class AWindow;
class GuiInterface;
class InstrumentInterface;

class APanel : public AComponent, public AContainer {
public:
    // Either interface may be null.
    explicit APanel(InstrumentInterface* instrument = nullptr, GuiInterface* gui = nullptr);
    ~APanel() override;

    AFrame* getFrame() override;
    std::int32_t getGlobalX(bool inWindow) override;
    std::int32_t getGlobalY(bool inWindow) override;
    void drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                  const CRect& area) override;
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void redraw(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn) override;
    bool isUpToDate() override;
    void idle() override;
    void mouseEnter() override;
    void mouseExit() override;
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    bool mouseLeft() override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    AComponent* findComponentAt(std::int32_t x, std::int32_t y) override;
    void windowPositionChanged(std::int32_t x, std::int32_t y) override;

    // Forgets the component as active or hover child and unites its rectangle into the damaged
    // area, then takes it out.
    void removeComponent(AComponent* component) override;
    void invalidateComponent(AComponent* component) override;

    // Paints the background into area (context coordinates); offset is the point of the
    // background that belongs at the area's top-left corner; alpha 0..255. The base asks the
    // parent panel for its background (offset moved by this panel's position); the root paints
    // nothing.
    virtual void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                                std::int32_t alpha);
    // Nothing in the base.
    virtual void drawForeground(CDrawContext* context, const CRect& area, const CPoint& offset,
                                std::int32_t alpha);
    // Draws the open window at (x + window x, y + window y) when it is not up to date or drawn
    // touches it, marks it up to date and adds its rectangle there to drawn.
    virtual void drawWindow(CDrawContext* context, std::int32_t x, std::int32_t y,
                            DrawnAreas& drawn);
    // The root panel's frame control.
    virtual void setFrame(AFrame* frame);
    // Opens the window at the root (moved into the root's coordinates on the way up, kept inside
    // the frame view); true when it is open afterwards. A popup never replaces an open window
    // that is not a popup.
    virtual bool openWindow(AWindow* window);
    // Closes the given window when it is the open one, or any open window for null.
    virtual void closeWindow(AWindow* window);
    // The open window (own, else the parent's); null at the top.
    virtual AWindow* getWindow();
    // Passed up to the root, which sets the frame control's auto-scroll.
    virtual void setAutoScroll(bool on);

    InstrumentInterface* getInstrumentInterface() const { return instrument_; }
    GuiInterface* getGuiInterface() const { return gui_; }
    AComponent* getActiveChild() const { return activeChild_; }
    AComponent* getHoverChild() const { return hoverChild_; }
    // In this panel's coordinates; kNoArea when nothing is pending.
    CRect getDamagedArea() const { return damagedArea_; }

private:
    // Makes component the active child, with mouseExit on the previous one (which, when it is a
    // panel, forgets its own active child) and mouseEnter on the new one.
    void activate(AComponent* component);
    // Forgets the active child, and its own active child when it is a panel.
    void forgetActiveChild();
    void forgetHoverChild();
    // Redraws the children that are not up to date; the walk of redraw's third step.
    void redrawChildren(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn);

    AWindow* window_ = nullptr;
    AComponent* activeChild_ = nullptr;
    AFrame* frame_ = nullptr;
    AComponent* hoverChild_ = nullptr;
    GuiInterface* gui_ = nullptr;
    InstrumentInterface* instrument_ = nullptr;
    CRect damagedArea_ = kNoArea;
};
