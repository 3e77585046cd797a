// A plug-in object for the editor's tests: it stores parameters 0..798 (reads of other ids give
// 0), echoes every change to its editor as the plug-in does, records what the facade asks of it,
// and keeps a small preset tree of names. Built on the SDK base so that the editor can register
// with it and be driven through the dispatcher as a host drives it. Also a receptor that keeps
// what the router hands it.
#pragma once

#include "editor/tarn_plugin.h"
#include "gui/parameter_receptor.h"
#include "platform/vst/aeffeditor.h"
#include "platform/vst/audioeffectx.h"
#include "plugin/editor_link.h"
#include "plugin/vst_inst_interface.h"
#include "presets/file_io.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace editor_test {

// Stands in for the plug-in behind the facade and the editor, and turns the calls under test into
// words in one shared log. The facade reaches it through TarnPlugin, whose instrument() returns
// the same object, so parameter, preset and file calls all land in that log in the order they
// happen. A parameter change is stored, logged and then passed to the attached editor. FakeFile
// writes to the log as well, which places dialogs, exports and releases in one sequence. The
// preset tree answers count queries but is changed only by the test itself.
class FakePlugin : public AudioEffectX, public VstInstInterface, public TarnPlugin {
public:
    static constexpr int kParameters = 799;

    // There is no host callback, so calls that would normally reach a host are overridden below to
    // be recorded. Only 344 parameters are declared to the SDK base, ids 0 to 343, although values
    // up to 798 can be stored.
    FakePlugin() : AudioEffectX(nullptr, 1, 344) {}

    // --- what was asked ---
    std::vector<std::string> log;
    // host checks set by the test: bit k for the k-th check (Fxpansion, ProTools,
    // DigitalPerformer, ImageLine, Logic, VelmoraAudioUnit).
    int hostChecks = 0;
    // Polls and idles are counted rather than logged, so they do not disturb the text that take()
    // returns.
    int polls = 0;
    int idles = 0;
    // preset tree: banks of sub-banks of preset counts; user banks flagged.
    std::vector<std::vector<int>> tree{{2, 1}, {3}};
    // Must hold at least as many flags as tree has banks: isUserBank checks the index against tree
    // and then reads this vector.
    std::vector<bool> userBanks{true, false};
    int bank = 0, subBank = 0, preset = 0;
    // Set through setKeepParameters; its one effect here is to change the word a selection
    // records.
    bool keep = false;
    int dialogAnswer = 0; // what the file object's dialogs answer
    // Writing here directly skips both the log and the echo to the editor, which lets a test
    // prepare a state unnoticed.
    std::array<std::atomic<float>, kParameters> values{};

    void record(const std::string& what) { log.push_back(what); }
    // Joins the entries with single spaces and clears the log, so "begin 63" and "begin 74" come
    // back as "begin 63 begin 74" and a second call gives an empty string. Call it to discard
    // setup noise before the step that matters.
    std::string take() {
        std::string all;
        for (const auto& s : log)
            all += (all.empty() ? "" : " ") + s;
        log.clear();
        return all;
    }

