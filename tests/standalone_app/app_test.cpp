// The program's windows offscreen, against the recording plug-in installed as "Tarn Weave 2"
// and fake audio and MIDI layers: settings read at start and written at the end, the products
// check, the command line, recent files, document types, documents through the windows, keys
// and wheel, the toolbar, the CPU meter, closing with unsaved changes, the preferences per
// protocol and the editor's size requests.
#include "platform/registry/registry.h"
#include "standalone/app/cpu_meter.h"
#include "standalone/app/key_map.h"
#include "standalone/app/main_frame.h"
#include "standalone/app/prefs_dialog.h"
#include "standalone/app/standalone_app.h"
#include "standalone/app/toolbar.h"
#include "standalone/application.h"
#include "standalone/vst_instrument.h"
#include "tests/standalone/fakes.h"
#include "tests/standalone/products_fixture.h"
#include "tests/support/files/special_files.h"
#include "tests/support/lsan/fontconfig_leak.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace standalone_test;
using standalone::Application;
using standalone::app::CMainFrame;
using standalone::app::CPrefsDialog;
using standalone::app::CStandaloneApp;
using standalone::app::CStandAloneToolBar;
namespace reg = platform::registry;
// The tests write a profile here before the start and read it back after the end, under the same
// key the program uses.
constexpr auto kUser = reg::Hive::CurrentUser;
constexpr const char* kSettings = standalone::app::kSettingsKey;

// A protocol that has a control panel of its own and offers no rate without a driver. Its open
// device can go away as a JACK server does: reported with `lost`, no longer listed after the
// next scan. Servers that come up are listed first by the next scan; the open device stays
// listed and `open` follows it.
class PanelManager final : public AudioManager {
public:
    explicit PanelManager(std::vector<std::string> servers) : servers(std::move(servers)) {}
    std::string protocolName() const override { return "Asio"; }
    int deviceCount() override { return static_cast<int>(servers.size()); }
    std::string deviceName(int i) override {
        return i >= 0 && i < deviceCount() ? servers[static_cast<std::size_t>(i)] : "";
    }
    // Counts the call and makes the device current. closeDevice comes before the new channels are
    // added, so opening again leaves two outputs instead of four.
    int openDevice(int i) override {
        ++opens;
        open = i;
        closeDevice();
        for (int c = 0; c < 2; ++c) {
            addOutput(std::make_unique<FakeOut>(c, 2048, latency, 256));
            addInput(std::make_unique<FakeIn>(c, 2048, 256));
        }
        return 0;
    }
    // Accepts the value and ignores it.
    int setLatency(int) override { return 0; }
    bool hasControlPanel() override { return true; }
    // Refuses any rate, so the preferences have none to list.
    int canSampleRate(double) override { return -301; }
    int setSampleRate(double) override { return -301; }
    int deviceLost() override { return lost; }
    // The steps depend on their order: the lost device is erased while `open` still points at it,
    // the playing device's name is noted before new servers shift the list, and `open` is then
    // looked up again by that name. With "Asio A" open at 0 and "Asio B" started, the list becomes
    // B, A and `open` becomes 1.
    int scanDevices() override {
        if (lost != 0 && open >= 0) servers.erase(servers.begin() + open);
        const std::string playing =
            lost == 0 && open >= 0 ? servers[static_cast<std::size_t>(open)] : "";
        lost = 0;
        servers.insert(servers.begin(), started.begin(), started.end());
        started.clear();
        // After a loss the noted name is empty and matches no server, so `open` becomes -1.
        const auto found = std::find(servers.begin(), servers.end(), playing);
        open = found != servers.end() ? static_cast<int>(found - servers.begin()) : -1;
        return 0;
    }

    std::vector<std::string> servers;
    std::vector<std::string> started; // servers that come up, found by the next scan
    std::atomic<int> latency{512};
    // Index into `servers` of the open device, or -1 when none is open.
    int open = -1;
    // Calls of openDevice so far, by which a test can tell whether the playing device was opened
    // again.
    int opens = 0;
    // The error code to report for the open device; 0 while it works. A scan resets it.
    int lost = 0;
};

// Qt allows one application object in a process, so the tests share this one, made on first use.
// It is never deleted.
QApplication& qt() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static.
    static int argc = 1;
    static char name[] = "standalone_app_test";
    static char* argv[] = {name, nullptr};
    // The platform is chosen when the application object is constructed, so the environment
    // variable is set first. With "offscreen" no display is needed.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Returns the bytes unchanged, zero bytes included. A file that cannot be opened gives an empty
