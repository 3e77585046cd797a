/*
 * Checks how a dialog collects controls, lays them out in dialog units, serialises its header and
 * turns an answer into a result code. Tests fill a CDynDialogEx directly or through buildMessage,
 * then either read the items and rectangle back or call DoModal. The modal tests need a scripted
 * backend installed first: it supplies the answers and records each message's caption, text and
 * buttons for the assertions. Automatic control ids come from a counter that outlives a single
 * dialog, so tests in this process compare ids relatively, while a separately loaded library gives
 * exact numbers.
 */
#include "filedialog/dyn_dialog.h"
#include "platform/dialogs/scripted_backend.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace filedialog;
namespace dlg = platform::dialogs;

namespace {

// The message dialog as the library builds it: one static text and the buttons.
void buildMessage(CDynDialogEx& d, const char* left, const char* right) {
    d.SetCaption("Delete bank");
    // A null right label selects the one-button form; the text and its rectangle are the same in
    // both forms, so layout differences come from the buttons alone.
    if (right != nullptr) {
        d.SetButtonLabels(left, right);
    } else {
        d.SetSingleButton(true);
        d.SetButtonLabels(left);
    }
    const DialogRect text{5, 5, 180, 40};
    d.AddControl("STATIC", "Are you sure?", WS_CHILD | WS_VISIBLE, 0, &text, 302);
}

// Keeps a backend installed for one scope. Declare it after the backend: locals are destroyed in
// reverse order, so the global pointer is cleared before the backend it refers to goes away.
struct Installed {
    explicit Installed(dlg::Backend& b) { dlg::setBackend(&b); }
    ~Installed() { dlg::setBackend(nullptr); }
};

} // namespace

TEST(DynDialog, MessageLayoutInDialogUnits) {
    struct Case {
        const char* right;
        std::vector<DialogRect> buttons;
    };
    const Case cases[] = {
        {"No", {{10, 28, 60, 42}, {95, 28, 145, 42}}},
        {nullptr, {{65, 28, 115, 42}}},
    };
    for (const auto& c : cases) {
        CDynDialogEx d;
        buildMessage(d, "Yes", c.right);
        d.AddButtons();
        // The text alone sets this size: 180 + 5 = 185 and 40 + 5 = 45. The buttons end at 42, and
        // the same margin would give 47, so adding them must leave the rectangle as it was.
        EXPECT_EQ(d.GetDlgRect(), (DialogRect{0, 0, 185, 45}));
        EXPECT_EQ(d.header().cx, 185);
        EXPECT_EQ(d.header().cy, 45);
        // Item 0 is the text added by buildMessage; the buttons follow it from left to right.
        ASSERT_EQ(d.items().size(), 1 + c.buttons.size());
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            const auto& b = *d.items()[1 + i];
            EXPECT_EQ(b.rect(), c.buttons[i]) << i;
            // The left button gets 1 (IDOK) and the right one 2 (IDCANCEL), so the position of a
            // button decides the result it gives.
            EXPECT_EQ(b.id(), static_cast<int>(i) + 1);
            EXPECT_EQ(b.type(), BUTTON);
            EXPECT_EQ(b.className(), "BUTTON");
            EXPECT_EQ(b.style(), WS_CHILD | WS_VISIBLE | WS_TABSTOP);
            EXPECT_EQ(b.caption(), i == 0 ? "Yes" : "No");
        }
    }
}

TEST(DynDialog, ControlsWithoutRectangleTakeTheNextRow) {
    CDynDialogEx d;
    EXPECT_EQ(d.leftLabel(), "LEFT");
    EXPECT_EQ(d.rightLabel(), "RIGHT");
    d.AddControl(EDITCONTROL, "a", WS_CHILD, 0, nullptr, 7);
    d.AddControl(STATICTEXT, "b", WS_CHILD, 0, nullptr, 8);
    d.AddControl("SysListView32", "c", WS_CHILD, 0, nullptr, 9);
    const DialogRect placed{-4, 50, 20, 60};
    d.AddControl(BUTTON, "d", WS_CHILD, 0, &placed, 10); // a given rectangle still uses a row
    // Rows start at 10 and advance by 12. The list view on the third row is 260 units wide, where
    // the edit and static controls are 110.
    EXPECT_EQ(d.items()[0]->rect(), (DialogRect{10, 10, 120, 22}));
    EXPECT_EQ(d.items()[1]->rect(), (DialogRect{10, 22, 120, 34}));
    EXPECT_EQ(d.items()[2]->rect(), (DialogRect{10, 34, 270, 46}));
    // Four controls have used four rows: 10 + 4 * 12 = 58, including the one that brought its own
    // rectangle.
    EXPECT_EQ(d.nextRow(), 58);
    // The dialog grows to 5 units past the right and bottom edges, and left to the control.
    EXPECT_EQ(d.GetDlgRect(), (DialogRect{-4, 0, 275, 65}));
}

