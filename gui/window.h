// AWindow: a panel shown over the tree through the root panel (openWindow / closeWindow), at
// most one at a time: the value popups (tooltips) and the MIDI control windows. A window takes
// every pointer event over it (its children get them as in a panel), draws its own background in
// draw, and is drawn in full over the panel when it opens, when it (or a child of it) changed,
// and when the panel was drawn over or up to it.
// The owner creates, keeps and deletes a window; closing does not delete it, deleting an open
// window closes it.
// Thread: GUI.
#pragma once

#include "gui/panel.h"

class AWindow : public APanel {
public:
    AWindow();
    ~AWindow() override;

    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;
    void drawForeground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;

    // True for popups; the MIDI control windows answer false. A popup never replaces an open
    // window that is not one, and a press outside a popup leaves it open.
    virtual bool isPopup();
    // Told by the root panel when the window opens and closes.
    virtual void opened() {}
    virtual void closed() {}
};
