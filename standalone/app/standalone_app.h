// The program's application object: start and end, the audio settings in the registry store,
// the installed-products check, the document types, documents named on the command line or
// chosen by the user, new instrument windows, the recent-file list and the list of open
// instrument windows. A hidden main window receives the idle message.
// Thread: user-interface; onInstrumentRequest may arrive on any thread and hands the work over.
#pragma once

#include "platform/vst/aeffect.h"
#include "standalone/app/frame_accelerators.h"
#include "standalone/application.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standalone::app {

class CMainFrame;

// The program's icon at every size it is drawn in. Thread: user-interface.
QIcon programIcon();

// The registry store's names of the program's profile.
inline constexpr const char* kProfileKey = "Software\\Velmora\\Tarn Weave 2";
inline constexpr const char* kSettingsKey = "Software\\Velmora\\Tarn Weave 2\\Settings";
inline constexpr const char* kRecentKey = "Software\\Velmora\\Tarn Weave 2\\Recent File List";
inline constexpr const char* kDefaultProduct = "Tarn Weave 2";
inline constexpr int kRecentFiles = 10;
inline constexpr int kIdEditKeyDown = 59;

class CStandaloneApp : public QObject {
public:
    using BackendsFactory = std::function<Application::Backends(void* mainWindow)>;
    // The audio and MIDI back ends come from `backends` (the system's when empty).
    explicit CStandaloneApp(BackendsFactory backends = {});
    ~CStandaloneApp() override;

    // False when the program ends at once; exitCode() then tells the status.
    bool InitInstance(const QStringList& arguments);
    int ExitInstance();
    int exitCode() const { return exitCode_; }
    bool quitRequested() const { return quitRequested_; }
    // Asks the event loop to end with `code`.
    void requestQuit(int code);

    int loadSettings();
    bool checkInstalledProducts();
    void registerDocumentTypes();
    bool registerDocumentType(const std::string& typeKey, const std::string& description,
                              const std::string& extension, int iconIndex);
    // Opens the first file the arguments name (the program's own name excluded).
    void processShellCommand(const QStringList& arguments);
    bool openDocument(const QString& path);
    CMainFrame* newWindow();
    void onFileOpen();
    void openRecentFile(int index);
    void onAbout();

    void addFrame(CMainFrame* frame);
    void removeFrame(CMainFrame* frame);
    CMainFrame* findFrameBySlot(int slot) const;
    const std::vector<CMainFrame*>& frames() const { return frames_; }
    CMainFrame* mainWindow() const { return mainWindow_; }

    // The recent-file list, newest first.
    const QStringList& recentFiles() const { return recent_; }
    void addRecentFile(const QString& path);

    static VstIntPtr onInstrumentRequest(int slot, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                         void* user);
    // The open device went away (from the idle): the driver error is shown once the idle has
    // returned; the preferences then offer the devices that remain.
    static void onDeviceLost(const std::string& device, int error, void* user);

private:
    bool selectSavedProtocol();
    bool openSavedDriver();
    void loadRecentFiles();
    void saveRecentFiles() const;
    void removeRecentFile(int index);
    // Runs on the user-interface thread.
    void handleInstrumentRequest(int slot, VstInt32 opcode, VstInt32 index, VstIntPtr value);

    BackendsFactory backends_;
    FrameAccelerators accelerators_{*this};
    std::string savedProtocol_;
    std::string savedDriver_;
    int savedLatency_ = -1;
    std::vector<CMainFrame*> frames_;
    CMainFrame* mainWindow_ = nullptr;
    QStringList recent_;
    int exitCode_ = 0;
    bool quitRequested_ = false;
    bool started_ = false;
};

} // namespace standalone::app