    // --- AudioEffect / VstInstInterface ---
    void processReplacing(float**, float**, VstInt32) noexcept override {}
    void setParameter(VstInt32 index, float value) override {
        // An id outside the table is not stored, but it is still logged and echoed, so a test can
        // see that it was sent.
        if (index >= 0 && index < kParameters) values[index].store(value);
        if (recordPlain) record("set " + std::to_string(index) + "=" + text(value));
        // The base hands out a plain editor pointer, so the cast finds the link side of it.
        // Without an editor, or with one that is no EditorLink, the cast gives null and the echo
        // is skipped.
        if (auto* link = dynamic_cast<tw::plugin::EditorLink*>(getEditor()))
            link->setParameter(index, value);
    }
    void setParameterAutomated(VstInt32 index, float value) override {
        record("auto " + std::to_string(index) + "=" + text(value));
        // Silences the "set" entry for the nested call, so an automated change leaves one "auto"
        // entry while its value is still stored and echoed. The flag must go back to true
        // afterwards, or later plain changes would vanish from the log.
        recordPlain = false;
        setParameter(index, value);
        recordPlain = true;
    }
    float getParameter(VstInt32 index) override {
        return index >= 0 && index < kParameters ? values[index].load() : 0.0f;
    }
    void reserved1(std::int32_t, std::int32_t) override {}
    std::int32_t reserved2(std::int32_t) override { return 0; }
    void playNote(std::int32_t note, std::int32_t velocity, std::int32_t) override {
        record("note " + std::to_string(note) + "," + std::to_string(velocity));
    }
    const char* getParameterValueText(std::int32_t) override { return "text"; }
    const char* getParameterLongName(std::int32_t) override { return "name"; }
    void assignController(std::int32_t parameter, std::int32_t controller) override {
        record("assign " + std::to_string(parameter) + "=" + std::to_string(controller));
    }
    // Derived from the id instead of from assignController, so a test can tell which parameter was
    // queried: 63 gives 1063.
    std::int32_t getController(std::int32_t parameter) override { return parameter + 1000; }
    std::int32_t queueLearn(std::int32_t parameter) override {
        record("learn " + std::to_string(parameter));
        return 0;
    }
    void cancelLearn() override { record("cancel"); }
    void clearControllers() override {}
    void unassignController(std::int32_t) override {}
    // The learnable range ends at 390 and so reaches beyond the 344 parameters declared to the
    // host: 350 is learnable without being a host parameter, and 391 is neither.
    bool isLearnable(std::int32_t parameter) override { return parameter >= 0 && parameter <= 390; }
    bool beginEdit(VstInt32 index) override {
        record("begin " + std::to_string(index));
        return true;
    }
    bool endEdit(VstInt32 index) override {
        record("end " + std::to_string(index));
        return true;
    }
    bool sizeWindow(VstInt32, VstInt32) override { return false; }
    bool getVendorString(char* text) override {
        std::strcpy(text, "Velmora");
        return true;
    }
    bool getHostVendorString(char* text) override {
        std::strcpy(text, "Test Host Maker");
        return true;
    }
    PresetLibrarySettings* getSettings() override { return nullptr; }

