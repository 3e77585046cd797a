// A one-line text field: shows its text like a display; a left press starts editing with a
// caret (the field takes the keyboard focus). While editing: printable keys insert, Backspace
// and Delete remove, Left, Right, Home and End move the caret; Return or Enter (or Tab, or
// the focus going elsewhere) ends the edit and tells the listener; Escape ends it and restores
// the text it had. Texts hold at most 255 characters.
// Thread: GUI.
#pragma once

#include "platform/gui/param_display.h"

#include <cstddef>
#include <string>

class CTextEdit : public CParamDisplay {
public:
    CTextEdit(const CRect& size, CControlListener* listener, int tag, const char* text = nullptr,
              CBitmap* background = nullptr, int style = 0);
    ~CTextEdit() override;

    // Copies at most 255 characters up to the terminator; null is "". Ends a running edit
    // without telling the listener.
    void setText(const char* text);
    // Copies the text into text (capacity bytes with the terminator).
    void getText(char* text, std::size_t capacity) const;
    const char* getText() const { return text_.c_str(); }
    bool isEditing() const { return editing_; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, int buttons = -1) override;
    int onKeyDown(VstKeyCode& key) override;
    void takeFocus() override;
    void looseFocus() override;
    bool removed(CView* parent) override;

protected:
    const char* displayText() const override { return text_.c_str(); }

private:
    void endEdit(bool keep);

    std::string text_;
    std::string before_; // the text when the edit started
    std::size_t caret_ = 0;
    bool editing_ = false;
};
