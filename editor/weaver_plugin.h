// WeaverPlugin: the editor's view of the plug-in object CWeaver, and the factory through which
// the plug-in library makes its windowed editor object.
// Thread: as TarnPlugin.
#pragma once

#include "editor/tarn_plugin.h"

// A declaration is enough here because the class holds only a reference; the source file includes
// the full definition.
class CWeaver;

namespace tw::plugin {
// Named only as a return type. The source file needs TarnEditor's full definition to convert its
// pointer to this one.
class EditorLink;
}

// Overrides each operation of TarnPlugin, including those with a default body, so no default
// applies unless an override calls it, as showMessage does. It caches nothing from the weaver
// except the extension text, so each answer is as current as the call.
class WeaverPlugin final : public TarnPlugin {
public:
    // Stores the reference and calls nothing on the weaver, which must outlive this object.
    explicit WeaverPlugin(CWeaver& weaver) : weaver_(weaver) {}

    VstInstInterface* instrument() override;
    bool isHostFxpansion() override;
    bool isHostProTools() override;
    bool isHostDigitalPerformer() override;
    bool isHostImageLine() override;
    bool isHostLogic() override;
    bool isHostVelmoraAudioUnit() override;
    void getEditorPosition(std::int32_t& x, std::int32_t& y) override;
    void editorIdle() override;
    void pollPresetLibrary() override;
    std::int32_t inputPortOfParameter(std::int32_t index) override;
    std::int32_t getInputSource(std::int32_t inputPort) override;
    std::int32_t getSequencerStep() override;
    std::int32_t takeLfoCycleFlag(std::int32_t lfo) override;
    std::int32_t takeInputActivity(bool right) override;
    std::int32_t takeSecondLfoCycleFlag() override;
    std::int32_t getFollowerGate(std::int32_t follower) override;
    std::int32_t takeMidiActivity() override;
    std::int32_t getMidiChannel() override;
    void setMidiChannel(std::int32_t channel) override;
    // A caller that keeps bank, sub-bank or preset indexes should keep this count with them and
    // read them again when it differs.
    long long getTreeChanges() override;
    std::int32_t getBankCount() override;
    std::int32_t getSubBankCount(std::int32_t bank) override;
    std::int32_t getPresetCount(std::int32_t bank, std::int32_t subBank) override;
    bool isUserBank(std::int32_t bank) override;
    // Names are returned by value, so a caller may hold them across tree changes, unlike the
    // indexes.
    std::string getBankName(std::int32_t bank) override;
    std::string getSubBankName(std::int32_t bank, std::int32_t subBank) override;
    std::string getPresetName(std::int32_t bank, std::int32_t subBank,
                              std::int32_t preset) override;
    std::int32_t getCurrentBank() override;
    std::int32_t getCurrentSubBank() override;
    std::int32_t getCurrentPreset() override;
    std::string getSelectedName(std::int32_t level) override;
    bool isSelectionGone() override;
    bool isSoundOfAnotherEntry() override;
    bool bankNameExists(const char* name) override;
    bool subBankNameExists(std::int32_t bank, const char* name) override;
    bool presetNameExists(std::int32_t bank, std::int32_t subBank, const char* name) override;
    void selectPresetPath(std::int32_t bank, std::int32_t subBank, std::int32_t preset) override;
    void setKeepParameters(bool keep) override;
    void savePatch() override;
    void saveAsNewBank() override;
    void saveAsNewSubBank() override;
    void saveAsNewPreset() override;
    void renameBank(std::int32_t bank, const char* name) override;
    void renameSubBank(std::int32_t bank, std::int32_t subBank, const char* name) override;
    void renamePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset,
                      const char* name) override;
    void deleteBank(std::int32_t bank) override;
    void deleteSubBank(std::int32_t bank, std::int32_t subBank) override;
    void deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset) override;
    std::unique_ptr<CCPFileIO> createFile() override;
    // The pointer stays valid until the next call or the end of this object; copy the text to keep
    // it longer.
    const char* bankFileExtension() override;
    void importBank(CCPFileIO* file) override;
    void exportBank(CCPFileIO* file) override;
    void exportSubBank(CCPFileIO* file) override;
    void exportPreset(CCPFileIO* file) override;
    void showMessage(const char* title, const char* text) override;

private:
    // Not owned. As a reference it cannot be null or rebound, so one adapter serves one weaver for
    // life.
    CWeaver& weaver_;
    // Backs the pointer returned by bankFileExtension, which rewrites it on each call; nothing
    // else uses it.
    std::string extension_;
};

namespace tw::editor {

// The plug-in's windowed editor object; it registers with the plug-in, which owns it.
tw::plugin::EditorLink* createTarnEditor(CWeaver& weaver);

} // namespace tw::editor