    // --- TarnPlugin ---
    VstInstInterface* instrument() override { return this; }
    bool isHostFxpansion() override { return (hostChecks & 1) != 0; }
    bool isHostProTools() override { return (hostChecks & 2) != 0; }
    bool isHostDigitalPerformer() override { return (hostChecks & 4) != 0; }
    bool isHostImageLine() override { return (hostChecks & 8) != 0; }
    bool isHostLogic() override { return (hostChecks & 16) != 0; }
    bool isHostVelmoraAudioUnit() override { return (hostChecks & 32) != 0; }
    void getEditorPosition(std::int32_t& x, std::int32_t& y) override { x = y = 0; }
    void editorIdle() override { ++idles; }
    void pollPresetLibrary() override { ++polls; }
    // Maps 588 to 659 onto ports 88 to 159 and answers -1 for anything else, which the facade
    // reports as no source.
    std::int32_t inputPortOfParameter(std::int32_t index) override {
        return index >= 588 && index <= 659 ? index - 500 : -1;
    }
    std::int32_t getInputSource(std::int32_t port) override {
        // Undoes the subtraction above, so parameter 593 becomes port 93 and reads values[593]
        // again. The port must be one that the mapping produced, as there is no range check here.
        // The stored float is cut to a whole number, so 12.0 gives source 12.
        return static_cast<std::int32_t>(values[static_cast<std::size_t>(port) + 500].load());
    }
    std::int32_t getSequencerStep() override { return 3; }
    // Adding one makes the answer for LFO 0 differ from a plain zero and lets a test see which LFO
    // was asked.
    std::int32_t takeLfoCycleFlag(std::int32_t lfo) override { return lfo + 1; }
    std::int32_t takeInputActivity(bool right) override { return right ? 2 : 1; }
    std::int32_t takeSecondLfoCycleFlag() override { return 1; }
    std::int32_t getFollowerGate(std::int32_t follower) override { return follower; }
    std::int32_t takeMidiActivity() override { return 1; }
    std::int32_t getMidiChannel() override { return channel; }
    void setMidiChannel(std::int32_t c) override { channel = c; }
    std::int32_t getBankCount() override { return static_cast<std::int32_t>(tree.size()); }
    std::int32_t getSubBankCount(std::int32_t b) override {
        return b >= 0 && b < getBankCount() ? static_cast<std::int32_t>(tree[b].size()) : 0;
    }
    std::int32_t getPresetCount(std::int32_t b, std::int32_t s) override {
        // A bad bank needs no check of its own: getSubBankCount gives 0 for it, so the comparison
        // fails before tree is indexed.
        return s >= 0 && s < getSubBankCount(b) ? tree[b][s] : 0;
    }
    bool isUserBank(std::int32_t b) override {
        return b >= 0 && b < getBankCount() && userBanks[b];
    }
    std::string getBankName(std::int32_t b) override { return "bank" + std::to_string(b); }
    std::string getSubBankName(std::int32_t, std::int32_t s) override {
        return "sub" + std::to_string(s);
    }
    std::string getPresetName(std::int32_t, std::int32_t, std::int32_t p) override {
        // The name depends on the last index alone and is not checked against the tree, so preset
        // 4 has a name even where only one preset exists.
        return "preset" + std::to_string(p);
    }
    std::int32_t getCurrentBank() override { return bank; }
    std::int32_t getCurrentSubBank() override { return subBank; }
    std::int32_t getCurrentPreset() override { return preset; }
    // "bank0" is the one name reported as taken; sub-bank and preset names are always free.
    bool bankNameExists(const char* name) override { return std::string(name) == "bank0"; }
    bool subBankNameExists(std::int32_t, const char*) override { return false; }
    bool presetNameExists(std::int32_t, std::int32_t, const char*) override { return false; }
    void selectPresetPath(std::int32_t b, std::int32_t s, std::int32_t p) override {
        record(std::string(keep ? "keep-select " : "select ") + std::to_string(b) + "/" +
               std::to_string(s) + "/" + std::to_string(p));
        // The path becomes current without a bounds check and without touching any parameter
        // value. The facade's next and previous steps start from these three fields.
        bank = b, subBank = s, preset = p;
    }
    void setKeepParameters(bool on) override { keep = on; }
    void savePatch() override { record("save"); }
    // The three save-as calls only leave a word: the tree does not grow and the current path stays
    // where it was, so counts remain the same for the next case.
    void saveAsNewBank() override { record("newBank"); }
    void saveAsNewSubBank() override { record("newSubBank"); }
    void saveAsNewPreset() override { record("newPreset"); }
    void renameBank(std::int32_t b, const char* name) override {
        record("renameBank " + std::to_string(b) + " " + name);
    }
    void renameSubBank(std::int32_t b, std::int32_t s, const char* name) override {
        record("renameSubBank " + std::to_string(b) + "/" + std::to_string(s) + " " + name);
    }
    void renamePreset(std::int32_t b, std::int32_t s, std::int32_t p, const char* name) override {
        record("renamePreset " + std::to_string(b) + "/" + std::to_string(s) + "/" +
               std::to_string(p) + " " + name);
    }
    // Deleting removes nothing from the tree either, so a test that needs fewer banks must assign
    // tree and userBanks itself.
    void deleteBank(std::int32_t b) override { record("deleteBank " + std::to_string(b)); }
    void deleteSubBank(std::int32_t b, std::int32_t s) override {
        record("deleteSubBank " + std::to_string(b) + "/" + std::to_string(s));
    }
    void deletePreset(std::int32_t b, std::int32_t s, std::int32_t p) override {
        record("deletePreset " + std::to_string(b) + "/" + std::to_string(s) + "/" +
               std::to_string(p));
    }
    // Only declared here because FakeFile is defined further down and needs the complete
    // FakePlugin to call record().
    std::unique_ptr<CCPFileIO> createFile() override;
    const char* bankFileExtension() override { return ".twb"; }
    // The transfer calls ignore the file they are given and read or write nothing; only their
    // place in the log matters.
    void importBank(CCPFileIO*) override { record("import"); }
    void exportBank(CCPFileIO*) override { record("exportBank"); }
    void exportSubBank(CCPFileIO*) override { record("exportSubBank"); }
    void exportPreset(CCPFileIO*) override { record("exportPreset"); }

