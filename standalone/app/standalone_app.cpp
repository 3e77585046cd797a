/*
 * Runs the program from start to exit: it restores the audio settings, opens instrument windows,
 * keeps the recent files and carries requests from the instruments to their windows. InitInstance
 * creates the hidden main window first, because the Application posts its idle events there, and
 * ExitInstance takes things down in the reverse order. The open windows are held in frames_, which
 * also links an instrument's slot to its window. Settings, recent files and document types are
 * kept in the current user's registry. Requests may arrive on other threads, and work on windows
 * is queued to the user-interface thread.
 */
#include "standalone/app/standalone_app.h"

#include "platform/dialogs/dialogs.h"
#include "platform/registry/registry.h"
#include "resources/program_icon.h"
#include "standalone/app/main_frame.h"
#include "standalone/app/strings.h"
#include "standalone/installed_products.h"
#include "standalone/system_backends.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <algorithm>

namespace standalone::app {
namespace {

namespace reg = platform::registry;
constexpr reg::Hive kUser = reg::Hive::CurrentUser;
// The user's share of HKEY_CLASSES_ROOT.
constexpr std::string_view kClasses = "Software\\Classes\\";

Application& core() {
    return Application::instance();
}

// Posts rather than sends: postEvent may be called from any thread and the event queue owns and
// deletes the event. The type is 1000 + 32006 = 33006, inside the range Qt leaves to applications,
// which starts at 1000.
void postIdle(void* mainWindow) {
    QCoreApplication::postEvent(static_cast<QObject*>(mainWindow),
                                new QEvent(static_cast<QEvent::Type>(CMainFrame::kIdleEvent)));
}

// A missing value reads as empty text, which loadSettings takes as nothing saved.
std::string readText(const char* name) {
    return reg::readString(kUser, kSettingsKey, name).value_or(std::string());
}

int readInt(const char* name, int fallback) {
    const auto v = reg::readDword(kUser, kSettingsKey, name);
    return v ? static_cast<int>(*v) : fallback;
}

// The registry holds unsigned numbers; a negative value survives the trip, since -1 is stored as
// 0xFFFFFFFF and readInt casts it back to -1.
void writeInt(const char* name, int value) {
    reg::writeDword(kUser, kSettingsKey, name, static_cast<std::uint32_t>(value));
}

} // namespace

CStandaloneApp::CStandaloneApp(BackendsFactory backends) : backends_(std::move(backends)) {
    // An empty factory means the real system backends; a caller can pass its own instead.
    if (!backends_) backends_ = [](void* mainWindow) { return systemBackends(mainWindow); };
}

CStandaloneApp::~CStandaloneApp() {
    // Covers a program that ends without calling ExitInstance; started_ keeps the shutdown from
    // running twice.
    if (started_) ExitInstance();
}

QIcon programIcon() {
    QIcon icon;
    for (const auto& image : tw::resources::programIconImages()) {
        QPixmap pixmap;
        // An image that does not decode is left out, and the icon is built from the remaining
        // sizes.
        if (pixmap.loadFromData(image.png, static_cast<uint>(image.pngSize), "PNG"))
            icon.addPixmap(pixmap);
    }
    return icon;
}

// True means at least one window is open and the event loop may run; on false the program ends
// with exitCode_.
bool CStandaloneApp::InitInstance(const QStringList& arguments) {
    // Every window shows it unless a product's own icon file replaces it (setFrameIcon).
    QApplication::setWindowIcon(programIcon());
    loadRecentFiles();
    mainWindow_ = new CMainFrame(*this, CMainFrame::Kind::Hidden);
    // Set before anything that can fail, so that ExitInstance cleans up after an early return as
    // well.
    started_ = true;
    // The result is not needed: without a usable saved device the program still starts, and one
    // can be chosen in the preferences.
    loadSettings();
    if (!checkInstalledProducts()) return false;
    registerDocumentTypes();
    processShellCommand(arguments);
    // A document from the command line has already given a window; the default instrument opens
    // only when there is none.
    if (!frames_.empty()) return true;
    newWindow();
    if (!frames_.empty()) return true;
    // Keeps the code given to requestQuit; without such a request, failing to open a window ends
    // with 0.
    exitCode_ = quitRequested_ ? exitCode_ : 0;
    return false;
}

int CStandaloneApp::ExitInstance() {
    if (!started_) return exitCode_;
    // A copy, so that a frame leaving frames_ while it closes cannot upset the loop.
    const std::vector<CMainFrame*> copy = frames_;
    for (CMainFrame* frame : copy) {
        frame->onClose();
        delete frame;
    }
    frames_.clear();
    Application& a = core();
    // Written only when both a protocol and a device are selected. Otherwise the values stored
    // earlier stay, and the next start tries that device again.
    if (a.getProtocolIndex() >= 0 && a.getDeviceIndex() >= 0) {
        reg::writeString(kUser, kSettingsKey, "protocol", a.getProtocolName(a.getProtocolIndex()));
        reg::writeString(kUser, kSettingsKey, "driver", a.getDeviceName(a.getDeviceIndex()));
        writeInt("latency", a.getLatency());
        writeInt("srate", static_cast<int>(a.getSampleRate()));
    }
    writeInt("knobmode", a.knobMode());
    // Comes after the settings above were read from the Application and before the main window is
    // deleted, since that window is the target the idle poster was given.
    Application::shutdown();
    delete mainWindow_;
    mainWindow_ = nullptr;
    started_ = false;
    return exitCode_;
}

void CStandaloneApp::requestQuit(int code) {
    exitCode_ = code;
    quitRequested_ = true;
    // QCoreApplication::exit has no effect before the event loop runs, so the code is also kept in
    // exitCode_ for a quit requested during InitInstance.
    if (QCoreApplication::instance() != nullptr) QCoreApplication::exit(code);
}

// --- settings -----------------------------------------------------------------------------

int CStandaloneApp::loadSettings() {
    // Returns 0 when the saved device was opened, -1 when none was saved and -2 when it could not
    // be selected or opened. The Application is started in all three cases.
    Application& a = core();
    // The idle poster takes the pointer back as the QObject it was given as.
    QObject* window = mainWindow_;
    a.start(window, backends_(window), &postIdle);
    a.setHostListener(&CStandaloneApp::onInstrumentRequest, this);
    a.setDeviceLostListener(&CStandaloneApp::onDeviceLost, this);
    savedProtocol_ = readText("protocol");
    savedDriver_ = readText("driver");
    savedLatency_ = readInt("latency", -1);
    const int knobMode = readInt("knobmode", 0);
    const int rate = readInt("srate", 0);
    // Set ahead of the early returns, so the knob mode is restored even without an audio device.
    a.setKnobMode(knobMode);
    if (savedProtocol_.empty() || savedDriver_.empty()) return -1;
    if (!selectSavedProtocol() || !openSavedDriver()) return -2;
    // Latency and rate belong to the open device and so follow openSavedDriver. The fallbacks -1
    // and 0 fail these tests and leave the device's own values in place.
    if (savedLatency_ > 0) a.setLatency(savedLatency_);
    if (rate > 0) {
        a.setSampleRate(rate);
        // The instruments get the rate the device actually runs at.
        const double actual = a.getSampleRate();
        a.setInstrumentsSampleRate(static_cast<float>(actual > 0.0 ? actual : rate));
    }
    return 0;
}

// Looks the protocol up by name, because an index may point to another one when the list has
// changed since the last run. False when the name is gone or selecting it fails.
bool CStandaloneApp::selectSavedProtocol() {
    Application& a = core();
    for (int i = 0; i < a.getProtocolCount(); ++i)
        if (a.getProtocolName(i) == savedProtocol_) return a.selectProtocol(i) >= 0;
    return false;
}

// Needs the protocol selected first, since the device list searched here depends on it.
bool CStandaloneApp::openSavedDriver() {
    Application& a = core();
    for (int i = 0; i < a.getDeviceCount(); ++i)
        if (a.getDeviceName(i) == savedDriver_) return a.openDevice(i) >= 0;
    return false;
}

bool CStandaloneApp::checkInstalledProducts() {
    scanInstalledProducts();
    if (countInstalledProducts() > 0) return true;
    platform::dialogs::showAlert(loadString(kStrAppName).toStdString(),
                                 loadString(kStrDllNotFound).toStdString());
    requestQuit(-1);
    return false;
}

// --- document types -----------------------------------------------------------------------

void CStandaloneApp::registerDocumentTypes() {
    // The last argument is the index of the type's icon within the program file; it ends up behind
    // the comma in DefaultIcon.
    registerDocumentType("TarnWeave2.document", "TarnWeave2", ".twc", 1);
    registerDocumentType("TarnWeave2.bank", "TarnWeave2Bank", ".twb", 2);
}

// Writes the type's description, open command, extension and icon for the current user. The first
// write that fails ends it with false, and the values written before it stay.
bool CStandaloneApp::registerDocumentType(const std::string& typeKey,
                                          const std::string& description,
                                          const std::string& extension, int iconIndex) {
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    // Both the program and the document quoted: a path with blanks stays one argument.
    const std::string command = "\"" + program + "\" \"%1\"";
    const std::string typePath = std::string(kClasses) + typeKey;
    if (!reg::writeString(kUser, typePath, "", description)) return false;
    if (!reg::writeString(kUser, typePath + "\\shell\\open\\command", "", command)) return false;
    const std::string extensionPath = std::string(kClasses) + extension;
    const auto owner = reg::readString(kUser, extensionPath, "");
    // The extension is taken only when it is free, empty or already ours; one that belongs to
    // another program keeps its owner, while the type itself is still registered.
    if (!owner || owner->empty() || *owner == typeKey) {
        if (!reg::writeString(kUser, extensionPath, "", typeKey)) return false;
    }
    return reg::writeString(kUser, typePath + "\\DefaultIcon", "",
                            program + "," + std::to_string(iconIndex));
}

// --- command line, documents, windows -----------------------------------------------------

void CStandaloneApp::processShellCommand(const QStringList& arguments) {
    // Starts at 1 because argument 0 is the program. Options with a leading dash are skipped and
    // the first other argument is opened; further ones are ignored.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith('-')) continue;
        openDocument(arguments[i]);
        return;
    }
}

