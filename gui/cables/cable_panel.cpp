/*
 * Draws a panel with its patch cords on top while repainting as little as it can. The panel and
 * its children are painted without cords into an offscreen copy; the target gets that copy with
 * the cords stroked over it, so a moved cord is erased by copying back the pixels beneath it. idle
 * lets the connection manager lay out the cords and then steps their movement, isUpToDate reports
 * when they need drawing, and redraw shows just the changed areas.
 */
#include "gui/cables/cable_panel.h"

#include "gui/cables/cable_connection_manager.h"
#include "gui/controls/current_time.h"
#include "gui/instrument_interface.h"
#include "gui/window.h"
#include "platform/gui/offscreen_context.h"

#include <algorithm>

namespace {

constexpr std::int32_t kShadingRedraws = 10;
constexpr std::int64_t kShadingBudget = 1000; // ms for ten redraws with moving cords
constexpr std::int32_t kSwingLimit = 4;
constexpr std::int32_t kBandRows = 48; // a redraw's band: 48 rows of a wide panel stay cached

// The cords swing against the window's movement: from 100 to 108 gives -2, a jump of 100 is held
// at -4, and a move of less than 4 gives 0 by whole-number division.
std::int32_t swingStep(std::int32_t last, std::int32_t now) {
    return std::clamp((last - now) / 4, -kSwingLimit, kSwingLimit);
}

} // namespace

ACablePanel::ACablePanel(InstrumentInterface* instrument, GuiInterface* gui,
                         CableConnectionManager* manager)
    : APanel(instrument, gui), cords_(std::make_unique<CableSetView>()), manager_(manager) {}

ACablePanel::~ACablePanel() = default;

void ACablePanel::setBounds(std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height) {
    APanel::setBounds(x, y, width, height);
    cords_->setSize(width, height);
    offscreen_.reset(); // made again at the new size
}

void ACablePanel::showCableColour(std::int32_t kind, bool on) {
    if (kind < 1 || kind > 5) return;
    // Kinds 1 to 5 become bits 0 to 4, so kind 3 gives mask 4. The range check above keeps the
    // shift valid. redraw notices the change through filterChanged and paints the whole panel.
    const auto mask = static_cast<std::uint8_t>(1u << (kind - 1));
    if (on) {
        cords_->getCableFilter()->showColours(mask);
    } else {
        cords_->getCableFilter()->hideColours(mask);
    }
}

void ACablePanel::drawCords(CDrawContext* context, std::int32_t x, std::int32_t y,
                            const CRect& area) {
    // The cords use panel coordinates, so the offset moves by the panel's position and the area
    // moves back by it: with the panel at x 20, an area starting at 50 starts at 30. The caller's
    // offset is restored afterwards.
    const CPoint offset = context->getOffset();
    context->setOffset(CPoint(offset.x + x, offset.y + y));
    CRect local = area;
    local.offset(-x, -y);
    cords_->draw(context, centreX_, centreY_, factor_, local);
    context->setOffset(offset);
}

void ACablePanel::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    // The panel's own redraw into the offscreen reaches here too: the copy holds no cords.
    if (context == offscreen_.get()) {
        APanel::draw(context, x, y);
        return;
    }
    if (offscreen_ == nullptr) {
        offscreen_ = std::make_unique<COffscreenContext>(nullptr, getWidth(), getHeight());
    }
    // A clip left by an earlier partial redraw would cut this full one short.
    offscreen_->resetClipRect();
    APanel::draw(offscreen_.get(), 0, 0);
    const CRect own = rectAt(x, y);
    offscreen_->copyFrom(context, own);
    context->setClipRect(own);
    drawCords(context, x, y, own);
}

void ACablePanel::drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                           const CRect& area) {
    if (context == offscreen_.get()) {
        APanel::drawRect(context, x, y, area);
        return;
    }
    // There is no copy to take a part from yet; draw makes it and paints the whole panel.
    if (offscreen_ == nullptr) {
        draw(context, x, y);
        return;
    }
    // The area is in the context's coordinates, while the offscreen begins at the panel's own
    // corner.
    CRect local = area;
    local.offset(-x, -y);
    offscreen_->resetClipRect();
    APanel::drawRect(offscreen_.get(), 0, 0, local);
    offscreen_->copyFrom(context, area, CPoint(local.left, local.top));
    const CRect own = rectAt(x, y);
    context->setClipRect(own);
    drawCords(context, x, y, area);
    context->setClipRect(own);
}

// Turns cord shading on or off by measured speed. -1 means no measurement is running; one call
// starts it and the next ten with moving cords complete it, so shading stays on at up to 100 ms a
// redraw on average. A redraw without movement abandons the measurement, as the pause would count
// as drawing time.
void ACablePanel::updateRedrawTiming(std::int64_t now, bool cordsMoving) {
    if (redrawCounter_ == -1) {
        redrawCounter_ = 0;
        counterStart_ = now;
    } else if (!cordsMoving) {
        redrawCounter_ = -1;
    } else if (++redrawCounter_ >= kShadingRedraws) {
        cords_->getPhysics()->shading = now - counterStart_ <= kShadingBudget;
        redrawCounter_ = -1;
    }
}