// string.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the whole program object against fake devices. A test writes its profile first, then calls
// start() and works on the windows through frame(). Dialogs are answered from a list filled with
// dialogs.add() before the action that opens them.
class AppTest : public ProductsFixture {
protected:
    void SetUp() override {
        // Widgets cannot be made before the application object exists.
        qt();
        ProductsFixture::SetUp();
        install("Tarn Weave 2");
    }
    // The program ends and is destroyed before the product environment under it goes. Some tests
    // have already called ExitInstance themselves, so a second call on the same object has to be
    // harmless.
    void TearDown() override {
        if (app) app->ExitInstance();
        app.reset();
        ProductsFixture::TearDown();
    }
    // Starts the program with a Direct X device of `outputs` outputs and an "Asio" protocol.
    bool start(QStringList arguments = {"tarn-weave-2"}, int outputs = 2) {
        // Builds the fake layers when the program asks for them. `asioServers` is read at that
        // moment, so a test has to fill it before start().
        app = std::make_unique<CStandaloneApp>([this, outputs](void*) {
            Application::Backends b;
            auto dx = std::make_unique<FakeManager>("Direct X", outputs, 2, 441);
            // The manager is owned by the program from the move on. The plain pointer kept here is
            // good only until `app` is reset.
            manager = dx.get();
            b.audio.directX = std::move(dx);
            auto panel = std::make_unique<PanelManager>(asioServers);
            asio = panel.get();
            b.audio.asio = std::move(panel);
            b.midi = std::make_unique<FakeMidiSystem>(
                std::initializer_list<std::string>{"Port A", "Port B"});
            return b;
        });
        return app->InitInstance(arguments);
    }
    // Null when there is no such window, so a check on a missing window does not read past the
    // list.
    CMainFrame* frame(std::size_t i = 0) {
        return i < app->frames().size() ? app->frames()[i] : nullptr;
    }
    // The dispatcher calls of `opcode` the plug-in recorded.
    std::vector<recording::Call> calls(VstInt32 opcode) {
        std::vector<recording::Call> found;
        for (int i = 0; i < log().count.load(); ++i)
            if (log().calls[i].kind == recording::Kind::Dispatch && log().calls[i].opcode == opcode)
                found.push_back(log().calls[i]);
        return found;
    }
    std::string setting(const char* name) {
        return reg::readString(kUser, kSettings, name).value_or("<none>");
    }
    // 12345 stands for an absent value, so a stored 0 is recognised as really written.
    int settingInt(const char* name) {
        return static_cast<int>(reg::readDword(kUser, kSettings, name).value_or(12345));
    }
    fs::path writeFile(const std::string& name, const std::string& bytes) {
        const fs::path p = base / name;
        // The stream is a temporary, so the file is closed and complete when this statement ends.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::unique_ptr<CStandaloneApp> app;
    FakeManager* manager = nullptr;
    std::vector<std::string> asioServers{"Asio device"};
    PanelManager* asio = nullptr;
};

// --- settings, products, command line -------------------------------------------------------

TEST_F(AppTest, AFirstStartOpensOneWindowWithNoDeviceAndKeepsOnlyTheKnobMode) {
    ASSERT_TRUE(start());
    ASSERT_EQ(app->frames().size(), 1u);
    EXPECT_EQ(frame()->productName(), "Tarn Weave 2");
    EXPECT_EQ(frame()->windowTitle(), "Tarn Weave 2");
    EXPECT_EQ(Application::instance().getProtocolIndex(), 0);
    EXPECT_EQ(Application::instance().getDeviceIndex(), -1);
    // The main window stays hidden; the product windows are what the user sees.
    EXPECT_FALSE(app->mainWindow()->isVisible());
    // Called here and not left to TearDown, because the settings are written at the end and are
    // checked next.
    app->ExitInstance();
    // With no device open neither the protocol nor the driver is written, though protocol 0 was
    // selected.
    EXPECT_EQ(setting("protocol"), "<none>");
    EXPECT_EQ(setting("driver"), "<none>");
    EXPECT_EQ(settingInt("knobmode"), 0);
}

TEST_F(AppTest, SavedSettingsOpenTheDeviceAndTheLastValuesAreWrittenAtTheEnd) {
    // A complete profile, with a rate and a knob mode that differ from the defaults, so that
    // values which were not read would show.
    reg::writeString(kUser, kSettings, "protocol", "Direct X");
    reg::writeString(kUser, kSettings, "driver", "Direct X device");
    reg::writeDword(kUser, kSettings, "latency", 600);
    reg::writeDword(kUser, kSettings, "srate", 48000);
    reg::writeDword(kUser, kSettings, "knobmode", 2);
    ASSERT_TRUE(start());
    Application& a = Application::instance();
    EXPECT_EQ(a.getDeviceIndex(), 0);
    EXPECT_EQ(a.getLatency(), 600);
    EXPECT_EQ(a.getSampleRate(), 48000.0);
    EXPECT_EQ(a.knobMode(), 2);
    // The instrument was told the device's rate.
    bool toldRate = false;
    // The plug-in may be told a rate more than once; one call with 48000 is enough.
    for (const auto& c : calls(effSetSampleRate))
        toldRate |= c.opt == 48000.0f;
    EXPECT_TRUE(toldRate);
    // Changed after the start, so the values found in the profile at the end can only be the last
    // ones and not those read in.
    a.setLatency(882);
    a.setKnobMode(1);
    app->ExitInstance();
    EXPECT_EQ(setting("protocol"), "Direct X");
    EXPECT_EQ(setting("driver"), "Direct X device");
    EXPECT_EQ(settingInt("latency"), 882);
    EXPECT_EQ(settingInt("srate"), 48000);
    EXPECT_EQ(settingInt("knobmode"), 1);
}

TEST_F(AppTest, ASavedDriverThatIsMissingOpensNothingAndClosingWithNoneKeepsTheProfile) {
    reg::writeString(kUser, kSettings, "protocol", "Direct X");
    // This name is in no device list. The start goes on without a device and without a message.
    reg::writeString(kUser, kSettings, "driver", "Gone device");
    ASSERT_TRUE(start());
    EXPECT_EQ(Application::instance().getDeviceIndex(), -1);
    EXPECT_TRUE(dialogs.messages().empty());
    app->ExitInstance();
    // As no device is open at the end, the saved name is not overwritten, and a later start can
    // find the device again.
    EXPECT_EQ(setting("driver"), "Gone device");
}

TEST_F(AppTest, WithNoInstalledProductTheStartEndsWithMinusOneAfterTheMessage) {
    // Without its folder the product no longer counts as installed, which leaves none.
    reg::deleteValue(reg::Hive::LocalMachine, "SOFTWARE\\Velmora\\Tarn Weave 2", "installdir");
    EXPECT_FALSE(start());
    // The exit code is set although no window was opened and no event loop ran.
    EXPECT_EQ(app->exitCode(), -1);
    EXPECT_TRUE(app->frames().empty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "Instrument DLL not found.\nPlease try to reinstall the software.");
}

TEST_F(AppTest, TheCommandLineOpensADocumentOrElseANewWindow) {
    // Made by one run, opened by the next.
    ASSERT_TRUE(start());
    frame()->onChannelChange(3);
    // Queues the answer for the file dialog that save() opens, since this window has no path yet.
    dialogs.add("file " + (base / "song.twc").string());
    ASSERT_TRUE(frame()->save());
    app->ExitInstance();
    // The first program object is gone before the second is made, so the document reaches the
    // second run through the file alone.
    app.reset();

    ASSERT_TRUE(start({"tarn-weave-2", (base / "song.twc").c_str()}));
    // The document takes the place of the empty window a start would open; there are not two.
    ASSERT_EQ(app->frames().size(), 1u);
    EXPECT_EQ(frame()->documentPath(), (base / "song.twc").c_str());
    EXPECT_EQ(frame()->midiChannel, 3);
    app->ExitInstance();
    app.reset();

    // Neither file exists. Both end in one empty window, so only a document extension makes the
    // program open its argument.
    for (const char* other : {"bank.twb", "notes.txt"}) {
        ASSERT_TRUE(start({"tarn-weave-2", (base / other).c_str()})) << other;
        ASSERT_EQ(app->frames().size(), 1u);
        EXPECT_TRUE(frame()->documentPath().isEmpty());
        app->ExitInstance();
        app.reset();
    }
}

TEST_F(AppTest, DocumentTypesAreRegisteredAndAnotherProgramsExtensionIsLeft) {
    // The extension already belongs to another program before the start.
    reg::writeString(kUser, "Software\\Classes\\.twc", "", "Other.type");
    ASSERT_TRUE(start());
    const std::string classes = "Software\\Classes\\";
    EXPECT_EQ(reg::readString(kUser, classes + "TarnWeave2.document", ""), "TarnWeave2");
    EXPECT_EQ(reg::readString(kUser, classes + "TarnWeave2.bank", ""), "TarnWeave2Bank");
    // The type itself is registered above, but the extension keeps pointing to its earlier owner.
    // The free ".twb" is taken.
    EXPECT_EQ(reg::readString(kUser, classes + ".twc", ""), "Other.type");
    EXPECT_EQ(reg::readString(kUser, classes + ".twb", ""), "TarnWeave2.bank");
    const auto command =
        reg::readString(kUser, classes + "TarnWeave2.document\\shell\\open\\command", "");
    ASSERT_TRUE(command);
    // The last four characters are the quoted placeholder. The quotes keep a path with spaces
    // together as one argument.
    EXPECT_EQ(command->substr(command->size() - 4), "\"%1\"");
    const auto icon = reg::readString(kUser, classes + "TarnWeave2.bank\\DefaultIcon", "");
    ASSERT_TRUE(icon);
    // The part after the comma is the icon's index inside the named file.
    EXPECT_EQ(icon->substr(icon->size() - 2), ",2");
}

// --- documents ----------------------------------------------------------------------------

TEST_F(AppTest, SaveWritesTheDocumentClearsTheMarkAndAFailedSaveKeepsBoth) {
    ASSERT_TRUE(start());
    CMainFrame* f = frame();
    // The modified mark is kept by slot in Application, so the tests ask there and not at the
    // window.
    const int slot = f->slot();
    f->onChannelChange(3);
    EXPECT_TRUE(Application::instance().isModified(slot));
    const fs::path path = base / "first.twc";
    dialogs.add("file " + path.string());
    ASSERT_TRUE(f->save());
    EXPECT_FALSE(Application::instance().isModified(slot));
    // A text is written as its length, a space and its characters, with nothing after them. "12
    // Tarn Weave 2" is therefore followed directly by "4 none", which reads as "24 none", and then
    // by channel 3. The output and input names have length 0, and the chunk has length 16.
    const std::string expected =
        std::string("1 12 Tarn Weave 24 none3 0 0 0 127 0 0 0 16 recorded chunk") +
        std::string(2, '\0');
    // The two zero bytes at the end of the chunk belong to the file; they are added separately
    // because a string literal would stop at them.
    EXPECT_EQ(fileBytes(path), expected);
    EXPECT_EQ(app->recentFiles().value(0), QString::fromStdString(path.string()));
    // Save again writes to the same file without a dialog.
    f->onChannelChange(5);
    ASSERT_TRUE(f->save());
    // Still the one dialog from the first save.
    EXPECT_EQ(dialogs.files().size(), 1u);
    // The port name "none" is followed directly by the new channel 5, so the second save did
    // rewrite the file.
    EXPECT_NE(fileBytes(path).find("none5 "), std::string::npos);

    // A path that cannot be written: a message, the old file and the modified mark stay.
    f->onChannelChange(7);
    // The folder does not exist, so no file can be created in it.
    const fs::path blocked = base / "missing-folder" / "x.twc";
    dialogs.add("file " + blocked.string());
    EXPECT_FALSE(f->saveAs());
    EXPECT_TRUE(Application::instance().isModified(slot));
    EXPECT_FALSE(fs::exists(blocked));
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_NE(dialogs.messages().back().text.find("could not be saved"), std::string::npos);
}

TEST_F(AppTest, SaveAsOntoWhatIsNoRegularFileIsRefusedAndThroughALinkUpdatesTheFile) {
    ASSERT_TRUE(start());
    CMainFrame* f = frame();
    for (const auto& special : test_files::makeSpecialFiles(base, ".twc")) {
        // System devices are left out, because the loop tries to save onto each entry.
        if (test_files::isSystemDevice(special)) continue;
        SCOPED_TRACE(special.kind);
        // The state is noted before the save, so that a refusal which had already changed the
        // target would show.
        const std::string before = test_files::stateOf(special.path);
        dialogs.add("file " + special.path.string());
        // The helper runs the save and tells whether it came back at once; a pipe, for instance,
        // could otherwise hold the program.
        EXPECT_TRUE(test_files::openedAtOnce(special, [&] { EXPECT_FALSE(f->saveAs()); }));
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().text,
                  "The document could not be saved:\n" + special.path.string());
        EXPECT_EQ(test_files::stateOf(special.path), before);
    }
    const fs::path real = writeFile("real.twc", "old");
    fs::create_symlink(real, base / "link.twc");
    dialogs.add("file " + (base / "link.twc").string());
    ASSERT_TRUE(f->saveAs());
    // The link must still be a link. Putting a new file in its place would leave "real.twc" with
    // its old content.
    EXPECT_TRUE(fs::is_symlink(base / "link.twc"));
    // "1 12" is the start of a document for this product, where the file held "old" before.
    EXPECT_EQ(fileBytes(real).substr(0, 4), "1 12");
}