bool CStandaloneApp::openDocument(const QString& path) {
    const QString suffix = "." + QFileInfo(path).suffix();
    if (QFileInfo(path).suffix().isEmpty()) return false;
    if (suffix == ".twb") return true;
    if (suffix != ".twc") return false;
    auto* frame = new CMainFrame(*this, CMainFrame::Kind::Instrument);
    // Listed before loading, so findFrameBySlot can find the window while its instrument is being
    // restored. On failure it is taken off the list before it is deleted, which keeps a dangling
    // pointer out of frames_.
    addFrame(frame);
    if (!frame->loadDocument(path)) {
        removeFrame(frame);
        delete frame;
        return false;
    }
    addRecentFile(path);
    // Needs the slot that loading gave the frame. winId() makes Qt create the view's native window
    // now, although the frame is not shown yet.
    core().openEditor(frame->slot(), reinterpret_cast<void*>(frame->view()->winId()));
    frame->setFrameIcon();
    frame->show();
    return true;
}

// Follows the same order as openDocument, with the default product in place of a file; null when
// the instrument could not be opened.
CMainFrame* CStandaloneApp::newWindow() {
    auto* frame = new CMainFrame(*this, CMainFrame::Kind::Instrument);
    addFrame(frame);
    if (!frame->openInstrument(kDefaultProduct)) {
        removeFrame(frame);
        delete frame;
        return nullptr;
    }
    frame->setFrameIcon();
    frame->show();
    return frame;
}

