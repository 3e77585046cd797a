// ACablePanel: the panel that draws the patch cords over all its children. It keeps an
// offscreen copy of itself, draws its children into the copy, copies the copy to the screen and
// draws the cords over it; its idle drives the connection manager's rebuild and the rope
// animation; a press on a cord selects it (over any control); window moves swing the cords.
// The editor's root panel derives from it.
//
// Redraw timing: ten redraws with moving cords that take more than one second switch the
// per-segment shading off (slow machine); ten that take a second or less switch it on again.
// Thread: GUI.
#pragma once

#include "gui/cables/cable_set_view.h"
#include "gui/panel.h"

#include <memory>

class CableConnectionManager;
class COffscreenContext;

class ACablePanel : public APanel {
public:
    // manager may be null; the idle asks the instrument interface for its manager first.
    ACablePanel(InstrumentInterface* instrument, GuiInterface* gui,
                CableConnectionManager* manager);
    ~ACablePanel() override;

    void setBounds(std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height) override;
    void drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                  const CRect& area) override;
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void redraw(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn) override;
    bool isUpToDate() override;
    void idle() override;
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    // Cords lag behind the window: a move of d pixels swings them by d / 4, at most 4 either
    // way.
    void windowPositionChanged(std::int32_t x, std::int32_t y) override;

    void setCableStiffness(double stiffness) { cords_->setStiffness(stiffness); }
    double getCableStiffness() const { return cords_->getStiffness(); }
    CableCord* cordAt(std::int32_t x, std::int32_t y) const { return cords_->cordAt(x, y); }
    void selectCord(CableCord* cord) { cords_->select(cord); }
    void showAllCables(bool on) { cords_->getCableFilter()->setShowAll(on); }
    void showSelectedCableOnly(bool on) { cords_->getCableFilter()->setSelectedOnly(on); }
    // kind 1 to 5; others do nothing.
    void showCableColour(std::int32_t kind, bool on);
    void setCableRepulsion(bool on) { cords_->getPhysics()->repulsionOn = on; }

    CableSetView* getCableSet() const { return cords_.get(); }
    CableConnectionManager* getConnectionManager() const { return manager_; }

private:
    // Draws the cord set over context with the panel at (x, y), limited to area (context
    // coordinates).
    void drawCords(CDrawContext* context, std::int32_t x, std::int32_t y, const CRect& area);
    void updateRedrawTiming(std::int64_t now, bool cordsMoving);
    // Copies area (panel coordinates) from the offscreen copy to context with the panel at
    // (x, y) and draws the cords over it.
    void showArea(CDrawContext* context, std::int32_t x, std::int32_t y, const CRect& area);

    std::unique_ptr<CableSetView> cords_;
    CableConnectionManager* manager_;
    std::unique_ptr<COffscreenContext> offscreen_;
    std::int32_t lastWindowX_ = -1;
    std::int32_t lastWindowY_ = -1;
    double centreX_ = 500.0;
    double centreY_ = 300.0;
    double factor_ = 0.001;
    std::int32_t redrawCounter_ = -1;
    std::int64_t counterStart_ = 0;
};