TEST_F(AppTest, OpeningADocumentAppliesItsSettingsAndLeavesTheWindowUnmodified) {
    // The device has to be open, because the document's output and input names are looked up among
    // its channels.
    reg::writeString(kUser, kSettings, "protocol", "Direct X");
    reg::writeString(kUser, kSettings, "driver", "Direct X device");
    ASSERT_TRUE(start());
    // Each setting differs from its default. After the port name "Port B" come channel 3, octave
    // -2, range on as -1, keys 40 to 90, then "Out 1" with length 5 and "In 2" with length 4. The
    // zero bytes are again added apart from the literal.
    const std::string doc = std::string("1 12 Tarn Weave 26 Port B3 -2 -1 40 90 5 Out 1") +
                            "4 In 20 16 recorded chunk" + std::string(2, '\0');
    const fs::path path = writeFile("settings.twc", doc);
    ASSERT_TRUE(app->openDocument(QString::fromStdString(path.string())));
    // The empty window from the start stays, and the document gets a second one.
    ASSERT_EQ(app->frames().size(), 2u);
    CMainFrame* f = frame(1);
    CStandAloneToolBar* t = f->toolBar();
    EXPECT_EQ(t->midiInputs->currentText(), "Port B");
    // Entry 0 of the list stands for all channels, so the index equals the channel number.
    EXPECT_EQ(t->channels->currentIndex(), 3);
    EXPECT_EQ(t->octave->value(), -2);
    EXPECT_TRUE(t->range->isChecked());
    // The key fields follow the range switch, which the document turned on.
    EXPECT_TRUE(t->lowKey->isEnabled());
    EXPECT_EQ(t->lowKey->value(), 40);
    EXPECT_EQ(t->highKey->value(), 90);
    EXPECT_EQ(f->outputName, "Out 1");
    // Names are matched on the open device: "In 2" starts the pair of channels 1 and 2.
    EXPECT_EQ(f->inputName, "In 2");
    EXPECT_EQ(t->outputs->currentText(), "Out 1 - 2");
    // Applying the settings changes the same values a user would, yet the window must not count as
    // modified afterwards.
    EXPECT_FALSE(Application::instance().isModified(f->slot()));
    // The chunk is handed to the plug-in once, not once per setting.
    EXPECT_EQ(calls(effSetChunk).size(), 1u);
    // What was read is what is written again.
    dialogs.add("file " + (base / "again.twc").string());
    ASSERT_TRUE(f->saveAs());
    // The same bytes come out as went in, so no setting is lost or rounded on the way.
    EXPECT_EQ(fileBytes(base / "again.twc"), doc);
}