void ACablePanel::redraw(CDrawContext* context, std::int32_t x, std::int32_t y, DrawnAreas& drawn) {
    const bool cordsMoving = cords_->needsRedraw();
    updateRedrawTiming(currentTimeMillis(), cordsMoving);

    // Asks AComponent by name, for the panel's own state only. The override here is also false
    // whenever cords need drawing, which would force a full draw for each movement.
    if (offscreen_ == nullptr || !AComponent::isUpToDate() || cords_->filterChanged() ||
        listChanged_) {
        markUpToDate();
        listChanged_ = false;
        draw(context, x, y);
        drawn.add(rectAt(x, y));
        return;
    }
    // The children (or a damaged area left by a closed window) redraw into the offscreen.
    offscreen_->resetClipRect();
    // Kept apart from drawn because these areas are in panel coordinates; they are shifted by x
    // and y when added to it below.
    DrawnAreas areas;
    APanel::redraw(offscreen_.get(), 0, 0, areas);
    if (cordsMoving) {
        CRect box = cords_->dirtyBox();
        // Cut to the panel, since the offscreen has no pixels beyond it.
        box.bound(CRect(0, 0, getWidth(), getHeight()));
        areas.add(box);
    }
    if (areas.isEmpty()) return;
    for (const CRect& area : areas) {
        showArea(context, x, y, area);
        drawn.add(CRect(area).offset(x, y));
    }
    context->setClipRect(rectAt(x, y));
    if (AWindow* window = getWindow())
        context->setClipRect(window->rectAt(x + window->getX(), y + window->getY()));
}

void ACablePanel::showArea(CDrawContext* context, std::int32_t x, std::int32_t y,
                           const CRect& area) {
    // The area holds the moving cords' old and new places: the copy erases them, the cords
    // draw again within it. Band by band from the top, so that each band's pixels are still
    // at hand when the cords are drawn over them.
    cords_->prepareDraw(centreX_, centreY_, factor_, area);
    const CPoint offset = context->getOffset();
    const CRect given = context->getClipRect(); // the copy keeps within it, as the cords need not
    // The cords were prepared once for the whole area, and each band only strokes them under its
    // own clip. An area 100 rows high gives bands of 48, 48 and 4.
    for (std::int32_t top = area.top; top < area.bottom; top += kBandRows) {
        const CRect band(area.left, top, area.right, std::min(area.bottom, top + kBandRows));
        CRect onContext = band;
        onContext.offset(x, y);
        CRect copied = onContext;
        copied.bound(given);
        context->setClipRect(copied);
        if (!copied.isEmpty())
            offscreen_->copyFrom(context, onContext, CPoint(band.left, band.top));
        context->setClipRect(onContext);
        context->setOffset(CPoint(offset.x + x, offset.y + y));
        cords_->strokePrepared(context);
        context->setOffset(offset);
    }
    context->setClipRect(given);
}

bool ACablePanel::isUpToDate() {
    return !cords_->needsRedraw() && APanel::isUpToDate();
}

void ACablePanel::idle() {
    const std::int64_t now = currentTimeMillis();
    CableConnectionManager* manager = nullptr;
    if (InstrumentInterface* instrument = getInstrumentInterface())
        manager = instrument->getConnectionManager();
    // The instrument's manager comes first; the one given to the constructor serves only when
    // there is none.
    if (manager == nullptr) manager = manager_;
    // Laying out comes before stepping, so cords added now already take part in this step. The
    // manager limits its own rebuilds, while the step runs on each call.
    if (manager != nullptr) manager->idle(now, cords_.get());
    cords_->step(now);
    APanel::idle();
}

bool ACablePanel::mouseMoved(std::int32_t x, std::int32_t y) {
    cords_->setPointerPosition(x, y);
    return APanel::mouseMoved(x, y);
}

bool ACablePanel::mouseDragged(std::int32_t x, std::int32_t y) {
    cords_->setPointerPosition(x, y);
    return APanel::mouseDragged(x, y);
}

bool ACablePanel::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    // Cords are asked before the children because they are drawn over them: a hit selects the cord
    // and the jack or control beneath gets no click. A press elsewhere clears the selection.
    if (CableCord* cord = cords_->cordAt(x + getX(), y + getY())) {
        cords_->select(cord);
        return true;
    }
    cords_->select(nullptr);
    return APanel::mouseDown(x, y, buttons);
}

void ACablePanel::windowPositionChanged(std::int32_t x, std::int32_t y) {
    if (x == lastWindowX_ && y == lastWindowY_) return;
    // A stored position of -1, -1 means none is known yet, so the first call just records it and
    // the cords do not swing when the window is first placed.
    if (lastWindowX_ != -1 || lastWindowY_ != -1) {
        cords_->swing(swingStep(lastWindowX_, x), swingStep(lastWindowY_, y));
    }
    lastWindowX_ = x;
    lastWindowY_ = y;
    APanel::windowPositionChanged(x, y);
}
