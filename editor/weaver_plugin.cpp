/*
 * Answers the editor's questions and requests by passing them to one CWeaver, and builds the
 * editor on top of that adapter. Most calls go straight through with the same arguments. The
 * others adapt something: the order of arguments, one selection state split into two yes-or-no
 * answers, or the preset library's settings turned into file objects, an extension and a message
 * box. createTarnEditor wraps the weaver in the adapter and hands the adapter over to a new
 * TarnEditor. Separately from those calls, a constant initialised at namespace scope pins the
 * drawing libraries.
 */
#include "editor/weaver_plugin.h"

#include "editor/tarn_editor.h"
#include "plugin/weaver.h"
#include "presets/file_io.h"
#include "presets/preset_library_settings.h"
#include "presets/preset_manager.h"

#include <dlfcn.h>
#include <new>

// The weaver itself, seen through its VstInstInterface base; the caller gets a borrowed pointer
// that is good only as long as the weaver.
VstInstInterface* WeaverPlugin::instrument() {
    return &weaver_;
}

bool WeaverPlugin::isHostFxpansion() {
    return weaver_.isHostFxpansion();
}

bool WeaverPlugin::isHostProTools() {
    return weaver_.isHostProTools();
}

bool WeaverPlugin::isHostDigitalPerformer() {
    return weaver_.isHostDigitalPerformer();
}

bool WeaverPlugin::isHostImageLine() {
    return weaver_.isHostImageLine();
}

bool WeaverPlugin::isHostLogic() {
    return weaver_.isHostLogic();
}

bool WeaverPlugin::isHostVelmoraAudioUnit() {
    return weaver_.isHostVelmoraAudioUnit();
}

void WeaverPlugin::getEditorPosition(std::int32_t& x, std::int32_t& y) {
    weaver_.getEditorPosition(x, y);
}

void WeaverPlugin::editorIdle() {
    weaver_.editorIdle();
}

// The manager is reached through a global, not through this weaver, so the poll is skipped while
// that pointer is null.
void WeaverPlugin::pollPresetLibrary() {
    // Instances join and leave the library on the UI thread, as this poll runs.
    if (gPresetManager != nullptr) gPresetManager->pollForChanges();
}

// Called on the class, not on weaver_: the mapping gets only the index. Test its result for a
// negative value before passing it to getInputSource.
std::int32_t WeaverPlugin::inputPortOfParameter(std::int32_t index) {
    return CWeaver::inputPortOfParameter(index);
}

std::int32_t WeaverPlugin::getInputSource(std::int32_t inputPort) {
    return weaver_.getInputSource(inputPort);
}

std::int32_t WeaverPlugin::getSequencerStep() {
    return weaver_.getSequencerStep();
}

std::int32_t WeaverPlugin::takeLfoCycleFlag(std::int32_t lfo) {
    return weaver_.takeLfoCycleFlag(lfo);
}

// Only the chosen side is called, so taking the right input's activity leaves the left one's
// pending, and the other way round.
std::int32_t WeaverPlugin::takeInputActivity(bool right) {
    return right ? weaver_.takeRightInputActivity() : weaver_.takeLeftInputActivity();
}

std::int32_t WeaverPlugin::takeSecondLfoCycleFlag() {
    return weaver_.takeSecondLfoCycleFlag();
}

std::int32_t WeaverPlugin::getFollowerGate(std::int32_t follower) {
    return weaver_.getFollowerGate(follower);
}

std::int32_t WeaverPlugin::takeMidiActivity() {
    return weaver_.takeMidiActivity();
}

std::int32_t WeaverPlugin::getMidiChannel() {
    return weaver_.getMidiChannel();
}

void WeaverPlugin::setMidiChannel(std::int32_t channel) {
    weaver_.setMidiChannel(channel);
}

// Without this override the base class would answer 0 for good, and the editor could not tell that
// the indexes it holds have gone stale.
long long WeaverPlugin::getTreeChanges() {
    return weaver_.getTreeChanges();
}

std::int32_t WeaverPlugin::getBankCount() {
    return weaver_.getBankCount();
}

std::int32_t WeaverPlugin::getSubBankCount(std::int32_t bank) {
    return weaver_.getSubBankCount(bank);
}

std::int32_t WeaverPlugin::getPresetCount(std::int32_t bank, std::int32_t subBank) {
    return weaver_.getPresetCount(bank, subBank);
}

bool WeaverPlugin::isUserBank(std::int32_t bank) {
    return weaver_.isUserBank(bank);
}

std::string WeaverPlugin::getBankName(std::int32_t bank) {
    return weaver_.getBankName(bank);
}

std::string WeaverPlugin::getSubBankName(std::int32_t bank, std::int32_t subBank) {
    return weaver_.getSubBankName(bank, subBank);
}

std::string WeaverPlugin::getPresetName(std::int32_t bank, std::int32_t subBank,
                                        std::int32_t preset) {
    return weaver_.getPresetName(bank, subBank, preset);
}

std::int32_t WeaverPlugin::getCurrentBank() {
    return weaver_.getCurrentBank();
}

std::int32_t WeaverPlugin::getCurrentSubBank() {
    return weaver_.getCurrentSubBank();
}

std::int32_t WeaverPlugin::getCurrentPreset() {
    return weaver_.getCurrentPreset();
}

// Asks the weaver instead of using the base class's lookup by current indexes, which could give
// another entry's name once the selected entry is gone.
std::string WeaverPlugin::getSelectedName(std::int32_t level) {
    return weaver_.getSelectedName(level);
}

