// TarnPanel: the root of the editor's widget tree, a cable panel of 1016 x 1360 pixels that the
// frame view scrolls, drawn on background bitmap 2003. It registers itself with the router as
// root and cable panel. The sequencer, design and keyboard panels that it will hold are not
// built yet; the window height that the editor remembers at its close lives here.
// Thread: UI.
#pragma once

#include "gui/cables/cable_panel.h"

#include <cstdint>

class AFrame;
class CBitmap;
class TarnConnectionManager;
class TarnGuiInterface;
class TarnInterface;

class TarnPanel : public ACablePanel {
public:
    static constexpr std::int32_t kWidth = 1016;
    static constexpr std::int32_t kHeight = 1360;

    TarnPanel(AFrame* frameView, TarnInterface* facade, TarnGuiInterface* router,
              TarnConnectionManager* manager, std::int32_t windowHeight);
    ~TarnPanel() override;

    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;
    // The editor's height (toolbar included) that the window has.
    std::int32_t getWindowHeight() const { return windowHeight_; }

private:
    AFrame* frameView_;
    TarnGuiInterface* router_;
    CBitmap* background_;
    std::int32_t windowHeight_;
};