TEST_F(AppTest, DamagedMissingOrUnplayableDocumentsOpenNoWindow) {
    ASSERT_TRUE(start());
    // Each case has a file name, its content and the message expected for it.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The first content has channel 99, beyond the 16 there are. The second is well formed, but
    // its product "Other", with length 5, is not installed.
    const Case cases[] = {
        {"damaged.twc", "1 12 Tarn Weave 24 none99 0 0 0 127 0 0 0 0 ",
         "The document is damaged and cannot be opened."},
        {"other.twc", "1 5 Other4 none0 0 0 0 127 0 0 0 0 ",
         "Instrument DLL not found.\nPlease try to reinstall the software."},
    };
    for (const Case& c : cases) {
        const fs::path path = writeFile(c.name, c.bytes);
        EXPECT_FALSE(app->openDocument(QString::fromStdString(path.string()))) << c.name;
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().text, c.message);
    }
    // This file was never written, which gives a message of its own.
    EXPECT_FALSE(app->openDocument(QString::fromStdString((base / "gone.twc").string())));
    EXPECT_EQ(dialogs.messages().back().text, "File not found.");
    // Just the window from the start: a failed opening leaves no window behind.
    EXPECT_EQ(app->frames().size(), 1u);
}

TEST_F(AppTest, APathThatIsNoRegularFileIsRefusedAtOnceAsNotFound) {
    ASSERT_TRUE(start());
    for (const auto& special : test_files::makeSpecialFiles(base, ".twc")) {
        const std::size_t shown = dialogs.messages().size();
        // Starts as true, so the check below also fails when the call never finishes.
        bool opened = true;
        EXPECT_TRUE(test_files::openedAtOnce(special, [&] {
            opened = app->openDocument(QString::fromStdString(special.path.string()));
        })) << special.kind;
        EXPECT_FALSE(opened) << special.kind;
        // One message for each path, neither none nor two.
        ASSERT_EQ(dialogs.messages().size(), shown + 1) << special.kind;
        EXPECT_EQ(dialogs.messages().back().text, "File not found.") << special.kind;
    }
    EXPECT_EQ(app->frames().size(), 1u);
}

