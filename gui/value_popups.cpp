/*
 * Draws the two parameter popups: a filled and framed box first, then one text line per band, with
 * the parameter texts fetched again at every draw. The draw methods reuse line_ for each row, so a
 * row is drawn before the next is composed. Without an instrument the control popup stays an empty
 * box, while the tune popup still shows its title.
 */
#include "gui/value_popups.h"

#include "gui/instrument_interface.h"

#include <cstdio>

namespace {

constexpr CColor kPopupFill{224, 208, 160, 255};
constexpr std::int32_t kLineHeight = 13;

// Fills and frames the box (x, y)-(x + width - 1, y + height - 1), corners inclusive.
void drawBox(CDrawContext* context, std::int32_t x, std::int32_t y, std::int32_t width,
             std::int32_t height) {
    // The frame takes inclusive corners and the fill one more at right and bottom: at x = 0 and
    // width 192 the frame ends at 191, the fill rectangle at 192.
    const CRect box(x, y, x + width - 1, y + height - 1);
    context->setFillColor(kPopupFill);
    context->fillRect(CRect(box.left, box.top, box.right + 1, box.bottom + 1));
    context->setFrameColor(kBlackCColor);
    context->drawRect(box);
}

// Line n (0 first) of a popup drawn at (x, y) and width wide; the first line is bold.
void drawLine(CDrawContext* context, std::int32_t x, std::int32_t y, std::int32_t width, int n,
              const char* text) {
    context->setFont(kNormalFontSmall, 12, n == 0 ? kBoldFace : kNormalFace);
    context->setFontColor(kBlackCColor);
    // At y = 0 the third line (n = 2) spans 28 to 41, inside a 43-high popup; the second ends at
    // 28, inside a 30-high one.
    const std::int32_t top = y + 2 + n * kLineHeight;
    context->drawString(text, CRect(x + 4, top, x + width - 8, top + kLineHeight), false,
                        kLeftText);
}

// Copies text bounded into buffer (always terminated).
template <std::size_t N> void copyText(char (&buffer)[N], const char* text) {
    // Null becomes an empty text, and at most N - 1 characters are kept.
    std::snprintf(buffer, N, "%s", text != nullptr ? text : "");
}

} // namespace

AControlPopup::AControlPopup(InstrumentInterface* instrument, std::int32_t id,
                             std::int32_t secondId)
    : instrument_(instrument), id_(id), secondId_(secondId) {
    // Any negative second id means there is none; a second one adds one 13-pixel line to the
    // height.
    setBounds(0, 0, 192, secondId >= 0 ? 43 : 30);
}

void AControlPopup::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawBox(context, x, y, 192, getHeight());
    if (instrument_ == nullptr) return;
    const std::int32_t width = getWidth();
    // Each text is copied before the next call: the plug-in answers in one shared buffer.
    copyText(line_, instrument_->getParameterName(id_));
    drawLine(context, x, y, width, 0, line_);
    copyText(line_, instrument_->getParameterDisplay(id_));
    drawLine(context, x, y, width, 1, line_);
    if (secondId_ < 0) return;
    copyText(name_, instrument_->getParameterName(secondId_));
    copyText(value_, instrument_->getParameterDisplay(secondId_));
    // The 240-character limits keep the suffix from being cut: 240 + 3 + 240 + 14 = 497
    // characters, which fits line_ with its terminator.
    std::snprintf(line_, sizeof line_, "%.240s : %.240s (right click)", name_, value_);
    drawLine(context, x, y, width, 2, line_);
}

// The title pointer is kept, not copied, so the string must outlive the last draw.
AOscFreqPopup::AOscFreqPopup(const char* title, InstrumentInterface* instrument,
                             std::int32_t fineId, std::int32_t coarseId)
    : title_(title), instrument_(instrument), fineId_(fineId), coarseId_(coarseId) {
    setBounds(0, 0, 256, 43);
}

void AOscFreqPopup::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    drawBox(context, x, y, 256, 43);
    const std::int32_t width = getWidth();
    copyText(line_, title_);
    drawLine(context, x, y, width, 0, line_);
    if (instrument_ == nullptr) return;
    std::snprintf(line_, sizeof line_, "Coarse tune : %s (right click)",
                  instrument_->getParameterDisplay(coarseId_));
    drawLine(context, x, y, width, 1, line_);
    std::snprintf(line_, sizeof line_, "Fine tune : %s", instrument_->getParameterDisplay(fineId_));
    drawLine(context, x, y, width, 2, line_);
}
