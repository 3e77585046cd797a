/*
 * Holds a text and edits it in place while the view has the focus. takeFocus starts an edit and
 * saves the text in before_; onKeyDown and mouse then change text_ or move caret_. looseFocus
 * keeps the result and notifies, while Escape or removal brings before_ back silently. caret_ is a
 * byte offset from 0 to the text's size and moves by whole characters. draw and mouse work out the
 * same left shift and must stay in step, or a press would miss the character shown under it.
 */
#include "platform/gui/text_edit.h"

#include "platform/gui/draw_context.h"
#include "platform/gui/frame.h"
#include "platform/gui/frame_impl.h"
#include "platform/gui/offscreen_context.h"
#include "platform/gui/utf8.h"

#include <algorithm>
#include <cstring>

namespace {
// In bytes, so accented characters use up more than one.
constexpr std::size_t kMaxText = 255;

std::string bounded(const char* text) {
    if (text == nullptr) return {};
    return std::string(text, ::strnlen(text, kMaxText));
}
} // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int tag, const char* text,
                     CBitmap* background, int style)
    : CParamDisplay(size, listener, tag, background, style), text_(bounded(text)) {}

CTextEdit::~CTextEdit() = default;

void CTextEdit::setText(const char* text) {
    if (editing_) {
        // Cleared before the focus is given up, so that a looseFocus arriving from there finds no
        // edit to end and reports nothing.
        editing_ = false;
        if (parentFrame != nullptr && parentFrame->getFocusView() == this)
            parentFrame->impl().setFocus(nullptr, false);
    }
    text_ = bounded(text);
    // The old offset could lie past the end of the new text.
    caret_ = text_.size();
    setDirty();
}

void CTextEdit::getText(char* text, std::size_t capacity) const {
    if (text == nullptr || capacity == 0) return;
    const std::size_t n = std::min(text_.size(), capacity - 1);
    std::memcpy(text, text_.data(), n);
    text[n] = '\0';
}

void CTextEdit::draw(CDrawContext* context) {
    drawBackground(context, background);
    if (!editing_) {
        drawText(context, text_.c_str());
        return;
    }
    // While editing the text starts at the left edge, shifted left when the caret would pass
    // the right edge; the caret is a one-pixel bar in the text colour.
    applyFont(context);
    const CRect box(size.left + 2, size.top, size.right - 2, size.bottom);
    const int caretX = context->getStringWidth(text_.substr(0, caret_).c_str());
    // For a box from 2 to 102 and a caret 120 pixels into the text, the shift is 120 - 99 = 21 and
    // the bar lands at 2 - 21 + 120 = 101, the last pixel inside.
    const int shift = std::max(0, caretX - (box.width() - 1));
    context->drawString(text_.c_str(), CRect(box.left - shift, box.top, box.right, box.bottom),
                        false, kLeftText);
    context->setFrameColor(getFontColor());
    const int x = box.left - shift + caretX;
    context->moveTo(CPoint(x, size.top + 2));
    context->lineTo(CPoint(x, size.bottom - 3));
}

void CTextEdit::mouse(CDrawContext* context, CPoint& where, int buttons) {
    if (!(buttons == -1 || (buttons & kLButton) != 0) || modifierClaimed(context, buttons)) return;
    if (!editing_) {
        // The first press only asks for the focus; the caret is placed by presses made once the
        // edit runs.
        if (parentFrame != nullptr) parentFrame->setFocusView(this);
        return;
    }
    // A press in the running edit moves the caret to the nearest character boundary.
    applyFont(context);
    const CRect box(size.left + 2, size.top, size.right - 2, size.bottom);
    const int caretX = context->getStringWidth(text_.substr(0, caret_).c_str());
    const int shift = std::max(0, caretX - (box.width() - 1));
    // The press measured from the start of the text: at x = 50 with the box at 2 and a shift of 21
    // it is 69.
    const int target = where.x - box.left + shift;
    std::size_t best = 0;
    int bestDistance = std::abs(target);
    for (std::size_t i = 0; i < text_.size();) {
        i = tw::gui::nextCharacter(text_, i);
        // Measures the whole text up to each boundary instead of adding up single widths. On a tie
        // the earlier boundary stays.
        const int d = std::abs(context->getStringWidth(text_.substr(0, i).c_str()) - target);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    caret_ = best;
    setDirty();
}

int CTextEdit::onKeyDown(VstKeyCode& key) {
    if (!editing_) return -1;
    switch (key.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER:
    case VKEY_TAB:
        // Only the focus is given up here; the text is kept and reported by looseFocus.
        if (parentFrame != nullptr) parentFrame->setFocusView(nullptr);
        return 1;
    case VKEY_ESCAPE:
        // Ends the edit first, so a looseFocus that follows does nothing and the listener hears of
        // no change.
        endEdit(false);
        if (parentFrame != nullptr) parentFrame->impl().setFocus(nullptr, false);
        return 1;
    // The caret steps over whole characters: a UTF-8 name never loses half of one.
    case VKEY_BACK:
        if (caret_ > 0) {
            const std::size_t start = tw::gui::previousCharacter(text_, caret_);
            text_.erase(start, caret_ - start);
            caret_ = start;
        }
        break;
    case VKEY_DELETE:
        if (caret_ < text_.size())
            text_.erase(caret_, tw::gui::nextCharacter(text_, caret_) - caret_);
        break;
    case VKEY_LEFT:
        if (caret_ > 0) caret_ = tw::gui::previousCharacter(text_, caret_);
        break;
    case VKEY_RIGHT:
        if (caret_ < text_.size()) caret_ = tw::gui::nextCharacter(text_, caret_);
        break;
    case VKEY_HOME:
        caret_ = 0;
        break;
    case VKEY_END:
        caret_ = text_.size();
        break;
    default: {
        const int c = key.character;
        const bool command = (key.modifier & (MODIFIER_CONTROL | MODIFIER_ALTERNATE)) != 0;
        // Control characters, including 127, are never inserted, nor is a key held with Control or
        // Alt.
        if (!command && c >= 32 && c < 256 && c != 127) {
            std::string character;
            tw::gui::appendUtf8(character, static_cast<char32_t>(c));
            // Checked with the encoded size: character 233 takes two bytes, so it is refused at
            // 254 bytes where a plain letter still fits.
            if (text_.size() + character.size() <= kMaxText) {
                text_.insert(caret_, character);
                caret_ += character.size();
            }
        }
        break;
    }
    }
    setDirty();
    // Every key belongs to the field while it is edited, so no shortcut fires while typing.
    return 1;
}

void CTextEdit::takeFocus() {
    // A second call during an edit would overwrite before_ with the half-edited text, and Escape
    // could no longer restore the original.
    if (editing_) return;
    editing_ = true;
    before_ = text_;
    caret_ = text_.size();
    setDirty();
}

void CTextEdit::looseFocus() {
    if (editing_) endEdit(true);
}

void CTextEdit::endEdit(bool keep) {
    editing_ = false;
    if (!keep) text_ = before_;
    caret_ = text_.size();
    setDirty();
    // Comes last, when the edit is closed and the text final, so the listener may read or set the
    // text. It is sent even if the text did not change.
    if (keep) notify(parentFrame != nullptr ? parentFrame->impl().back : nullptr);
}

bool CTextEdit::removed(CView* parent) {
    // Removal counts as a cancel: the old text returns and the listener is not called.
    if (editing_) endEdit(false);
    return CParamDisplay::removed(parent);
}