TEST_F(AppTest, LeftoversOfAKilledSaveGoWhenTheDocumentIsOpenedOrSaved) {
    ASSERT_TRUE(start());
    const fs::path path = base / "song.twc";
    dialogs.add("file " + path.string());
    // The document has to exist first, so that there is a real file beside the leftovers.
    ASSERT_TRUE(frame()->save());
    // What a save killed halfway leaves: a temporary file of a process that is gone.
    const pid_t child = ::fork();
    // _exit leaves without running the exit handlers and static destructors the child inherited
    // from the test process.
    if (child == 0) ::_exit(0);
    // A failed fork returns -1, and waitpid would then wait for any child.
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // Temporary names carry the process number and a counter. The child has ended and been waited
    // for, so its number stands for a process that no longer runs.
    const auto leftover = [&](int n) {
        return base / ("song.twc.tmp-" + std::to_string(child) + "-" + std::to_string(n));
    };
    writeFile(leftover(0).filename().string(), "half a document");
    // Opening clears the first leftover. The second one is made afterwards, so the save is tested
    // by itself.
    ASSERT_TRUE(app->openDocument(QString::fromStdString(path.string())));
    EXPECT_FALSE(fs::exists(leftover(0)));
    writeFile(leftover(1).filename().string(), "half a document");
    ASSERT_TRUE(frame()->save());
    EXPECT_FALSE(fs::exists(leftover(1)));
    // The clean-up takes the temporary files and leaves the document.
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(AppTest, RecentFilesKeepTenAndADeletedEntryIsRemovedWhenChosen) {
    ASSERT_TRUE(start());
    // 12 paths are added and 10 stay, f11 to f2, the newest first. None of these files exists.
    for (int i = 0; i < 12; ++i)
        app->addRecentFile(
            QString::fromStdString((base / ("f" + std::to_string(i) + ".twc")).string()));
    ASSERT_EQ(app->recentFiles().size(), 10);
    EXPECT_TRUE(app->recentFiles().front().endsWith("f11.twc"));
    // "File1" in the registry is the newest entry, and the list is written as it changes and not
    // just at the end.
    EXPECT_EQ(reg::readString(kUser, standalone::app::kRecentKey, "File1"),
              (base / "f11.twc").string());
    // Answers the message that choosing a missing file brings up.
    dialogs.add("enter"); // "File not found."
    app->openRecentFile(0);
    // The missing entry is removed, the next one moves to the front, and the registry follows.
    EXPECT_EQ(app->recentFiles().size(), 9);
    EXPECT_TRUE(app->recentFiles().front().endsWith("f10.twc"));
    EXPECT_EQ(reg::readString(kUser, standalone::app::kRecentKey, "File1"),
              (base / "f10.twc").string());
}

// --- keys, wheel, toolbar, CPU meter ------------------------------------------------------

TEST_F(AppTest, KeysAndTheWheelReachTheEditorAsTheEditorProtocolCountsThem) {
    ASSERT_TRUE(start());
    CMainFrame* f = frame();
    // Shift and F1: a key without a character has index 0. F1 is Windows key 112, which becomes
    // 40, and Shift is passed as 1 in the float argument.
    QKeyEvent shiftF1(QEvent::KeyPress, Qt::Key_F1, Qt::ShiftModifier);
    // sendEvent returns after the event was handled, so the plug-in's calls are in the log when
    // they are read below.
    QApplication::sendEvent(f, &shiftF1);
    // A with Control: a letter is passed as its lower-case code 97 with key value 0, and Control
    // is passed as 8.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(f, &a);
    QKeyEvent aUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(f, &aUp);
    const auto down = calls(effEditKeyDown);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0].index, 0);
    EXPECT_EQ(down[0].value, 40);
    EXPECT_EQ(down[0].opt, 1.0f);
    EXPECT_EQ(down[1].index, 97);
    EXPECT_EQ(down[1].value, 0);
    EXPECT_EQ(down[1].opt, 8.0f);
    const auto up = calls(effEditKeyUp);
    ASSERT_EQ(up.size(), 1u);
    // A release carries 65, the upper-case code, while the press carried 97.
    EXPECT_EQ(up[0].index, 65);

    // An angle of -120 is one notch of an ordinary wheel turned towards the user, and it arrives
    // as -1.
    QWheelEvent toward(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f, &toward);
    const auto wheel = calls(effVendorSpecific);
    ASSERT_FALSE(wheel.empty());
    // The wheel has no opcode of its own here. It travels as a vendor-specific call marked by
    // these two four-character codes.
    EXPECT_EQ(wheel.back().index, vstFourCC('s', 't', 'C', 'A'));
    EXPECT_EQ(wheel.back().value, vstFourCC('W', 'h', 'e', 'e'));
    EXPECT_EQ(wheel.back().opt, -1.0f);

    using standalone::app::vstVirtualKey;
    using standalone::app::windowsVirtualKey;
    // Pairs of a Windows key code and the editor protocol's code. Keys without an entry, such as
    // 18, 33 and the letter 65, give 0.
    const std::pair<int, int> table[] = {{8, 1},    {13, 4},   {27, 6},  {33, 0},   {18, 0},
                                         {37, 11},  {40, 14},  {96, 24}, {105, 33}, {111, 39},
                                         {123, 51}, {144, 52}, {16, 54}, {17, 55},  {65, 0}};
    for (auto [windows, vst] : table)
        EXPECT_EQ(vstVirtualKey(windows), vst) << windows;
    // The keypad flag matters: 5 on the keypad is 96 + 5 = 101, while the digit row has a
    // different code.
    EXPECT_EQ(windowsVirtualKey(Qt::Key_5, true), 101);
    EXPECT_EQ(windowsVirtualKey(Qt::Key_Up, false), 38);
    EXPECT_EQ(windowsVirtualKey(Qt::Key_PageUp, false), 33);
}