// Compares a single state value, so for one state this and isSoundOfAnotherEntry cannot both be
// true; any state other than their two makes both false.
bool WeaverPlugin::isSelectionGone() {
    return weaver_.getSelectionState() == CWeaver::SelectionState::Gone;
}

bool WeaverPlugin::isSoundOfAnotherEntry() {
    return weaver_.getSelectionState() == CWeaver::SelectionState::SoundDiffers;
}

bool WeaverPlugin::bankNameExists(const char* name) {
    return weaver_.bankNameExists(name);
}

bool WeaverPlugin::subBankNameExists(std::int32_t bank, const char* name) {
    return weaver_.subBankNameExists(name, bank);
}

// CWeaver takes the name first: (2, 5, "Pad") here becomes ("Pad", 2, 5) there. Bank and sub-bank
// have the same type, so the compiler would not notice if they were swapped.
bool WeaverPlugin::presetNameExists(std::int32_t bank, std::int32_t subBank, const char* name) {
    return weaver_.presetNameExists(name, bank, subBank);
}

void WeaverPlugin::selectPresetPath(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    weaver_.selectPresetPath(bank, subBank, preset);
}

void WeaverPlugin::setKeepParameters(bool keep) {
    weaver_.setKeepParameters(keep);
}

void WeaverPlugin::savePatch() {
    weaver_.savePatch();
}

void WeaverPlugin::saveAsNewBank() {
    weaver_.saveAsNewBank();
}

void WeaverPlugin::saveAsNewSubBank() {
    weaver_.saveAsNewSubBank();
}

void WeaverPlugin::saveAsNewPreset() {
    weaver_.saveAsNewPreset();
}

void WeaverPlugin::renameBank(std::int32_t bank, const char* name) {
    weaver_.renameBank(name, bank);
}

void WeaverPlugin::renameSubBank(std::int32_t bank, std::int32_t subBank, const char* name) {
    weaver_.renameSubBank(name, bank, subBank);
}

// The name moves to the front and the indexes keep their order: (1, 0, 7, "Bass") is passed on as
// ("Bass", 1, 0, 7).
void WeaverPlugin::renamePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset,
                                const char* name) {
    weaver_.renamePreset(name, bank, subBank, preset);
}

// The deletes go by index alone, so an index read before getTreeChanges moved on may hit another
// entry.
void WeaverPlugin::deleteBank(std::int32_t bank) {
    weaver_.deleteBank(bank);
}

void WeaverPlugin::deleteSubBank(std::int32_t bank, std::int32_t subBank) {
    weaver_.deleteSubBank(bank, subBank);
}

void WeaverPlugin::deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    weaver_.deletePreset(bank, subBank, preset);
}

// The caller owns the result and passes its plain pointer to the import and export calls below.
std::unique_ptr<CCPFileIO> WeaverPlugin::createFile() {
    return CWinFileIO::create(weaver_.getSettings());
}

const char* WeaverPlugin::bankFileExtension() {
    const PresetLibrarySettings* settings = weaver_.getSettings();
    // The text is copied into the member because the returned pointer must outlive this call.
    // Without settings it becomes an empty text, so the caller never gets null.
    extension_ = settings != nullptr ? settings->getExtension() : std::string();
    return extension_.c_str();
}

void WeaverPlugin::importBank(CCPFileIO* file) {
    weaver_.importBank(file);
}

void WeaverPlugin::exportBank(CCPFileIO* file) {
    weaver_.exportBank(file);
}

void WeaverPlugin::exportSubBank(CCPFileIO* file) {
    weaver_.exportSubBank(file);
}

void WeaverPlugin::exportPreset(CCPFileIO* file) {
    weaver_.exportPreset(file);
}

void WeaverPlugin::showMessage(const char* title, const char* text) {
    // The file-dialog library's message box; without the library, the process's own.
    const PresetLibrarySettings* settings = weaver_.getSettings();
    // The test for null comes first because the dialog call dereferences the settings. A negative
    // result means falling back; zero or more ends here. The fallback names its class explicitly,
    // since a plain showMessage call would come back to this override and recurse.
    if (settings == nullptr || showMessageDialog(*settings, 2, title, text, "OK", nullptr) < 0)
        TarnPlugin::showMessage(title, text);
}

namespace tw::editor {
namespace {

// The drawing libraries that the plug-in library brings into the host keep state made at their
// load (pixman's implementations, fontconfig's configuration) that they never free. From the
// plug-in library's load on they stay loaded even when the host unloads the plug-in, so that
// state stays theirs rather than becoming unreachable memory in the host.
bool keepDrawingLibrariesLoaded() {
    // RTLD_NOLOAD loads nothing: it only finds a library already in the process, and RTLD_NODELETE
    // then marks that one as permanent. A library that is not loaded gives null, which is harmless
    // here, so the results are dropped.
    for (const char* name : {"libcairo.so.2", "libX11.so.6"})
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // The value carries no information; it exists so that the call can initialise a constant.
    return true;
}

// Its initialiser runs the pinning as part of the library's static initialisation, not at the
// first editor.
const bool gDrawingLibrariesKept = keepDrawingLibrariesLoaded();

} // namespace

tw::plugin::EditorLink* createTarnEditor(CWeaver& weaver) {
    (void)gDrawingLibrariesKept;
    // Out of memory gives null instead of an exception passing into the caller.
    auto plugin = std::unique_ptr<TarnPlugin>(new (std::nothrow) WeaverPlugin(weaver));
    if (plugin == nullptr) return nullptr;
    // If this allocation fails, the constructor does not run, the adapter is still held by the
    // local pointer and is freed on return.
    return new (std::nothrow) TarnEditor(&weaver, std::move(plugin));
}

} // namespace tw::editor