void CStandaloneApp::onFileOpen() {
    platform::dialogs::FileRequest request;
    request.title = "Open";
    // QtDialogs passes this name to Qt, which reads the pattern from the parentheses, so it has to
    // repeat filterPattern.
    request.filterName = "Tarn Weave 2 Standalone Files (*.twc)";
    request.filterPattern = "*.twc";
    request.defaultExtension = "twc";
    const auto path = platform::dialogs::showFile(request);
    if (path) openDocument(QString::fromStdString(*path));
}

void CStandaloneApp::openRecentFile(int index) {
    if (index < 0 || index >= recent_.size()) return;
    // Copied out of the list, because opening the document moves its entry to the front.
    const QString path = recent_[index];
    if (QFileInfo(path).suffix() != "twc" || !openDocument(path)) {
        // Searched for again by path, as the position may have changed since the menu index was
        // given. An entry that cannot be opened is dropped.
        const int at = static_cast<int>(recent_.indexOf(path));
        if (at >= 0) removeRecentFile(at);
    }
}

void CStandaloneApp::onAbout() {
    QDialog about(mainWindow_);
    about.setWindowTitle("About Tarn Weave 2");
    auto* layout = new QGridLayout(&about);
    auto* icon = new QLabel;
    icon->setPixmap(programIcon().pixmap(64, 64));
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(new QLabel("Tarn Weave 2 Version 2.2"), 0, 1, Qt::AlignLeft | Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    layout->setHorizontalSpacing(16);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons, 1, 0, 1, 2);
    // 415 x 239 dialog units: a quarter of the font's mean character width across, an eighth
    // of its height down.
    const QFontMetrics metrics(about.font());
    // With a mean character width of 6 and a height of 16 pixels this gives 415 * 6 / 4 = 622 by
    // 239 * 16 / 8 = 478.
    about.setFixedSize(415 * metrics.averageCharWidth() / 4, 239 * metrics.height() / 8);
    about.exec();
}