TEST_F(AppTest, TheToolbarNamesChannelPairsAndItsHandlersReachTheInstrument) {
    reg::writeString(kUser, kSettings, "protocol", "Direct X");
    reg::writeString(kUser, kSettings, "driver", "Direct X device");
    // Four outputs, so that there are two pairs to choose from.
    ASSERT_TRUE(start({"tarn-weave-2"}, 4));
    CMainFrame* f = frame();
    CStandAloneToolBar* t = f->toolBar();
    ASSERT_EQ(t->outputs->count(), 2);
    EXPECT_EQ(t->outputs->itemText(0), "Out 1 - 2");
    EXPECT_EQ(t->outputs->itemText(1), "Out 3 - 4");
    // Two equal channel names are shown once instead of being joined.
    EXPECT_EQ(CStandAloneToolBar::pairName("Speakers", "Speakers"), "Speakers");
    EXPECT_EQ(CStandAloneToolBar::pairName("Left", "Right"), "Left - Right");
    f->onOutputChange(1);
    // The window remembers the name of the pair's first channel, not the joined text shown in the
    // list.
    EXPECT_EQ(f->outputName, "Out 3");
    EXPECT_EQ(t->midiInputs->itemText(0), "All");
    // "All" and the two ports of the fake MIDI system.
    EXPECT_EQ(t->midiInputs->count(), 3);
    f->onMidiInputChange(2);
    EXPECT_EQ(f->midiInputName, "Port B");
    f->onMidiInputChange(0);
    // Entry 0 is shown as "All" but kept as "none", which is also what a document stores.
    EXPECT_EQ(f->midiInputName, "none");
    // 16 channels and the entry for all of them.
    EXPECT_EQ(t->channels->count(), 17);

    EXPECT_FALSE(t->lowKey->isEnabled());
    // A click, unlike setting the state in code, runs the same path as the user's.
    t->range->click();
    EXPECT_TRUE(t->lowKey->isEnabled());
    // Switched on is kept as -1, not 1, and goes into the document that way.
    EXPECT_EQ(f->keyRangeEnabled, -1);
    // The low key may not pass the high one, so the field that was not touched gives way: low 70
    // lifts high from 60 to 70, and high 50 then pulls low from 70 to 50.
    t->highKey->setValue(60);
    t->lowKey->setValue(70);
    EXPECT_EQ(t->highKey->value(), 70);
    EXPECT_EQ(f->highestKey, 70);
    EXPECT_EQ(f->lowestKey, 70);
    t->highKey->setValue(50);
    EXPECT_EQ(t->lowKey->value(), 50);
    EXPECT_EQ(f->lowestKey, 50);
    t->octave->setValue(-2);
    EXPECT_EQ(f->transpose, -2);
    // The document carries what the toolbar set.
    const auto d = f->makeDocument();
    EXPECT_EQ(d.outputName, "Out 3");
    EXPECT_EQ(d.keyRangeEnabled, -1);
    EXPECT_EQ(d.lowestKey, 50);
    EXPECT_EQ(d.highestKey, 50);
    EXPECT_EQ(d.transpose, -2);
}

// Another device opened from the Preferences: the window plays into the pair its toolbar shows,
// its own pair where the device has that name, else the first; the name is kept for later.
TEST_F(AppTest, AfterADeviceChangeTheWindowPlaysThePairItsToolbarShows) {
    reg::writeString(kUser, kSettings, "protocol", "Direct X");
    reg::writeString(kUser, kSettings, "driver", "Direct X device");
    ASSERT_TRUE(start({"tarn-weave-2"}, 4));
    Application& core = Application::instance();
    CMainFrame* f = frame();
    CStandAloneToolBar* t = f->toolBar();
    f->onOutputChange(1);
    // The pointer is used again after both device changes, since the instrument keeps its slot
    // while devices come and go.
    const standalone::VstInstrument* instrument = core.instrumentAt(f->slot());
    ASSERT_NE(instrument, nullptr);
    // Pair 1 starts at channel 2, counted from 0.
    ASSERT_EQ(instrument->outputChannel(0), 2);

    ASSERT_EQ(core.selectProtocol(1), 0); // a device of two outputs
    ASSERT_EQ(core.openDevice(0), 0);
    // Filling the list looks for the kept name "Out 3" among the new device's outputs. With two
    // outputs there is none, so the first pair is shown and played.
    f->fillChannelPairs();
    EXPECT_EQ(t->outputs->currentIndex(), 0);
    EXPECT_EQ(instrument->outputChannel(0), 0);
    EXPECT_EQ(instrument->outputChannel(1), 1);
    // The name is not replaced by the stand-by pair, or the way back below could not find the
    // third output again.
    EXPECT_EQ(f->outputName, "Out 3");

    ASSERT_EQ(core.selectProtocol(0), 0);
    ASSERT_EQ(core.openDevice(0), 0);
    f->fillChannelPairs();
    // The first device has "Out 3" again, so the window returns to channels 2 and 3 without a new
    // choice.
    EXPECT_EQ(t->outputs->currentIndex(), 1);
    EXPECT_EQ(instrument->outputChannel(0), 2);
    EXPECT_EQ(instrument->outputChannel(1), 3);
}

TEST_F(AppTest, TheCpuMeterShowsTheLoadInItsColour) {
    using standalone::app::CCpuMeter;
    EXPECT_EQ(CCpuMeter::loadText(73), "73%");
    // Green ends below 50 and yellow below 80, so the four values lie on both sides of each limit.
    EXPECT_EQ(CCpuMeter::loadColour(49), QColor(0, 255, 0));
    EXPECT_EQ(CCpuMeter::loadColour(50), QColor(255, 255, 0));
    EXPECT_EQ(CCpuMeter::loadColour(79), QColor(255, 255, 0));
    EXPECT_EQ(CCpuMeter::loadColour(80), QColor(255, 0, 0));
    ASSERT_TRUE(start());
    CCpuMeter meter;
    meter.resize(40, 20);
    // The fraction is cut off and not rounded: 0.737 shows 73.
    meter.showLoad(0.737f);
    EXPECT_EQ(meter.load(), 73);
    // A load above 1 is held at 100.
    meter.showLoad(1.7f);
    EXPECT_EQ(meter.load(), 100);
    meter.showLoad(0.2f);
    // grab() draws the widget into an image although it was never shown.
    const QImage shown = meter.grab().toImage();
    EXPECT_EQ(shown.pixelColor(20, 1), QColor(0, 0, 0)); // the inner frame's dark line
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(132, 130, 132));
    EXPECT_EQ(shown.pixelColor(39, 19), QColor(255, 255, 255));
    bool green = false;
    // Looks for at least one clearly green pixel. The wide limits allow for blended edges of the
    // drawn figures.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            green |= shown.pixelColor(x, y).green() > 128 && shown.pixelColor(x, y).red() < 64;
    EXPECT_TRUE(green);
}

