// TarnBar: the toolbar strip along the top of the editor window, 26 pixels high, on its
// background bitmap. Its controls (preset browser, MIDI channel menu, cord settings, title)
// are not built yet: this strip holds the state that the editor and the router hand it (menu
// rebuild request, MIDI channel, modified mark, tension) and keeps the place of the toolbar in
// the window's view order and in the editor's idle.
// Thread: UI.
#pragma once

#include "platform/gui/view_container.h"

#include <cstdint>

class TarnInterface;
class TarnPanel;

class TarnBar : public CViewContainer {
public:
    TarnBar(const CRect& size, CFrame* parent, CBitmap* background, TarnInterface* facade,
            TarnPanel* rootPanel);

    // The editor's idle: a requested rebuild is taken here.
    virtual void idle();
    // The preset menus are rebuilt at the next idle.
    void requestMenuRebuild() { rebuildRequested_ = true; }
    bool isRebuildRequested() const { return rebuildRequested_; }
    std::int32_t getMenuRebuilds() const { return menuRebuilds_; }
    // 0 all, 1..16; others ignored.
    void setMidiChannel(std::int32_t channel);
    std::int32_t getMidiChannel() const { return midiChannel_; }
    void setModified() { modified_ = true; }
    void clearModified() { modified_ = false; }
    bool isModified() const { return modified_; }
    // The tension slider takes the facade's value of the cord tension.
    void syncTension();
    float getTension() const { return tension_; }

private:
    TarnInterface* facade_;
    TarnPanel* rootPanel_;
    bool rebuildRequested_ = false;
    std::int32_t menuRebuilds_ = 0;
    std::int32_t midiChannel_ = 0;
    bool modified_ = false;
    float tension_ = 0.0f;
};
