// A modal dialog whose template is built in memory from a caption, a font and a list of
// controls, with one or two labelled push buttons. Geometry is in dialog units. The dialog is
// shown through platform::dialogs: its caption, its static texts and its button labels are what
// the back end shows, and the answer ends the dialog as a press of that button would.
// Thread: UI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace filedialog {

// Window styles and results used by the dialog template.
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t DS_SETFONT = 0x00000040;
inline constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

enum DialogControlType : int {
    NOCONTROL = 0,
    BUTTON = 128,
    EDITCONTROL,
    STATICTEXT,
    LISTBOX,
    HSCROLL,
    COMBOBOX,
    SPIN,
    PROGRES,
    SLIDER,
    HOTKEY,
    LISTCTRL,
    TREECTRL,
    TABCTRL,
    ANIMATE,
    RICHEDIT,
    DATETIMEPICKER,
    MONTHCALENDER,
    IPADRESS,
    COMBOBOXEX,
};

// The window class of a control type ("" outside 128..146), and the type of a class name: the
// first type whose class name begins the given name (case-sensitive), NOCONTROL when none.
const char* controlClassName(DialogControlType type);
DialogControlType controlTypeOfClass(const std::string& className);

// Next automatic control id: 1024 at each load of the library, one more per control added with
// id 0. Resets only when the library is loaded again.
int takeNextControlId();

struct DialogRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const DialogRect&) const = default;
};

struct DialogFont {
    std::string face;
    int height = 0;
};

// One control of the dialog.
class CDialogItem {
public:
    CDialogItem(DialogControlType type, int id, std::uint32_t style, std::uint32_t exStyle,
                const DialogRect& rect, std::string caption);
    CDialogItem(const std::string& className, int id, std::uint32_t style, std::uint32_t exStyle,
                const DialogRect& rect, std::string caption);

    // Creates the control on the dialog: false when its window class does not exist.
    bool createOnDialog();

    DialogControlType type() const { return type_; }
    const std::string& className() const { return className_; }
    int id() const { return id_; }
    std::uint32_t style() const { return style_; }
    std::uint32_t exStyle() const { return exStyle_; }
    const DialogRect& rect() const { return rect_; }
    const std::string& caption() const { return caption_; }
    bool created() const { return created_; }

private:
    bool created_ = false;
    std::string className_;
    DialogControlType type_ = NOCONTROL;
    int id_ = 0;
    std::uint32_t style_ = 0;
    std::uint32_t exStyle_ = 0;
    DialogRect rect_;
    std::string caption_;
};

// Where a command of a control other than the two buttons goes.
class DialogParent {
public:
    virtual ~DialogParent() = default;
    virtual void onCommand(int id) = 0;
};

class CDynDialogEx {
public:
    // The template header, as built into the template.
    struct Header {
        std::uint32_t style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
        std::uint32_t exStyle = WS_EX_DLGMODALFRAME;
        std::uint16_t count = 0;
        std::int16_t x = 0;
        std::int16_t y = 0;
        std::int16_t cx = 0;
        std::int16_t cy = 0;
    };

    explicit CDynDialogEx(DialogParent* parent = nullptr);
    virtual ~CDynDialogEx();
    CDynDialogEx(const CDynDialogEx&) = delete;
    CDynDialogEx& operator=(const CDynDialogEx&) = delete;

    void SetCaption(const std::string& caption) { caption_ = caption; }
    void SetButtonLabels(const std::string& left) { leftLabel_ = left; }
    void SetButtonLabels(const std::string& left, const std::string& right);
    void SetSingleButton(bool single) { singleButton_ = single; }
    void SetFont(const DialogFont* font) { font_ = font; }

    // Adds a control and returns its id (the next automatic id when id is 0). Without a
    // rectangle the control takes the next row: 110 units wide by type, 260 by class name.
    virtual int AddControl(const std::string& className, const std::string& caption,
                           std::uint32_t style, std::uint32_t exStyle, const DialogRect* rect,
                           int id = 0);
    virtual int AddControl(DialogControlType type, const std::string& caption, std::uint32_t style,
                           std::uint32_t exStyle, const DialogRect* rect, int id = 0);
    void AddButtons();

    DialogRect GetDlgRect() const;
    void SetDlgRect(const DialogRect& rect);
    void growDialogRect(const DialogRect& rect);

    // Runs the dialog: IDOK or IDCANCEL, -1 when the template cannot be built.
    virtual int DoModal();
    // A command from a control: the buttons end the dialog, other ids go to the parent.
    void OnCommand(int id);

    // The template as DoModal builds it: header, no menu, default class, caption, point size
    // and face name, texts in 16-bit characters with terminators.
    std::vector<std::uint8_t> buildTemplate() const;

    const std::string& caption() const { return caption_; }
    const std::vector<std::unique_ptr<CDialogItem>>& items() const { return items_; }
    const Header& header() const { return header_; }
    int nextRow() const { return row_; }
    bool singleButton() const { return singleButton_; }
    const std::string& leftLabel() const { return leftLabel_; }
    const std::string& rightLabel() const { return rightLabel_; }
    const std::string& faceName() const { return faceName_; }
    std::uint16_t pointSize() const { return pointSize_; }

protected:
    // Creates the controls; a control that cannot be created is reported and left out.
    virtual bool OnInitDialog();

private:
    int show();

    bool singleButton_ = false;
    DialogParent* parent_ = nullptr;
    std::string caption_;
    const DialogFont* font_ = nullptr;
    std::uint16_t pointSize_ = 0;
    int row_ = 10;
    bool addButtons_ = true;
    std::string leftLabel_ = "LEFT";
    std::string rightLabel_ = "RIGHT";
    Header header_;
    std::vector<std::unique_ptr<CDialogItem>> items_;
    DialogFont ownFont_;
    bool hasOwnFont_ = false;
    std::string faceName_;
    int result_ = IDCANCEL;
};

} // namespace filedialog
