// An editor opened on an in-process instance over a throw-away install, in a headless frame:
// the toolbar and the root panel are driven by pointer and keys, dialogs are answered from a
// script file and recorded in a log (the file-dialog library's copy of the dialog code reads
// the same files).
#pragma once

#include "editor/tarn_bar.h"
#include "editor/tarn_editor.h"
#include "editor/tarn_interface.h"
#include "editor/tarn_panel.h"
#include "editor/weaver_plugin.h"
#include "platform/gui/buttons.h"
#include "platform/gui/frame.h"
#include "platform/gui/headless.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/text_edit.h"
#include "tests/plugin/weaver_fixture.h"

#include <fstream>
#include <string>
#include <vector>

namespace browser_test {

using namespace weaver_test;

// One instance with its editor open.
struct OpenEditor {
    std::unique_ptr<CWeaver> weaver;
    TarnEditor* editor = nullptr;

    OpenEditor() {
        AudioEffect* effect = tw::plugin::createWeaver(
            &hostCallback, tw::plugin::kInstrumentIdentity, &tw::editor::createTarnEditor);
        weaver.reset(static_cast<CWeaver*>(effect));
        if (weaver) weaver->resume();
        editor = dynamic_cast<TarnEditor*>(weaver->getEditor());
        if (editor != nullptr) editor->open(nullptr);
    }
    ~OpenEditor() {
        if (editor != nullptr) editor->close();
    }
    TarnBar* bar() const { return editor->getToolbar(); }
    TarnPanel* root() const { return editor->getRootPanel(); }
    TarnInterface* facade() const { return editor->getFacade(); }
    tw::gui::HeadlessDriver& driver() const { return *editor->getFrame()->getHeadless(); }
    void idle(int times = 1) {
        for (int n = 0; n < times; ++n)
            editor->idle();
    }
    // Opens the menu under the frame point and answers it with path at the next idle; the
    // idles before and after take the menu rebuilds that are due.
    void choose(int x, int y, std::vector<int> path) {
        idle();
        driver().scriptMenuChoice(std::move(path));
        driver().click(x, y);
        idle(2);
    }
    bool key(unsigned char virt) {
        VstKeyCode code{0, virt, 0};
        return editor->onKeyDown(code);
    }
    std::string presetField() const { return bar()->getNameField(2)->getText(); }
};

// Where the browser's menus open in the window.
inline constexpr int kBankMenuX = 108, kSubBankMenuX = 195, kPresetMenuX = 282, kSaveAsX = 70;
inline constexpr int kMenuY = 12;

class BrowserFixture : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        writeExtraStore();
        std::ofstream(base / "answers");
        ::setenv("VELMORA_DIALOG_SCRIPT", (base / "answers").c_str(), 1);
        ::setenv("VELMORA_DIALOG_LOG", (base / "dialogs.log").c_str(), 1);
        tw::gui::setHeadlessFrames(true);
        open = std::make_unique<OpenEditor>();
        ASSERT_NE(open->editor, nullptr);
        ASSERT_NE(open->bar(), nullptr);
    }
    void TearDown() override {
        open.reset();
        tw::gui::setHeadlessFrames(false);
        ::unsetenv("VELMORA_DIALOG_SCRIPT");
        ::unsetenv("VELMORA_DIALOG_LOG");
        InstallFixture::TearDown();
    }
    // A factory bank after the install's user bank: "Vintage" with sub-bank "Leads" holding
    // "Saw" and "Square".
    virtual void writeExtraStore() {
        const fs::path p = install / "save" / "P1";
        spit(p / "NomPreset", "Vintage FACTORY");
        spit(p / "B0" / "NomBanque", "Leads");
        spit(p / "B0" / "I0" / "NomInstrument", "Saw");
        spit(p / "B0" / "I0" / "Parametres", "");
        spit(p / "B0" / "I1" / "NomInstrument", "Square");
        spit(p / "B0" / "I1" / "Parametres", "");
    }
    void answer(const std::string& line) {
        std::ofstream(base / "answers", std::ios::app) << line << "\n";
    }
    // The dialogs shown since the last call: "caption|text" for messages, "open|title" or
    // "save|title" for files.
    std::vector<std::string> takeDialogs() {
        std::vector<std::string> out;
        std::ifstream in(base / "dialogs.log");
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                 start = tab + 1)
                f.push_back(line.substr(start, tab - start));
            f.push_back(line.substr(start));
            if (f.size() >= 3) out.push_back(f[0] == "message" ? f[1] + "|" + f[2] : f[1]);
        }
        fs::remove(base / "dialogs.log");
        return out;
    }
    std::vector<std::string> entries(const COptionMenu* menu) const {
        std::vector<std::string> out;
        for (int n = 0; menu != nullptr && n < menu->getNbEntries(); ++n)
            out.emplace_back(menu->getEntryText(n));
        return out;
    }

    std::unique_ptr<OpenEditor> open;
};

} // namespace browser_test