void CStandaloneApp::addFrame(CMainFrame* frame) {
    frames_.push_back(frame);
    accelerators_.attach(frame);
}

// Only takes the frame off the list; deleting it stays with the caller.
void CStandaloneApp::removeFrame(CMainFrame* frame) {
    frames_.erase(std::remove(frames_.begin(), frames_.end(), frame), frames_.end());
}

CMainFrame* CStandaloneApp::findFrameBySlot(int slot) const {
    for (CMainFrame* frame : frames_)
        if (frame->slot() == slot) return frame;
    return nullptr;
}

// --- recent files -------------------------------------------------------------------------

void CStandaloneApp::loadRecentFiles() {
    recent_.clear();
    for (int i = 1; i <= kRecentFiles; ++i) {
        const auto path = reg::readString(kUser, kRecentKey, "File" + std::to_string(i));
        // Gaps close up: with File1 and File3 stored, the list holds two entries at positions 0
        // and 1.
        if (path && !path->empty()) recent_.append(QString::fromStdString(*path));
    }
}

void CStandaloneApp::saveRecentFiles() const {
    for (int i = 0; i < kRecentFiles; ++i) {
        const std::string name = "File" + std::to_string(i + 1);
        if (i < recent_.size())
            reg::writeString(kUser, kRecentKey, name, recent_[i].toStdString());
        else
            reg::deleteValue(kUser, kRecentKey, name);
    }
}

void CStandaloneApp::addRecentFile(const QString& path) {
    // Made absolute, so one file reached by different relative paths has a single entry, which
    // moves to the front.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent_.removeAll(absolute);
    recent_.prepend(absolute);
    while (recent_.size() > kRecentFiles)
        recent_.removeLast();
    saveRecentFiles();
}

void CStandaloneApp::removeRecentFile(int index) {
    // The index must be valid; openRecentFile checks it before calling.
    recent_.removeAt(index);
    saveRecentFiles();
}

// --- requests from the instruments --------------------------------------------------------

VstIntPtr CStandaloneApp::onInstrumentRequest(int slot, VstInt32 opcode, VstInt32 index,
                                              VstIntPtr value, void* user) {
    // The pointer loadSettings registered together with this function.
    auto* self = static_cast<CStandaloneApp*>(user);
    if (opcode == audioMasterAutomate || opcode == audioMasterUpdateDisplay) {
        // The plug-in's own edits are unsaved changes too; the flag is safe from any thread,
        // the audio thread's included.
        core().setModified(slot, true);
        return 0;
    }
    if (opcode != audioMasterSizeWindow) return 0;
    // On the user-interface thread the window is sized before the plug-in gets its answer; from
    // another thread the answer comes first and the sizing follows from the event loop.
    if (QThread::currentThread() == self->thread()) {
        self->handleInstrumentRequest(slot, opcode, index, value);
    } else {
        // Windows are sized on the user-interface thread only.
        QMetaObject::invokeMethod(
            self,
            [self, slot, opcode, index, value] {
                self->handleInstrumentRequest(slot, opcode, index, value);
            },
            Qt::QueuedConnection);
    }
    return 0;
}

void CStandaloneApp::onDeviceLost(const std::string& device, int error, void* user) {
    auto* self = static_cast<CStandaloneApp*>(user);
    // The closed device's channels are offered no longer.
    for (CMainFrame* frame : self->frames_)
        frame->fillChannelPairs();
    // Not inside the idle: the message box waits for the user while editors keep their idle.
    QMetaObject::invokeMethod(
        self,
        [device, error] {
            platform::dialogs::showAlert(loadString(kStrAppName).toStdString(),
                                         errorText(kStrDriverError, device, error).toStdString());
        },
        Qt::QueuedConnection);
}

void CStandaloneApp::handleInstrumentRequest(int slot, VstInt32 opcode, VstInt32 index,
                                             VstIntPtr value) {
    CMainFrame* frame = findFrameBySlot(slot);
    // A queued request can arrive after its window has closed; no frame has the slot then and the
    // request is dropped.
    if (frame == nullptr) return;
    // The plug-in sends the width in index and the height in value. Only the low 16 bits count,
    // taken as signed: 65936 is read as 400.
    if (opcode == audioMasterSizeWindow)
        frame->sizeToEditor(static_cast<std::int16_t>(index), static_cast<std::int16_t>(value));
}

} // namespace standalone::app