// --- closing, preferences, size requests ---------------------------------------------------

TEST_F(AppTest, ClosingWithUnsavedChangesAsksAndNoKeepsTheWindow) {
    ASSERT_TRUE(start());
    // With a second window open, closing the first one must not end the program.
    app->newWindow();
    ASSERT_EQ(app->frames().size(), 2u);
    CMainFrame* f = frame(0);
    f->onChannelChange(3);
    // Answers the next question by pressing the button with this label.
    dialogs.add("label No");
    EXPECT_FALSE(f->onClose());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "This windows has some unsaved changes\nClose it anyway?");
    EXPECT_EQ(app->frames().size(), 2u);
    dialogs.add("label Yes");
    EXPECT_TRUE(f->onClose());
    // Deleting the window takes it off the program's list; a true result from onClose has not
    // removed it yet when the test deletes it.
    delete f;
    EXPECT_EQ(app->frames().size(), 1u);
    EXPECT_FALSE(app->quitRequested());
    // An unmodified window closes without a question; the last one ends the program.
    EXPECT_TRUE(frame(0)->onClose());
    // Still the two questions from before, so the unmodified window asked nothing.
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(app->quitRequested());
    EXPECT_EQ(app->exitCode(), 0);
}

TEST_F(AppTest, ThePreferencesShowWhatEachProtocolOffers) {
    reg::writeString(kUser, kSettings, "protocol", "Direct X");
    reg::writeString(kUser, kSettings, "driver", "Direct X device");
    ASSERT_TRUE(start());
    CPrefsDialog prefs;
    EXPECT_EQ(prefs.windowTitle(), "Configuration");
    EXPECT_EQ(prefs.protocols->itemText(0), "Direct X");
    EXPECT_EQ(prefs.protocols->itemText(1), "Asio");
    // "none" and the one device.
    EXPECT_EQ(prefs.drivers->count(), 2);
    EXPECT_EQ(prefs.drivers->currentText(), "Direct X device");
    ASSERT_EQ(prefs.sampleRates->count(), 2);
    EXPECT_EQ(prefs.sampleRates->itemText(0), "44100");
    EXPECT_EQ(prefs.sampleRates->itemText(1), "48000");
    EXPECT_EQ(prefs.knobModes->itemText(2), "Linear");
    // isVisibleTo asks whether the control would show if the dialog did. The dialog is never shown
    // here, so isVisible would be false for each control.
    EXPECT_TRUE(prefs.latency->isVisibleTo(&prefs));
    EXPECT_FALSE(prefs.controlPanel->isVisibleTo(&prefs));
    EXPECT_EQ(prefs.latency->minimum(), 64);
    EXPECT_EQ(prefs.latency->maximum(), 4096);
    // 2205 frames at 44100 per second are 50 ms.
    EXPECT_EQ(CPrefsDialog::latencyText(2205), "Audio latency: 50 ms");

    prefs.onSampleRateChange(1);
    EXPECT_EQ(Application::instance().getSampleRate(), 48000.0);
    prefs.onKnobModeChange(2);
    EXPECT_EQ(Application::instance().knobMode(), 2);
    // Moving the slider and letting it go are separate steps; the test calls the release handler
    // itself before it reads the new latency.
    prefs.latency->setValue(1000);
    prefs.onLatencyReleased();
    EXPECT_EQ(Application::instance().getLatency(), 1000);

    // "none" closes the device without a message.
    prefs.onDriverChange(0);
    EXPECT_EQ(Application::instance().getDeviceIndex(), -1);
    EXPECT_TRUE(dialogs.messages().empty());

    // This protocol has its own control panel, so the panel's button takes the place of the
    // latency slider and its label.
    prefs.onProtocolChange(1);
    EXPECT_EQ(prefs.drivers->currentText(), "none");
    EXPECT_FALSE(prefs.latency->isVisibleTo(&prefs));
    EXPECT_FALSE(prefs.latencyLabel->isVisibleTo(&prefs));
    EXPECT_TRUE(prefs.controlPanel->isVisibleTo(&prefs));
    // The list is emptied before it is filled, so no rate of the earlier protocol stays when this
    // one refuses them all.
    prefs.fillSampleRates();
    EXPECT_EQ(prefs.sampleRates->count(), 0);
}

TEST_F(AppTest, ALostDeviceClosesWithTheDriverErrorAndThePreferencesOfferTheOthers) {
    reg::writeString(kUser, kSettings, "protocol", "Asio");
    reg::writeString(kUser, kSettings, "driver", "Asio gone");
    // Set before start(), because the manager takes its servers while the program starts.
    asioServers = {"Asio gone", "Asio kept"};
    ASSERT_TRUE(start());
    Application& core = Application::instance();
    ASSERT_EQ(core.getDeviceIndex(), 0);
    const std::size_t shown = dialogs.messages().size();
    asio->lost = -302;
    // The idle call finds the loss and closes the device at once, but leaves the message to the
    // event loop.
    core.idleAll();
    EXPECT_EQ(core.getDeviceIndex(), -1);
    EXPECT_EQ(dialogs.messages().size(), shown) << "shown after the idle, not inside it";
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.messages().size(), shown + 1);
    EXPECT_EQ(dialogs.messages().back().text,
              "Error while initializing driver Asio gone\n(Error -302)");
    // The manager still reports -302, as no scan has reset it. With the device already closed the
    // loss is not reported again.
    core.idleAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.messages().size(), shown + 1) << "told once";

    // The preferences scan the devices when they open, which removes the lost one from the list.
    CPrefsDialog prefs;
    EXPECT_EQ(prefs.protocols->currentText(), "Asio");
    ASSERT_EQ(prefs.drivers->count(), 2);
    EXPECT_EQ(prefs.drivers->itemText(0), "none");
    EXPECT_EQ(prefs.drivers->itemText(1), "Asio kept");
    EXPECT_EQ(prefs.drivers->currentIndex(), 0);
    // Row 0 is "none", so row 1 is device 0.
    prefs.onDriverChange(1);
    EXPECT_EQ(core.getDeviceIndex(), 0);
    EXPECT_EQ(dialogs.messages().size(), shown + 1);
}