    // Keeps six significant digits, so 1.0 becomes "1" and 3/63 becomes "0.047619". Expected
    // strings should be built with this same function when the value is not a short decimal, or
    // the texts may differ.
    static std::string text(float v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
        return buffer;
    }

private:
    // False only while setParameterAutomated is calling setParameter.
    bool recordPlain = true;
    std::int32_t channel = 0;
};

// A file object whose dialogs answer what the plug-in says and which records its use.
class FakeFile final : public CCPFileIO {
public:
    // Keeps a reference to the plug-in, which must outlive the file because even the destructor
    // writes to its log.
    explicit FakeFile(FakePlugin& plugin) : CCPFileIO(nullptr), plugin_(plugin) {}
    // Shows when the owner lets go of the file, so a test can check both that this happens and
    // that it comes after the last use.
    ~FakeFile() override { plugin_.record("released"); }
    // Logs the initial name, or a dash for null, and returns the answer the test has set. The path
    // buffer is left unfilled, so callers can rely on the return value alone.
    int openWithDialog(void*, const char* initial, const char*, char*) override {
        plugin_.record(std::string("openDialog ") + (initial != nullptr ? initial : "-"));
        return plugin_.dialogAnswer;
    }
    int saveWithDialog(void*, const char* initial, const char*) override {
        plugin_.record(std::string("saveDialog ") + (initial != nullptr ? initial : "-"));
        return plugin_.dialogAnswer;
    }
    // From here on, file access fails with -1 or reports nothing found, and none of it is logged
    // apart from close().
    int openInInstallDir(const char*, const char*) override { return -1; }
    int open(const char*, const char*) override { return -1; }
    int close() override {
        plugin_.record("close");
        return 0;
    }
    int discard() override { return 0; }
    int write(const void*, std::size_t, std::size_t) override { return -1; }
    int read(void*, std::size_t, std::size_t) override { return -1; }
    // Reports the end at once, so a loop that reads until the end of the file would stop
    // immediately.
    int isEof() override { return 1; }
    int removeFile(const char*) override { return -1; }
    int makeDir(const char*, const char*) override { return -1; }
    int removeDir(const char*) override { return -1; }
    int renameEntry(const char*, const char*, const char*) override { return -1; }
    int readLine(int, char*) override { return -1; }
    int readInt(int*) override { return -1; }
    int readFloat(float*) override { return -1; }
    int readWord(char*) override { return -1; }
    int tell(int*) override { return -1; }
    int seek(int) override { return -1; }
    int state() override { return 0; }
    void flush() override {}
    int countFiles(const char*) override { return 0; }
    int countDirs(const char*) override { return 0; }
    int listFiles(const char*, int, NameBuffer*) override { return 0; }
    int listDirs(const char*, int, NameBuffer*) override { return 0; }
    int listAll(const char*, int, NameBuffer*) override { return 0; }

private:
    FakePlugin& plugin_;
};

// A receptor that keeps every change it hears.
struct Recorder : AParameterReceptor {
    // Appends without merging, so repeated notices for one id stay visible, in the order they
    // arrived.
    void parameterChanged(std::int32_t id, float value) override { heard.push_back({id, value}); }
    std::vector<std::pair<std::int32_t, float>> heard;
};

// Placed after FakeFile, where the type is complete. It has to be inline because a header may be
// included by several test sources, which would otherwise each define it and clash at link time.
inline std::unique_ptr<CCPFileIO> FakePlugin::createFile() {
    return std::make_unique<FakeFile>(*this);
}

} // namespace editor_test
