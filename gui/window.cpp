/*
 * Makes a panel consume the pointer: children still get each event through APanel, but the answer
 * is true whatever they return.
 */
#include "gui/window.h"

AWindow::AWindow() : APanel(nullptr, nullptr) {}

// Derived parts are already destroyed here, so virtual calls closeWindow makes on this window
// reach no override below AWindow.
AWindow::~AWindow() {
    // A window has a parent only while it is open.
    if (APanel* root = getParentPanel()) root->closeWindow(this);
}

bool AWindow::mouseMoved(std::int32_t x, std::int32_t y) {
    APanel::mouseMoved(x, y);
    return true;
}

bool AWindow::mouseDragged(std::int32_t x, std::int32_t y) {
    APanel::mouseDragged(x, y);
    return true;
}

bool AWindow::mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) {
    APanel::mouseDown(x, y, buttons);
    return true;
}

bool AWindow::mouseUp(std::int32_t x, std::int32_t y) {
    APanel::mouseUp(x, y);
    return true;
}

// Empty, so the parent's background is not requested.
void AWindow::drawBackground(CDrawContext*, const CRect&, const CPoint&, std::int32_t) {}

void AWindow::drawForeground(CDrawContext*, const CRect&, const CPoint&, std::int32_t) {}

bool AWindow::isPopup() {
    return true;
}
