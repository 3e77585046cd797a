// One instrument window: menu, toolbar of MIDI and channel settings, and the client view on
// which the plug-in's editor opens (its native window is the editor's parent). Sizes itself to
// the editor, forwards keys and the wheel to it, passes the toolbar's settings to the
// instrument, saves and opens documents, and asks before closing with unsaved changes. The
// program's hidden main window is a CMainFrame without toolbar and instrument.
// Thread: user-interface.
#pragma once

#include "standalone/standalone_document.h"

#include <QMainWindow>
#include <QString>
#include <QWidget>
#include <string>

namespace standalone::app {

class CStandaloneApp;
class CStandAloneToolBar;

// The client view: paints nothing; the editor is its native child window.
class CChildView : public QWidget {
public:
    explicit CChildView(QWidget* parent = nullptr);
};

class CMainFrame : public QMainWindow {
public:
    static constexpr int kIdleEvent = 1000 + 32006;
    enum class Kind { Hidden, Instrument };
    CMainFrame(CStandaloneApp& app, Kind kind);
    ~CMainFrame() override;

    int slot() const { return slot_; }
    const std::string& productName() const { return productName_; }
    const QString& documentPath() const { return documentPath_; }
    CStandAloneToolBar* toolBar() const { return toolBar_; }
    CChildView* view() const { return view_; }
    int editorWidth() const { return editorWidth_; }
    int editorHeight() const { return editorHeight_; }

    bool openInstrument(const std::string& productName);
    void sizeToEditor(int width, int height);
    void setFrameIcon();
    // The close steps; false when the user kept the window.
    bool onClose();

    // Documents.
    StandaloneDocument makeDocument();
    // The window's document as bytes (saving clears the modified flag once they are written).
    std::string writeDocument();
    // Creates the document's instrument and restores it; false (with a message) when the
    // bytes are damaged or the instrument cannot be created.
    bool readDocument(std::string_view bytes);
    bool loadDocument(const QString& path);
    // False when nothing was written (dialog cancelled or write failed).
    bool save();
    bool saveAs();
    void applyMidiSettings();
    // The toolbar's input and output pairs filled again from the device open now (empty when
    // it closed or went away), then routed as routeChannelPairs does.
    void fillChannelPairs();
    // The instrument plays into (and hears) the pairs the window names where the device has
    // them, else the pairs the toolbar shows; the toolbar shows what it plays.
    void routeChannelPairs();
    int findMidiInput(const std::string& name) const;
    int findOutputChannel(const std::string& name) const;
    int findInputChannel(const std::string& name) const;

    // Toolbar handlers.
    void onMidiInputChange(int selection);
    void onChannelChange(int selection);
    void onRangeClick(bool on);
    void onLowKeyChange();
    void onHighKeyChange();
    void onOctaveChange();
    void onOutputChange(int selection);
    void onInputChange(int selection);
    void onPanic();
    void onPreferences();

    // Keys and wheel; the answer of the editor.
    long onKeyDown(int windowsKey, int modifiers);
    long onKeyUp(int windowsKey);
    long onMouseWheel(int delta);
    void onIdleMessage();

    // The stored settings.
    std::string midiInputName, outputName, inputName;
    int midiChannel = 0;
    int keyRangeEnabled = 0;
    int lowestKey = 0;
    int highestKey = 127;
    int transpose = 0;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void createMenu();
    void connectToolBar();
    bool writeTo(const QString& path);
    void restoreState(const StandaloneDocument& document);

    CStandaloneApp& app_;
    int slot_ = -1;
    std::string productName_;
    CChildView* view_ = nullptr;
    QString documentPath_;
    int editorWidth_ = 0;
    int editorHeight_ = 0;
    CStandAloneToolBar* toolBar_ = nullptr;
    bool closed_ = false;
};

} // namespace standalone::app
