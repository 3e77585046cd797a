/*
 * Runs one window around one plug-in instrument, from loading and editing to saving and closing.
 * The window holds the instrument's slot number in the core, negative while there is none, and
 * most handlers return early in that case. Toolbar handlers send a setting to the core and also
 * keep it in the window's own fields, from which documents are written. Opening a document goes
 * the other way: the fields are filled first, then pushed to the core and the toolbar. Closing
 * gives the slot back.
 */
#include "standalone/app/main_frame.h"

#include "platform/dialogs/dialogs.h"
#include "platform/fs/fs.h"
#include "standalone/app/key_map.h"
#include "standalone/app/prefs_dialog.h"
#include "standalone/app/standalone_app.h"
#include "standalone/app/strings.h"
#include "standalone/app/toolbar.h"
#include "standalone/application.h"
#include "standalone/installed_products.h"
#include "standalone/standalone_error.h"

#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QWheelEvent>

namespace standalone::app {
namespace {

// Upper limit handed to the file reader when a document is loaded.
constexpr std::size_t kMaxDocumentBytes = 64 * 1024 * 1024;
constexpr VstInt32 kEditKeyUp = 60;
constexpr VstInt32 kVendorSpecific = 50;

Application& core() {
    return Application::instance();
}

void alert(int stringId) {
    platform::dialogs::showAlert(loadString(kStrAppName).toStdString(),
                                 loadString(stringId).toStdString());
}

// Takes the negative result of creating an instrument. Two codes mean the product or its library
// is missing; any other is reported as a file not found.
void alertLoadFailure(int code) {
    alert(code == kNoSuchProduct || code == kLibraryMissing ? kStrDllNotFound : kStrFileNotFound);
}

// Packs four characters with the first in the highest byte, so 's', 't', 'C', 'A' gives
// 0x73744341. The characters have to be ASCII: where char is signed, a higher one would spread its
// sign bit over the other bytes.
constexpr VstInt32 fourCC(char a, char b, char c, char d) {
    return static_cast<VstInt32>((static_cast<unsigned>(a) << 24) |
                                 (static_cast<unsigned>(b) << 16) |
                                 (static_cast<unsigned>(c) << 8) | static_cast<unsigned>(d));
}

} // namespace

CChildView::CChildView(QWidget* parent) : QWidget(parent) {
    // Its own native window: the editor's parent.
    setAttribute(Qt::WA_NativeWindow);
    // Without this, Qt would turn the parent widgets into native windows as well.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setCursor(Qt::ArrowCursor);
    // The view takes the focus by click or Tab. It handles no keys itself, so Qt passes them up to
    // the frame's key handlers.
    setFocusPolicy(Qt::StrongFocus);
}

CMainFrame::CMainFrame(CStandaloneApp& app, Kind kind) : app_(app) {
    // Closing does not delete the frame by itself; closeEvent schedules the deletion once the
    // close has been agreed to.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(loadString(kStrAppName));
    // Caption, system menu and minimize box; no sizing border, no maximize box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    createMenu();
    // Only this kind has a toolbar, which is why shared code tests the pointer before using it.
    if (kind == Kind::Instrument) {
        toolBar_ = new CStandAloneToolBar(this);
        toolBar_->setup();
        addToolBar(Qt::TopToolBarArea, toolBar_);
        connectToolBar();
    }
    view_ = new CChildView(this);
    setCentralWidget(view_);
}

CMainFrame::~CMainFrame() {
    // Covers a frame destroyed without onClose, which gives the slot back itself and then sets it
    // to -1.
    if (slot_ >= 0) core().removeInstrument(slot_);
}

void CMainFrame::createMenu() {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&New", QKeySequence("Ctrl+N"), [this] { app_.newWindow(); });
    file->addAction("&Open...", QKeySequence("Ctrl+O"), [this] { app_.onFileOpen(); });
    file->addAction("&Save", QKeySequence("Ctrl+S"), [this] { save(); });
    file->addAction("Save &As...", [this] { saveAs(); });
    file->addAction("&Preferences", QKeySequence("Ctrl+P"), [this] { onPreferences(); });
    file->addSeparator();
    QMenu* recent = file->addMenu("Recent File");
    // The menu is rebuilt each time it opens, so the index held by an entry matches the list as it
    // was at that moment.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        const QStringList& list = app_.recentFiles();
        for (int i = 0; i < list.size(); ++i)
            recent->addAction(QString("&%1 %2").arg(i + 1).arg(list[i]),
                              [this, i] { app_.openRecentFile(i); });
    });
    file->addSeparator();
    file->addAction("E&xit", [this] { close(); });
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About Tarn Weave 2...", [this] { app_.onAbout(); });
}