TEST_F(AppTest, ALostDevicesPairsLeaveTheToolbarAndAServerStartedLaterIsOfferedAndPlays) {
    reg::writeString(kUser, kSettings, "protocol", "Asio");
    reg::writeString(kUser, kSettings, "driver", "Asio gone");
    asioServers = {"Asio gone"};
    ASSERT_TRUE(start());
    Application& core = Application::instance();
    CStandAloneToolBar* t = frame()->toolBar();
    // Two channels make one pair.
    ASSERT_EQ(t->outputs->count(), 1);
    ASSERT_EQ(t->inputs->count(), 1);
    asio->lost = -302;
    core.idleAll();
    // The toolbar is checked after the posted events have run, as the loss is told to the user
    // there.
    QCoreApplication::processEvents();
    EXPECT_EQ(t->outputs->count(), 0);
    EXPECT_EQ(t->inputs->count(), 0);

    // The server is up but unknown until the next scan, which the dialog below makes as it opens.
    asio->started = {"Asio new"};
    CPrefsDialog prefs;
    ASSERT_EQ(prefs.drivers->count(), 2);
    EXPECT_EQ(prefs.drivers->itemText(1), "Asio new");
    prefs.onDriverChange(1);
    EXPECT_EQ(core.getDeviceIndex(), 0);
    EXPECT_EQ(asio->open, 0);
    // The new device has its two channels, with nothing left over from the lost one.
    EXPECT_EQ(core.getOutputCount(), 2);
}

TEST_F(AppTest, PreferencesOpenedWhileADevicePlaysOfferAServerStartedSinceAndKeepTheDevice) {
    reg::writeString(kUser, kSettings, "protocol", "Asio");
    reg::writeString(kUser, kSettings, "driver", "Asio A");
    asioServers = {"Asio A"};
    ASSERT_TRUE(start());
    Application& core = Application::instance();
    ASSERT_EQ(core.getDeviceIndex(), 0);
    // Noted before the scan, so that reopening the playing device would show as a higher count.
    const int opens = asio->opens;
    const std::size_t shown = dialogs.messages().size();

    asio->started = {"Asio B"};
    CPrefsDialog prefs;
    // "none", the new server and the playing one.
    ASSERT_EQ(prefs.drivers->count(), 3);
    // The new server is listed first and takes the index the playing device had.
    EXPECT_EQ(prefs.drivers->itemText(1), "Asio B");
    EXPECT_EQ(prefs.drivers->currentText(), "Asio A");
    // The core has followed the playing device from index 0 to 1. An index kept from before the
    // scan would now name "Asio B".
    EXPECT_EQ(core.getDeviceName(core.getDeviceIndex()), "Asio A");
    EXPECT_EQ(asio->opens, opens) << "the playing device is left as it is";
    EXPECT_EQ(core.getOutputCount(), 2);
    EXPECT_EQ(frame()->toolBar()->outputs->count(), 1);

    // Row 1 is device 0, now the new server, so this is a real change of device.
    prefs.onDriverChange(1);
    EXPECT_EQ(asio->open, 0);
    EXPECT_EQ(core.getDeviceName(core.getDeviceIndex()), "Asio B");
    EXPECT_EQ(core.getOutputCount(), 2);
    EXPECT_EQ(dialogs.messages().size(), shown);
}

TEST_F(AppTest, EditorSizeRequestsAreCarriedOutOnTheUserInterfaceThread) {
    ASSERT_TRUE(start());
    CMainFrame* f = frame();
    // The editor's rectangle arrives with the opening.
    EXPECT_EQ(f->editorWidth(), 500);
    EXPECT_EQ(f->editorHeight(), 300);
    EXPECT_EQ(f->view()->size(), QSize(500, 300));
    // A plug-in may ask for a new size from any thread. This one calls the request handler
    // directly from outside the user interface thread.
    std::thread other([&] {
        CStandaloneApp::onInstrumentRequest(f->slot(), audioMasterSizeWindow, 320, 240, app.get());
    });
    // The request has fully returned after the join, so the unchanged width shows that it was only
    // posted and not carried out on the calling thread.
    other.join();
    EXPECT_EQ(f->editorWidth(), 500);
    // Runs the posted request on the user interface thread, where widgets may be resized.
    QCoreApplication::processEvents();
    EXPECT_EQ(f->editorWidth(), 320);
    EXPECT_EQ(f->editorHeight(), 240);

    // Automation from the plug-in marks the window modified.
    EXPECT_FALSE(Application::instance().isModified(f->slot()));
    // The recorder will put this question to the host; parameter 2 is said to have changed.
    recording::HostQuestion automate{audioMasterAutomate, 2, 0, nullptr, 0.5f};
    // The call comes back when the host has answered, so the mark is already set on the next line
    // without running the event loop.
    Application::instance().dispatchToInstrument(f->slot(), effVendorSpecific, recording::kAskHost,
                                                 0, &automate, 0.0f);
    EXPECT_TRUE(Application::instance().isModified(f->slot()));
}

} // namespace