TEST(DynDialog, TypesOfClassNames) {
    struct Case {
        const char* name;
        DialogControlType type;
    };
    // Matching is case-sensitive and accepts trailing characters: "BUTTONX" counts as BUTTON, but
    // "Edit" and the shortened "BUTTO" match nothing.
    const Case cases[] = {
        {"BUTTON", BUTTON},
        {"BUTTONX", BUTTON},
        {"Edit", NOCONTROL},
        {"EDIT", EDITCONTROL},
        {"STATIC", STATICTEXT},
        {"COMBOBOX", COMBOBOX},
        {"ComboBoxEx32", COMBOBOXEX},
        {"msctls_hotkey32", HOTKEY},
        {"SysIPAddress32", IPADRESS},
        {"RICHEDIT20A", RICHEDIT},
        {"", NOCONTROL},
        {"BUTTO", NOCONTROL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controlTypeOfClass(c.name), c.type) << c.name;
    EXPECT_STREQ(controlClassName(static_cast<DialogControlType>(134)), "msctls_updown32");
    EXPECT_STREQ(controlClassName(static_cast<DialogControlType>(146)), "ComboBoxEx32");
    // One past the last named type yields an empty string, not a null pointer.
    EXPECT_STREQ(controlClassName(static_cast<DialogControlType>(147)), "");
}

TEST(DynDialog, TemplateHoldsHeaderCaptionAndFont) {
    dlg::ScriptedBackend backend({"enter"});
    Installed installed(backend);
    CDynDialogEx d;
    buildMessage(d, "OK", nullptr);
    // DoModal runs before the template is read, and the 185 by 45 size checked below is that of
    // the laid-out message.
    ASSERT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.faceName(), "MS Sans Serif");
    EXPECT_EQ(d.pointSize(), 8);

    const std::vector<std::uint8_t> t = d.buildTemplate();
    const std::string caption = "Delete bank";
    const std::string face = "MS Sans Serif";
    // The fixed 28 bytes are 18 of header, 2 each for menu and class, 2 for the point size and 2
    // for each string's terminator. With 11 and 13 characters at two bytes each, the total is 28 +
    // 22 + 26 = 76.
    ASSERT_EQ(t.size(), 28 + 2 * caption.size() + 2 * face.size());
    // Assembles values low byte first, independent of the byte order of the machine running the
    // test.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(t[at] | (t[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    EXPECT_EQ(u32(0), WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ(u32(4), WS_EX_DLGMODALFRAME);
    EXPECT_EQ(u16(8), 0u); // controls are created at initialisation, not from the template
    EXPECT_EQ(u16(10), 0u);
    EXPECT_EQ(u16(12), 0u);
    EXPECT_EQ(u16(14), 185u);
    EXPECT_EQ(u16(16), 45u);
    EXPECT_EQ(u16(18), 0u); // no menu
    EXPECT_EQ(u16(20), 0u); // default class
    std::size_t at = 22;
    for (const char c : caption) {
        EXPECT_EQ(u16(at), static_cast<unsigned>(c));
        at += 2;
    }
    EXPECT_EQ(u16(at), 0u);
    // The point size sits between the caption's terminator and the face name, so the offset moves
    // on by 4: two bytes for each.
    EXPECT_EQ(u16(at + 2), 8u);
    at += 4;
    for (const char c : face) {
        EXPECT_EQ(u16(at), static_cast<unsigned>(c));
        at += 2;
    }
    EXPECT_EQ(u16(at), 0u);
}