// The combo boxes report activated and the check box clicked, which setting an index or a state
// from code does not emit. The spin boxes report valueChanged, which setValue does emit, so code
// that sets them has to block their signals.
void CMainFrame::connectToolBar() {
    CStandAloneToolBar* t = toolBar_;
    connect(t->midiInputs, &QComboBox::activated, this, &CMainFrame::onMidiInputChange);
    connect(t->channels, &QComboBox::activated, this, &CMainFrame::onChannelChange);
    connect(t->range, &QCheckBox::clicked, this, &CMainFrame::onRangeClick);
    connect(t->lowKey, &QSpinBox::valueChanged, this, [this] { onLowKeyChange(); });
    connect(t->highKey, &QSpinBox::valueChanged, this, [this] { onHighKeyChange(); });
    connect(t->octave, &QSpinBox::valueChanged, this, [this] { onOctaveChange(); });
    connect(t->outputs, &QComboBox::activated, this, &CMainFrame::onOutputChange);
    connect(t->inputs, &QComboBox::activated, this, &CMainFrame::onInputChange);
    connect(t->panic, &QToolButton::clicked, this, &CMainFrame::onPanic);
}

bool CMainFrame::openInstrument(const std::string& productName) {
    // A negative result is an error code and not a slot. It is not stored in slot_, so the frame
    // stays without an instrument, although its name and title are already set.
    const int slot = core().createInstrument(productName);
    productName_ = productName;
    setWindowTitle(QString::fromStdString(productName));
    if (slot < 0) {
        alertLoadFailure(slot);
        return false;
    }
    slot_ = slot;
    // The editor gets the view's native window as its parent.
    core().openEditor(slot_, reinterpret_cast<void*>(view_->winId()));
    return true;
}

// Fits the fixed-size window round the editor. With an 800 by 600 editor, a menu 22 high and a
// toolbar 900 wide and 30 high, the frame becomes 900 by 652. A size of zero or less is remembered
// but leaves the window as it is.
void CMainFrame::sizeToEditor(int width, int height) {
    editorWidth_ = width;
    editorHeight_ = height;
    if (width <= 0 || height <= 0) return;
    view_->setFixedSize(width, height);
    const int toolBarHeight = toolBar_ != nullptr ? toolBar_->sizeHint().height() : 0;
    const int menuHeight = menuBar()->sizeHint().height();
    const int frameWidth = std::max(width, toolBar_ != nullptr ? toolBar_->sizeHint().width() : 0);
    setFixedSize(frameWidth, menuHeight + toolBarHeight + height);
}

// A product that is not installed, or has no icon file in its folder, leaves the icon unchanged.
void CMainFrame::setFrameIcon() {
    const InstalledProduct* product = findInstalledProduct(productName_);
    if (product == nullptr) return;
    const QString file = QString::fromStdString(product->installDir + "/" + product->name + ".ico");
    if (QFile::exists(file)) setWindowIcon(QIcon(file));
}

