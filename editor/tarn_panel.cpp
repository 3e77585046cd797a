#include "editor/tarn_panel.h"

#include "editor/tarn_connection_manager.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "platform/gui/bitmap.h"

namespace {

constexpr std::int32_t kBackground = 2003;

} // namespace

TarnPanel::TarnPanel(AFrame* frameView, TarnInterface* facade, TarnGuiInterface* router,
                     TarnConnectionManager* manager, std::int32_t windowHeight)
    : ACablePanel(facade, router, manager), frameView_(frameView), router_(router),
      background_(TarnGuiInterface::getBitmap(kBackground)), windowHeight_(windowHeight) {
    setBounds(0, 0, kWidth, kHeight);
    if (router_ != nullptr) {
        router_->setRootPanel(this);
        router_->setTarnPanel(this);
        router_->setCablePanel(this);
    }
}

TarnPanel::~TarnPanel() {
    if (router_ == nullptr) return;
    if (router_->getTarnPanel() == this) router_->setTarnPanel(nullptr);
    if (router_->getCablePanel() == this) router_->setCablePanel(nullptr);
    if (router_->getRootPanel() == this) router_->setRootPanel(nullptr);
}

void TarnPanel::drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                               std::int32_t) {
    if (background_ != nullptr) background_->draw(context, area, offset);
}
