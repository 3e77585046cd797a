// TarnGuiInterface: the editor's road from the plug-in into its widgets. It turns a plug-in
// parameter index into the editor id its widgets registered under (first members of the linked
// groups are announced under the group id only; an effect pair member is announced, then its
// pair switch) and keeps the links to the few widgets that others reach without a parameter:
// toolbar, keyboard, root and cable panel, the four connection displays and the frame view.
// Living routers are counted; the last one going away frees the shared style tables.
// Thread: parameterChanged on any thread (receptors only store and mark for redraw); the rest
// on the UI thread.
#pragma once

#include "gui/gui_interface.h"

#include <array>
#include <cstdint>

class ACablePanel;
class ADisplay;
class AFrame;
class AKeyboard;
class TarnBar;
class TarnPanel;
struct AJackStyle;
struct AKnobStyle;
struct ASwitchStyle;
class CBitmap;

class TarnGuiInterface : public GuiInterface {
public:
    // Notices at or above this index report learn states; the router passes them to no one.
    static constexpr std::int32_t kLearnNoticeBase = 100000;

    TarnGuiInterface();
    ~TarnGuiInterface() override;

    void parameterChanged(std::int32_t index, float value) override;

    static CBitmap* getBitmap(std::int32_t resourceId);
    static AKnobStyle* getKnobStyle(std::int32_t index);
    static AJackStyle* getJackStyle(std::int32_t index);
    static ASwitchStyle* getSwitchStyle(std::int32_t index);

    // Links.
    void setKeyboard(AKeyboard* keyboard) { keyboard_ = keyboard; }
    AKeyboard* getKeyboard() const { return keyboard_; }
    // Also sets the toolbar's tension slider from id 2000.
    void setToolbar(TarnBar* toolbar);
    TarnBar* getToolbar() const { return toolbar_; }
    // Also syncs the toolbar's tension slider when a toolbar is set.
    void setCablePanel(ACablePanel* panel);
    ACablePanel* getCablePanel() const { return cablePanel_; }
    void setTarnPanel(TarnPanel* panel) { tarnPanel_ = panel; }
    TarnPanel* getTarnPanel() const { return tarnPanel_; }
    void setFrame(AFrame* frame) { frame_ = frame; }
    AFrame* getFrame() const { return frame_; }
    void setConnectionDisplay1(ADisplay* display) { displays_[0] = display; }
    void setConnectionDisplay2(ADisplay* display) { displays_[1] = display; }
    void setConnectionDisplay3(ADisplay* display) { displays_[2] = display; }
    void setConnectionDisplay4(ADisplay* display) { displays_[3] = display; }
    // At most 255 characters are kept.
    void setConnectionText1(const char* text) { setConnectionText(0, text); }
    void setConnectionText2(const char* text) { setConnectionText(1, text); }
    void setConnectionText3(const char* text) { setConnectionText(2, text); }
    void setConnectionText4(const char* text) { setConnectionText(3, text); }

    // Cords: stiffness 2.5 + 17.5 * value^4 (value 0..1); 0 without a cable panel.
    void setCableStiffness(float value);
    float getCableStiffness();
    void showAllCables(bool on);
    void showSelectedCableOnly(bool on);
    // kind 1..5.
    void showCableColour(std::int32_t kind, bool on);
    void setCableRepulsion(bool on);

    void markPresetModified();
    void clearPresetModified();
    void setScrollOffset(std::int32_t y);
    void setScrollable(bool on);

private:
    void setConnectionText(std::size_t display, const char* text);

    ACablePanel* cablePanel_ = nullptr;
    TarnPanel* tarnPanel_ = nullptr;
    AKeyboard* keyboard_ = nullptr;
    TarnBar* toolbar_ = nullptr;
    std::array<ADisplay*, 4> displays_{};
    AFrame* frame_ = nullptr;
};
