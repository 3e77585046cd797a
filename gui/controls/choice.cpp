/*
 * Keeps one selected index and shows its text over the parent panel's background. A press hands
 * the option menu to the frame; the menu answers through valueChanged, which stores the index and
 * tells the listener. Values from parameters go through setSelected, which does not call the
 * listener. The index is atomic because those values may come from another thread.
 */
#include "gui/controls/choice.h"

#include "gui/frame_control.h"
#include "gui/panel.h"
#include "platform/gui/option_menu.h"

#include <algorithm>

AChoice::AChoice(AChoiceStyle* style, AChoiceListener* listener)
    : style_(style), listener_(listener), menu_(new COptionMenu(CRect(), this, 0)) {
    menu_->setNbItemsPerColumn(24);
    // The menu is filled once, so the style's list should be complete before a choice is built
    // from it.
    for (std::int32_t i = 0; i < style_->count; ++i)
        menu_->addEntry(style_->entries[i]);
}

AChoice::~AChoice() {
    // The frame must let go of the menu before the choice gives up its own reference, or it would
    // go on using a menu whose listener is gone.
    if (AFrame* frame = getFrame(); frame != nullptr && frame->getOpenOptionMenu() == menu_) {
        frame->closeOptionMenu();
    }
    menu_->forget();
}

void AChoice::setSelected(std::int32_t index) {
    // The inner max keeps the upper bound at 0 for an empty list; std::clamp needs bounds in
    // order.
    index = std::clamp(index, 0, std::max(style_->count - 1, 0));
    if (selected_.exchange(index, std::memory_order_relaxed) != index) invalidate();
}

const char* AChoice::getSelectedText() const {
    const std::int32_t index = getSelected();
    return index < style_->count ? style_->entries[index] : "";
}

bool AChoice::mouseDown(std::int32_t, std::int32_t, std::int32_t) {
    if (!isEnabled()) return true;
    AFrame* frame = getFrame();
    if (frame == nullptr) return true;
    const CCoord left = getGlobalX(false);
    const CCoord top = getGlobalY(false);
    // An empty rectangle: it gives the menu a position only.
    const CRect at(left, top, left, top);
    menu_->setViewSize(at);
    menu_->setMouseableArea(at);
    frame->showOptionMenu(menu_);
    return true;
}

bool AChoice::mouseUp(std::int32_t, std::int32_t) {
    return true;
}

void AChoice::valueChanged(CDrawContext*, CControl*) {
    const auto index = static_cast<std::int32_t>(menu_->getValue());
    if (AFrame* frame = getFrame()) frame->closeOptionMenu();
    if (index >= 0 && index < style_->count) {
        selected_.store(index, std::memory_order_relaxed);
        if (listener_ != nullptr) listener_->choiceChanged(this, index);
        invalidate();
    }
    menu_->doIdleStuff();
    menu_->setDirty(false);
}

void AChoice::parameterChanged(std::int32_t, float value) {
    // The value is the entry's index: anything beyond the entries (NaN too) shows the nearest end
    // without converting out of the integer range.
    const auto last = static_cast<float>(std::max(style_->count - 1, 0));
    // With 5 entries, 2.7 selects 2, 9 selects 4, and -1 or NaN selects 0.
    setSelected(static_cast<std::int32_t>(value > 0.0F ? std::min(value, last) : 0.0F));
}

void AChoice::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    // The whole rectangle, so a redraw of the choice alone leaves no old pixel at its edges.
    drawRect(context, x, y, rectAt(x, y));
}

void AChoice::drawRect(CDrawContext* context, std::int32_t x, std::int32_t y, const CRect& area) {
    context->setFontColor(isEnabled() ? style_->textColor : style_->disabledTextColor);
    context->setFrameColor(kBlackCColor);
    context->setFont(style_->font, style_->fontSize, style_->fontStyle);
    if (APanel* parent = getParentPanel()) {
        // Converts the area from drawing to parent coordinates: a choice at 30 in its parent,
        // drawn at x 130, with area.left 135 reads the background from 35.
        parent->drawBackground(context, area, CPoint(getX() + area.left - x, getY() + area.top - y),
                               255);
    }
    context->drawString(getSelectedText(), rectAt(x, y), false, kCenterText);
}