// Returns false only when the user keeps a modified instrument open. After that question the order
// matters: the frame leaves the application's list before the list is tested for being empty, so
// the last frame to go requests the quit.
bool CMainFrame::onClose() {
    // A repeated call neither asks nor releases anything again.
    if (closed_) return true;
    if (slot_ >= 0 && core().isModified(slot_)) {
        raise();
        activateWindow();
        platform::dialogs::MessageRequest ask;
        ask.caption = loadString(kStrAppName).toStdString();
        ask.text = loadString(kStrUnsaved).toStdString();
        ask.buttons = {"Yes", "No"};
        ask.cancelButton = 1;
        // Button 0 is Yes. Any other answer, including cancelling, keeps the window; Yes closes it
        // without saving.
        if (platform::dialogs::showMessage(ask) != 0) return false;
    }
    closed_ = true;
    app_.removeFrame(this);
    hide();
    if (slot_ >= 0) {
        core().removeInstrument(slot_);
        slot_ = -1;
    }
    if (app_.frames().empty()) app_.requestQuit(0);
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Closing the main window asks the whole program to quit, and onClose is not called from here.
    if (this == app_.mainWindow()) {
        app_.requestQuit(0);
        event->accept();
        return;
    }
    if (!onClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Deletion waits for the event loop, because this object is still handling its own close
    // event.
    deleteLater();
}

bool CMainFrame::event(QEvent* e) {
    if (e->type() == static_cast<QEvent::Type>(kIdleEvent)) {
        onIdleMessage();
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::onIdleMessage() {
    // The call takes no slot: one idle event on a frame serves the core as a whole.
    core().idleAll();
}

// --- keys and wheel -----------------------------------------------------------------------

long CMainFrame::onKeyDown(int windowsKey, int modifiers) {
    // The -1 makes keyPressEvent ignore the event, so Qt can offer it to a parent.
    if (slot_ < 0) return -1;
    // A key is sent either as a VST virtual key with character 0, or as a character with virtual
    // key 0. The letter A has no virtual key, so its code 65 goes out as 97, the lower-case
    // letter.
    const int vst = vstVirtualKey(windowsKey);
    return static_cast<long>(core().dispatchToInstrument(slot_, kIdEditKeyDown,
                                                         vst != 0 ? 0 : windowsKey + 32, vst,
                                                         nullptr, static_cast<float>(modifiers)));
}

long CMainFrame::onKeyUp(int windowsKey) {
    if (slot_ < 0) return -1;
    const int vst = vstVirtualKey(windowsKey);
    return static_cast<long>(core().dispatchToInstrument(
        slot_, kEditKeyUp, vst != 0 ? 0 : windowsKey, vst, nullptr, 0.0f));
}

// Qt counts 120 for one notch of a common wheel, so the editor gets 1.0 for a notch forward and
// -2.0 for two back. Finer devices give fractions.
long CMainFrame::onMouseWheel(int delta) {
    if (slot_ < 0) return -1;
    return static_cast<long>(core().dispatchToInstrument(
        slot_, kVendorSpecific, fourCC('s', 't', 'C', 'A'), fourCC('W', 'h', 'e', 'e'), nullptr,
        static_cast<float>(delta) / 120.0f));
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    const int key = windowsVirtualKey(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (key == 0 || onKeyDown(key, vstModifiers(event->modifiers())) == -1) event->ignore();
}

void CMainFrame::keyReleaseEvent(QKeyEvent* event) {
    const int key = windowsVirtualKey(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (key == 0 || onKeyUp(key) == -1) event->ignore();
}

void CMainFrame::wheelEvent(QWheelEvent* event) {
    onMouseWheel(event->angleDelta().y());
    event->accept();
}

// --- toolbar handlers ---------------------------------------------------------------------

void CMainFrame::onMidiInputChange(int selection) {
    if (slot_ < 0) return;
    // Entry 0 of the list is "none", so entry 1 is port 0 and "none" becomes port -1.
    const int port = selection - 1;
    core().setMidiPort(slot_, port);
    midiInputName = port < 0 ? "none" : core().getMidiInputName(port);
}

void CMainFrame::onChannelChange(int selection) {
    if (slot_ < 0) return;
    midiChannel = selection;
    core().setMidiChannel(slot_, selection);
}

void CMainFrame::onRangeClick(bool on) {
    if (slot_ < 0) return;
    toolBar_->setKeyRangeState(on);
    core().setKeyRangeEnabled(slot_, on);
    // On is kept as -1; readers of the field test only for non-zero.
    keyRangeEnabled = on ? -1 : 0;
}

void CMainFrame::onLowKeyChange() {
    if (slot_ < 0) return;
    const int low = toolBar_->lowKey->value();
    int high = toolBar_->highKey->value();
    // The low key pushes the high key up with it: with a range of 60 to 64, raising the low key to
    // 72 makes it 72 to 72. The blocked signal keeps onHighKeyChange from running in the middle
    // and sending the range a second time.
    if (high < low) {
        const QSignalBlocker block(toolBar_->highKey);
        toolBar_->highKey->setValue(low);
        high = low;
        highestKey = high;
    }
    core().setKeyRange(slot_, low, high);
    lowestKey = low;
}

void CMainFrame::onHighKeyChange() {
    if (slot_ < 0) return;
    int low = toolBar_->lowKey->value();
    const int high = toolBar_->highKey->value();
    // The mirror case: lowering the high key below the low key pulls the low key down to it.
    if (high < low) {
        const QSignalBlocker block(toolBar_->lowKey);
        toolBar_->lowKey->setValue(high);
        low = high;
        lowestKey = low;
    }
    core().setKeyRange(slot_, low, high);
    highestKey = high;
}

void CMainFrame::onOctaveChange() {
    if (slot_ < 0) return;
    transpose = static_cast<std::int16_t>(toolBar_->octave->value());
    core().setTranspose(slot_, transpose);
}

void CMainFrame::onOutputChange(int selection) {
    if (slot_ < 0) return;
    // Each entry stands for two neighbouring channels, so entry 1 means channels 2 and 3. Only the
    // first channel's name is kept, and routeChannelPairs later finds the pair again by that name.
    const int first = 2 * selection;
    core().setOutputPair(slot_, first, first + 1);
    outputName = core().getOutputName(first);
}

void CMainFrame::onInputChange(int selection) {
    if (slot_ < 0) return;
    const int first = 2 * selection;
    core().setInputPair(slot_, first, first + 1);
    inputName = core().getInputName(first);
}

void CMainFrame::onPanic() {
    if (slot_ < 0) return;
    // No slot is passed, so the request is not limited to this window's instrument.
    core().allNotesOff();
}

void CMainFrame::onPreferences() {
    CPrefsDialog dialog(this);
    dialog.exec();
    // The dialog may have opened or closed a device: every window's pairs follow.
    for (CMainFrame* frame : app_.frames())
        frame->fillChannelPairs();
}

// --- documents ----------------------------------------------------------------------------

int CMainFrame::findMidiInput(const std::string& name) const {
    // Names are compared exactly and the first match wins, so of two inputs with the same name the
    // lower index is taken. The two channel searches below follow the same rule.
    for (int i = 0; i < core().getMidiInputCount(); ++i)
        if (core().getMidiInputName(i) == name) return i;
    return -1;
}

int CMainFrame::findOutputChannel(const std::string& name) const {
    for (int i = 0; i < core().getOutputCount(); ++i)
        if (core().getOutputName(i) == name) return i;
    return -1;
}

int CMainFrame::findInputChannel(const std::string& name) const {
    for (int i = 0; i < core().getInputCount(); ++i)
        if (core().getInputName(i) == name) return i;
    return -1;
}

// Collects the window's settings from its fields and the sound from the instrument, as one opaque
// chunk or as single parameters, whichever the plug-in uses. Without an instrument only the
// settings are filled in.
StandaloneDocument CMainFrame::makeDocument() {
    StandaloneDocument d;
    d.productName = productName_;
    d.midiInputName = midiInputName.empty() ? "none" : midiInputName;
    d.midiChannel = midiChannel;
    d.transpose = transpose;
    d.keyRangeEnabled = keyRangeEnabled;
    d.lowestKey = lowestKey;
    d.highestKey = highestKey;
    d.outputName = outputName;
    d.inputName = inputName;
    if (slot_ < 0) return d;
    if (core().programsAreChunks(slot_)) {
        d.form = StandaloneDocument::kFormChunk;
        void* block = nullptr;
        const VstIntPtr size = core().getChunk(slot_, &block);
        // The bytes are copied into the document, and the block itself is not freed here. A
        // missing or empty block leaves the chunk empty.
        if (block != nullptr && size > 0)
            d.chunk.assign(static_cast<const char*>(block), static_cast<std::size_t>(size));
    } else {
        d.form = StandaloneDocument::kFormParameters;
        const int count = core().getNumParams(slot_);
        for (int i = 0; i < count; ++i)
            d.parameters.push_back(core().getParameter(slot_, i));
        char name[StandaloneDocument::kProgramNameBytes] = {};
        core().getProgramName(slot_, name);
        // Forces an end to the name even if the plug-in filled the whole array. The document then
        // takes all the bytes, trailing zeros included, so the field has a fixed length.
        name[sizeof name - 1] = '\0';
        d.programName.assign(name, sizeof name);
    }
    return d;
}

std::string CMainFrame::writeDocument() {
    return standalone::writeDocument(makeDocument());
}

// Needs a valid slot; readDocument creates the instrument before calling it.
void CMainFrame::restoreState(const StandaloneDocument& d) {
    if (d.form == StandaloneDocument::kFormChunk) {
        // A copy, because the core takes a writable pointer and the document is const.
        std::string chunk = d.chunk;
        core().setChunk(slot_, chunk.data(), static_cast<VstIntPtr>(chunk.size()));
    } else if (d.form == StandaloneDocument::kFormParameters) {
        const int count = core().getNumParams(slot_);
        // Stops at the shorter of the two lists: a document with 100 values for a plug-in with 80
        // parameters sets the first 80.
        for (int i = 0; i < static_cast<int>(d.parameters.size()) && i < count; ++i)
            core().setParameter(slot_, i, d.parameters[static_cast<std::size_t>(i)]);
        std::string name = d.programName;
        core().setProgramName(slot_, name.data());
    }
}

// Bytes that cannot be parsed leave the frame untouched. Otherwise the instrument comes first,
// since restoring needs its slot, then the fields, then the plug-in's state, and last the settings
// that applyMidiSettings reads from those fields.
bool CMainFrame::readDocument(std::string_view bytes) {
    const auto document = standalone::readDocument(bytes);
    if (!document) {
        platform::dialogs::showAlert(loadString(kStrAppName).toStdString(),
                                     "The document is damaged and cannot be opened.");
        return false;
    }
    productName_ = document->productName;
    setWindowTitle(QString::fromStdString(productName_));
    const int slot = core().createInstrument(productName_);
    if (slot < 0) {
        alertLoadFailure(slot);
        return false;
    }
    slot_ = slot;
    midiInputName = document->midiInputName;
    midiChannel = document->midiChannel;
    transpose = document->transpose;
    keyRangeEnabled = document->keyRangeEnabled;
    lowestKey = document->lowestKey;
    highestKey = document->highestKey;
    outputName = document->outputName;
    inputName = document->inputName;
    restoreState(*document);
    applyMidiSettings();
    // What was opened is what is on disk.
    core().setModified(slot_, false);
    return true;
}

bool CMainFrame::loadDocument(const QString& path) {
    documentPath_ = path;
    const std::string file = path.toStdString();
    platform::fs::removeStaleTemporaries(file);
    // Anything but a regular file (a FIFO, a device, a folder) is refused at once.
    const auto bytes = platform::fs::readRegularFile(file, kMaxDocumentBytes);
    if (!bytes) {
        alert(kStrFileNotFound);
        return false;
    }
    return readDocument(*bytes);
}

// Pushes the fields to the core and shows them in the toolbar, if there is one. An unknown MIDI
// input name leaves the port alone and stays in its field, so saving again keeps it.
void CMainFrame::applyMidiSettings() {
    if (slot_ < 0) return;
    Application& a = core();
    CStandAloneToolBar* t = toolBar_;
    const int port = findMidiInput(midiInputName);
    if (port >= 0) {
        a.setMidiPort(slot_, port);
        // Moves past the "none" entry. Setting the index does not emit activated, so no blocker is
        // needed.
        if (t != nullptr) t->midiInputs->setCurrentIndex(port + 1);
    }
    a.setMidiChannel(slot_, midiChannel);
    a.setTranspose(slot_, transpose);
    a.setKeyRangeEnabled(slot_, keyRangeEnabled != 0);
    a.setKeyRange(slot_, lowestKey, highestKey);
    if (t != nullptr) {
        // Unblocked, the handlers would overwrite the fields halfway through. Restoring 72 to 84
        // over a toolbar showing 0 to 60, setting the low key would run onLowKeyChange, which
        // would pull the high key to 72 and lose the 84.
        const QSignalBlocker b1(t->channels), b2(t->octave), b3(t->lowKey), b4(t->highKey);
        t->channels->setCurrentIndex(midiChannel);
        t->octave->setValue(transpose);
        t->setKeyRangeState(keyRangeEnabled != 0);
        t->lowKey->setValue(lowestKey);
        t->highKey->setValue(highestKey);
    }
    routeChannelPairs();
}

// Finds each pair by the name of its first channel: a name found at channel 4 routes channels 4
// and 5 and selects entry 2.
void CMainFrame::routeChannelPairs() {
    if (slot_ < 0) return;
    Application& a = core();
    CStandAloneToolBar* t = toolBar_;
    // A name the device does not have takes the pair the toolbar shows; the name is kept.
    int out = findOutputChannel(outputName);
    // An empty list has index -1, and then the output pair is not touched.
    if (out < 0 && t != nullptr && t->outputs->currentIndex() >= 0)
        out = 2 * t->outputs->currentIndex();
    if (out >= 0) {
        a.setOutputPair(slot_, out, out + 1);
        if (t != nullptr) t->outputs->setCurrentIndex(out / 2);
    }
    int in = findInputChannel(inputName);
    if (in < 0 && t != nullptr && t->inputs->currentIndex() >= 0)
        in = 2 * t->inputs->currentIndex();
    if (in >= 0) {
        a.setInputPair(slot_, in, in + 1);
        if (t != nullptr) t->inputs->setCurrentIndex(in / 2);
    }
}

// The lists are refilled before routing, because the fallback reads the entry they show. Stored
// names are looked up again, so a device that has returned gets its pair back.
void CMainFrame::fillChannelPairs() {
    if (toolBar_ == nullptr) return;
    toolBar_->fillOutputPairs();
    toolBar_->fillInputPairs();
    routeChannelPairs();
}

// The document is built in memory before the file is touched. A frame without an instrument can be
// written too, hence the slot test before the mark is cleared.
bool CMainFrame::writeTo(const QString& path) {
    const std::string bytes = writeDocument();
    platform::fs::removeStaleTemporaries(path.toStdString());
    // Whole or not at all: a failed write keeps the old file and the modified mark.
    if (!platform::fs::writeFileAtomic(path.toStdString(), bytes)) {
        platform::dialogs::showAlert(loadString(kStrAppName).toStdString(),
                                     "The document could not be saved:\n" + path.toStdString());
        return false;
    }
    if (slot_ >= 0) core().setModified(slot_, false);
    return true;
}

bool CMainFrame::save() {
    // A document that has no path yet asks for one.
    if (documentPath_.isEmpty()) return saveAs();
    return writeTo(documentPath_);
}

bool CMainFrame::saveAs() {
    platform::dialogs::FileRequest request;
    request.save = true;
    request.title = "Save As";
    request.filterName = "Tarn Weave 2 Standalone Files (*.twc)";
    request.filterPattern = "*.twc";
    request.defaultExtension = "twc";
    request.confirmOverwrite = true;
    const auto path = platform::dialogs::showFile(request);
    // Cancelling leaves the current path as it was and counts as not saved.
    if (!path) return false;
    documentPath_ = QString::fromStdString(*path);
    const bool written = writeTo(documentPath_);
    app_.addRecentFile(documentPath_);
    return written;
}

} // namespace standalone::app
