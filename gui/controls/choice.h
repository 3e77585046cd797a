// AChoice: a drop-down choice that shows the selected entry's text and opens the kit's option
// menu (through the frame control) when pressed. It reports the user's choice to its listener
// and, as a receptor, shows a parameter's value as the entry index. Not bound to a parameter by
// itself; its owner registers it where needed.
// Thread: GUI (parameterChanged: any; it only stores and invalidates).
#pragma once

#include "gui/component.h"
#include "gui/listeners.h"
#include "gui/parameter_receptor.h"
#include "platform/gui/color.h"
#include "platform/gui/control.h"

#include <atomic>

class COptionMenu;

// Shared by choices; not owned by them.
struct AChoiceStyle {
    const char* const* entries = nullptr;
    std::int32_t count = 0;
    std::int32_t font = kNormalFont;
    std::int32_t fontSize = 12;
    // Bit 0 bold, bit 1 italic, bit 2 underline.
    std::int32_t fontStyle = 0;
    CColor textColor = kBlackCColor;
    CColor disabledTextColor = kGreyCColor;
};

class AChoice : public AComponent, public CControlListener, public AParameterReceptor {
public:
    AChoice(AChoiceStyle* style, AChoiceListener* listener);
    ~AChoice() override;

    // Limited to 0..count - 1; invalidates when it changes. Thread: any.
    void setSelected(std::int32_t index);
    std::int32_t getSelected() const { return selected_.load(std::memory_order_relaxed); }
    const char* getSelectedText() const;
    COptionMenu* getMenu() const { return menu_; }

    // Opens the menu below the choice's top-left corner; a disabled choice opens nothing but
    // still takes the press.
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                  const CRect& area) override;

    // The menu's report: a choice inside the list selects it and tells the listener.
    void valueChanged(CDrawContext* context, CControl* control) override;
    // Selects the value's integer part.
    void parameterChanged(std::int32_t id, float value) override;

private:
    AChoiceStyle* style_;
    AChoiceListener* listener_;
    std::atomic<std::int32_t> selected_{0};
    COptionMenu* menu_;
};
