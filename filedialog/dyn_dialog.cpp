/*
 * Collects controls for a dialog and runs it modally as a platform message box. Adding a control
 * stores an item and widens the dialog rectangle to hold it. DoModal then appends the buttons,
 * settles the font, serialises the dialog header, marks the items whose class exists as created,
 * and hands over to show(). That step reduces the created items to message text and buttons, and
 * routes the chosen button's id through OnCommand, which sets the result or notifies the parent.
 * Controls and labels must therefore be set before DoModal.
 */
#include "filedialog/dyn_dialog.h"

#include "platform/dialogs/dialogs.h"

#include <cstring>
#include <new>

namespace filedialog {
namespace {

struct ControlClass {
    DialogControlType type;
    const char* name;
};

// Searched from the top by both lookups, first match wins. Names are compared with case, which
// keeps "ComboBoxEx32" from matching the "COMBOBOX" prefix.
constexpr ControlClass kControlClasses[] = {
    {BUTTON, "BUTTON"},
    {EDITCONTROL, "EDIT"},
    {STATICTEXT, "STATIC"},
    {LISTBOX, "LISTBOX"},
    {HSCROLL, "SCROLLBAR"},
    {COMBOBOX, "COMBOBOX"},
    {SPIN, "msctls_updown32"},
    {PROGRES, "msctls_progress32"},
    {SLIDER, "msctls_trackbar32"},
    {HOTKEY, "msctls_hotkey32"},
    {LISTCTRL, "SysListView32"},
    {TREECTRL, "SysTreeView32"},
    {TABCTRL, "SysTabControl32"},
    {ANIMATE, "SysAnimate32"},
    {RICHEDIT, "RICHEDIT"},
    {DATETIMEPICKER, "SysDateTimePick32"},
    {MONTHCALENDER, "SysMonthCal32"},
    {IPADRESS, "SysIPAddress32"},
    {COMBOBOXEX, "ComboBoxEx32"},
};

// Starts at 1024 whenever the library holding this code is loaded.
int gNextControlId = 1024;

constexpr const char* kDefaultFace = "MS Sans Serif";
constexpr int kDefaultFontHeight = 8;

// Texts are widened byte by byte (every text this system shows is ASCII).
void appendWide(std::vector<std::uint8_t>& out, const std::string& text) {
    // "OK" becomes 4F 00 4B 00 00 00: low byte first, then a two-byte terminator.
    for (const char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
}

void append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first, so 0x12345678 is written as 78 56 34 12.
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    append16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    append16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

const char* controlClassName(DialogControlType type) {
    for (const auto& c : kControlClasses)
        if (c.type == type) return c.name;
    return "";
}

// Matches by prefix: "BUTTONX" gives BUTTON, while "button" gives NOCONTROL because case counts.
DialogControlType controlTypeOfClass(const std::string& className) {
    for (const auto& c : kControlClasses)
        if (std::strncmp(className.c_str(), c.name, std::strlen(c.name)) == 0) return c.type;
    return NOCONTROL;
}

// The counter is shared by all dialogs, so automatic ids run 1024, 1025 and on across them rather
// than restarting for each.
int takeNextControlId() {
    return gNextControlId++;
}

// A type without a table entry gets an empty class name, which createOnDialog() then rejects.
CDialogItem::CDialogItem(DialogControlType type, int id, std::uint32_t style, std::uint32_t exStyle,
                         const DialogRect& rect, std::string caption)
    : className_(controlClassName(type)), type_(type), id_(id), style_(style), exStyle_(exStyle),
      rect_(rect), caption_(std::move(caption)) {}

CDialogItem::CDialogItem(const std::string& className, int id, std::uint32_t style,
                         std::uint32_t exStyle, const DialogRect& rect, std::string caption)
    : className_(className), type_(controlTypeOfClass(className)), id_(id), style_(style),
      exStyle_(exStyle), rect_(rect), caption_(std::move(caption)) {}

bool CDialogItem::createOnDialog() {
    // Only the standard control classes exist; "BUTTONX" has a type but no window class.
    for (const auto& c : kControlClasses)
        if (className_ == c.name) created_ = true;
    return created_;
}

CDynDialogEx::CDynDialogEx(DialogParent* parent) : parent_(parent) {}

// Popping by hand fixes the destruction order, which the vector's own destructor does not promise.
CDynDialogEx::~CDynDialogEx() {
    while (!items_.empty())
        items_.pop_back(); // last to first
}

void CDynDialogEx::SetButtonLabels(const std::string& left, const std::string& right) {
    leftLabel_ = left;
    rightLabel_ = right;
}

DialogRect CDynDialogEx::GetDlgRect() const {
    return {header_.x, header_.y, header_.x + header_.cx, header_.y + header_.cy};
}

// The header keeps position and size, not edges, in 16-bit fields; values have to fit that range.
void CDynDialogEx::SetDlgRect(const DialogRect& rect) {
    header_.x = static_cast<std::int16_t>(rect.left);
    header_.y = static_cast<std::int16_t>(rect.top);
    header_.cx = static_cast<std::int16_t>(rect.right - rect.left);
    header_.cy = static_cast<std::int16_t>(rect.bottom - rect.top);
}

// Left and top move exactly to the control's edge, while right and bottom gain a margin of 5, and
// only when exceeded. With the dialog's right edge at 100, a control ending at 100 changes nothing
// and one ending at 101 moves it to 106.
void CDynDialogEx::growDialogRect(const DialogRect& rect) {
    DialogRect dialog = GetDlgRect();
    if (rect.left < dialog.left) dialog.left = rect.left;
    if (rect.top < dialog.top) dialog.top = rect.top;
    if (rect.right > dialog.right) dialog.right = rect.right + 5;
    if (rect.bottom > dialog.bottom) dialog.bottom = rect.bottom + 5;
    SetDlgRect(dialog);
}

int CDynDialogEx::AddControl(const std::string& className, const std::string& caption,
                             std::uint32_t style, std::uint32_t exStyle, const DialogRect* rect,
                             int id) {
    const DialogRect place = rect != nullptr ? *rect : DialogRect{10, row_, 270, row_ + 12};
    // The row advances even when the caller gave a rectangle, so later automatic controls and the
    // buttons move down by 12 for every control added.
    row_ += 12;
    growDialogRect(place);
    const int controlId = id != 0 ? id : takeNextControlId();
    items_.push_back(
        std::make_unique<CDialogItem>(className, controlId, style, exStyle, place, caption));
    return controlId;
}

int CDynDialogEx::AddControl(DialogControlType type, const std::string& caption,
                             std::uint32_t style, std::uint32_t exStyle, const DialogRect* rect,
                             int id) {
    const DialogRect place = rect != nullptr ? *rect : DialogRect{10, row_, 120, row_ + 12};
    row_ += 12;
    growDialogRect(place);
    // Id 0 asks for an automatic id; any other value is kept as given, without a check for
    // duplicates.
    const int controlId = id != 0 ? id : takeNextControlId();
    items_.push_back(
        std::make_unique<CDialogItem>(type, controlId, style, exStyle, place, caption));
    return controlId;
}

// Both rectangles are computed before the first AddControl call, since each call advances row_ by
// 12; this keeps the two buttons level. With row_ at 24, both span 30 to 44.
void CDynDialogEx::AddButtons() {
    constexpr std::uint32_t kStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    row_ += 6;
    if (singleButton_) {
        const DialogRect only{65, row_, 115, row_ + 14};
        AddControl(BUTTON, leftLabel_, kStyle, 0, &only, IDOK);
    } else {
        const DialogRect left{10, row_, 60, row_ + 14};
        const DialogRect right{95, row_, 145, row_ + 14};
        AddControl(BUTTON, leftLabel_, kStyle, 0, &left, IDOK);
        AddControl(BUTTON, rightLabel_, kStyle, 0, &right, IDCANCEL);
    }
}

std::vector<std::uint8_t> CDynDialogEx::buildTemplate() const {
    std::vector<std::uint8_t> bytes;
    // 28 covers the 24 bytes of fixed fields plus two 2-byte terminators. Caption "Hi" with face
    // "MS Sans Serif" takes 28 + 4 + 26 = 58 bytes.
    bytes.reserve(28 + 2 * caption_.size() + 2 * faceName_.size());
    append32(bytes, header_.style);
    append32(bytes, header_.exStyle);
    append16(bytes, header_.count);
    append16(bytes, static_cast<std::uint16_t>(header_.x));
    append16(bytes, static_cast<std::uint16_t>(header_.y));
    append16(bytes, static_cast<std::uint16_t>(header_.cx));
    append16(bytes, static_cast<std::uint16_t>(header_.cy));
    append16(bytes, 0); // no menu
    append16(bytes, 0); // the default dialog class
    appendWide(bytes, caption_);
    append16(bytes, pointSize_);
    appendWide(bytes, faceName_);
    return bytes;
}

// Buttons come first because they can enlarge the rectangle that the template records. Returns -1
// when memory runs out, IDCANCEL when initialisation declines, otherwise the result of show().
int CDynDialogEx::DoModal() {
    if (addButtons_) AddButtons();
    // There is no parent or main window to take a font from.
    const DialogFont chosen =
        font_ != nullptr ? *font_ : DialogFont{kDefaultFace, kDefaultFontHeight};
    faceName_ = chosen.face;
    // A point size that is already set wins over the font's height; 0 means none was chosen.
    if (pointSize_ == 0) pointSize_ = static_cast<std::uint16_t>(chosen.height);

    std::vector<std::uint8_t> dialogTemplate;
    try {
        dialogTemplate = buildTemplate();
    } catch (const std::bad_alloc&) {
        platform::dialogs::showAlert("VelFfct", "CDynDialogEx::DoModal() : LocalAllock Failed");
        return -1;
    }
    if (!OnInitDialog()) return IDCANCEL;
    return show();
}

// An item that cannot be created raises an alert but does not stop the dialog; show() leaves it
// out.
bool CDynDialogEx::OnInitDialog() {
    if (font_ == nullptr) {
        ownFont_ = DialogFont{kDefaultFace, kDefaultFontHeight};
        hasOwnFont_ = true;
        // Points into this object, so the pointer is good only as long as the object stays in
        // place.
        font_ = &ownFont_;
    }
    for (const auto& item : items_)
        if (!item->createOnDialog())
            platform::dialogs::showAlert("VelFfct", "Failed to create DlgItem.");
    return true;
}

// OK and Cancel set the result; other nonzero ids go to the parent, if there is one, and leave the
// result untouched.
void CDynDialogEx::OnCommand(int id) {
    if (id == IDOK || id == IDCANCEL)
        result_ = id;
    else if (id != 0 && parent_ != nullptr)
        parent_->onCommand(id);
}

int CDynDialogEx::show() {
    platform::dialogs::MessageRequest request;
    request.caption = caption_;
    std::vector<int> buttonIds;
    for (const auto& item : items_) {
        if (!item->created()) continue;
        if (item->type() == BUTTON) {
            request.buttons.push_back(item->caption());
            // Kept in step with request.buttons, so the index the message box returns also finds
            // the id.
            buttonIds.push_back(item->id());
        } else if (item->type() == STATICTEXT) {
            // Captions "A" and "B" give "A", a line break, then "B"; no break is added while the
            // text is still empty.
            request.text += (request.text.empty() ? "" : "\n") + item->caption();
        }
    }
    // Enter presses the OK button; Escape and the close box send Cancel.
    request.defaultButton = 0;
    // -1 stands when no created button carries IDCANCEL.
    request.cancelButton = -1;
    for (std::size_t i = 0; i < buttonIds.size(); ++i) {
        if (buttonIds[i] == IDOK) request.defaultButton = static_cast<int>(i);
        if (buttonIds[i] == IDCANCEL) request.cancelButton = static_cast<int>(i);
    }
    // Set before OnCommand runs, so a button with another id, such as 1024, notifies the parent
    // and still returns IDCANCEL.
    result_ = IDCANCEL;
    const int chosen = platform::dialogs::showMessage(request);
    // An index outside the button list counts as Cancel.
    OnCommand(chosen >= 0 && chosen < static_cast<int>(buttonIds.size())
                  ? buttonIds[static_cast<std::size_t>(chosen)]
                  : IDCANCEL);
    return result_;
}

} // namespace filedialog
