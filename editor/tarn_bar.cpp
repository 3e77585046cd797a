#include "editor/tarn_bar.h"

#include "editor/editor_ids.h"
#include "editor/tarn_interface.h"

TarnBar::TarnBar(const CRect& size, CFrame* parent, CBitmap* background, TarnInterface* facade,
                 TarnPanel* rootPanel)
    : CViewContainer(size, parent, background), facade_(facade), rootPanel_(rootPanel) {
    if (facade_ != nullptr) midiChannel_ = facade_->getMidiChannel();
}

void TarnBar::idle() {
    if (!rebuildRequested_) return;
    rebuildRequested_ = false;
    ++menuRebuilds_;
}

void TarnBar::setMidiChannel(std::int32_t channel) {
    if (static_cast<std::uint32_t>(channel) <= 16u) midiChannel_ = channel;
}

void TarnBar::syncTension() {
    if (facade_ != nullptr) tension_ = facade_->getParameter(tw::editor::kCordTension);
}