TEST(DynDialog, AnswersEndTheDialogAsTheButtonsWould) {
    struct Case {
        const char* right;
        const char* answer;
        int result;
    };
    // Escape gives IDCANCEL even when there is no second button, and so does a label that matches
    // no button, as "No" does in the one-button form.
    const Case cases[] = {
        {"No", "enter", IDOK},           {"No", "escape", IDCANCEL}, {"No", "label No", IDCANCEL},
        {"No", "label Yes", IDOK},       {nullptr, "enter", IDOK},   {nullptr, "escape", IDCANCEL},
        {nullptr, "label No", IDCANCEL},
    };
    for (const auto& c : cases) {
        dlg::ScriptedBackend backend({c.answer});
        Installed installed(backend);
        CDynDialogEx d;
        buildMessage(d, "Yes", c.right);
        testing::internal::CaptureStderr(); // an answer that fits no button is reported there
        // EXPECT rather than ASSERT here: a failure must still reach the next line, which ends the
        // stderr capture.
        EXPECT_EQ(d.DoModal(), c.result) << c.answer;
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(backend.messages().size(), 1u);
        const auto& shown = backend.messages()[0];
        EXPECT_EQ(shown.caption, "Delete bank");
        EXPECT_EQ(shown.text, "Are you sure?");
        EXPECT_EQ(shown.buttons, (c.right ? std::vector<std::string>{"Yes", "No"}
                                          : std::vector<std::string>{"Yes"}));
    }
}

TEST(DynDialog, ControlThatCannotBeCreatedIsReportedAndLeftOut) {
    // Two answers are needed because the failure notice is itself a message: the first dismisses
    // it, the second closes the dialog.
    dlg::ScriptedBackend backend({"enter", "enter"});
    Installed installed(backend);
    CDynDialogEx d;
    buildMessage(d, "OK", nullptr);
    // An id of 0 asks for an automatic one. The class name passes the type lookup as BUTTON, yet
    // no such class can be created, so the failure shows up only in DoModal.
    const int id = d.AddControl("BUTTONX", "odd", WS_CHILD, 0, nullptr, 0);
    EXPECT_EQ(d.items().back()->type(), BUTTON);
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(backend.messages().size(), 2u);
    EXPECT_EQ(backend.messages()[0].text, "Failed to create DlgItem.");
    EXPECT_EQ(backend.messages()[1].buttons, std::vector<std::string>{"OK"}); // no "odd"
    // A lower bound, since earlier tests in the same process may already have advanced the counter
    // past 1024.
    EXPECT_GE(id, 1024);
}

TEST(DynDialog, OtherCommandsGoToTheParent) {
    struct Parent : DialogParent {
        std::vector<int> ids;
        void onCommand(int id) override { ids.push_back(id); }
    } parent;
    CDynDialogEx d(&parent);
    d.OnCommand(1500);
    d.OnCommand(0);
    d.OnCommand(IDOK);
    // 0 and IDOK stay with the dialog; 1500 alone is passed on.
    EXPECT_EQ(parent.ids, std::vector<int>{1500});
}

TEST(DynDialog, AutomaticIdsCountOnWithinALoadAndRestartAfterAReload) {
    // Within this program: ids follow each other from dialog to dialog.
    CDynDialogEx first;
    const int a = first.AddControl(STATICTEXT, "a", WS_CHILD, 0, nullptr);
    // A given id is returned unchanged and uses up no automatic number, which is why the second
    // dialog continues at a + 1.
    EXPECT_EQ(first.AddControl(STATICTEXT, "given", WS_CHILD, 0, nullptr, 77), 77);
    CDynDialogEx second;
    EXPECT_EQ(second.AddControl(EDITCONTROL, "b", WS_CHILD, 0, nullptr), a + 1);

    // A library with its own copy: 1024, 1025 in one load, 1024 again after unloading.
    for (int load = 0; load < 2; ++load) {
        // The library must be really unloaded between rounds. If another handle kept it mapped,
        // its counter would survive and the second round would start at 1026.
        void* lib = ::dlopen(TW_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
        auto probe = reinterpret_cast<int (*)()>(::dlsym(lib, "probeAutomaticControlId"));
        ASSERT_NE(probe, nullptr);
        // Expected to be 1024 although this program's own counter has already moved on above: the
        // two copies share no state.
        EXPECT_EQ(probe(), 1024) << "load " << load;
        EXPECT_EQ(probe(), 1025) << "load " << load;
        ASSERT_EQ(::dlclose(lib), 0);
    }
}
