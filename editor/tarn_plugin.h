// TarnPlugin: what the editor and its widget facade ask of the plug-in object beyond the
// VstInstInterface operations: host checks, the editor's position and idle hook, cable ports,
// lamp sources, the MIDI receive channel and the preset tree. The plug-in library answers it
// with WeaverPlugin (over CWeaver); tests answer it with a fake plug-in.
// Thread: UI, except the lamp reads (any thread; each take* clears what it reports).
#pragma once

#include "platform/dialogs/dialogs.h"

#include <cstdint>
#include <memory>
#include <string>

class CCPFileIO;
class VstInstInterface;

class TarnPlugin {
public:
    virtual ~TarnPlugin() = default;

    // The plug-in's interface for widgets (parameters, texts, learn, edits, window size).
    virtual VstInstInterface* instrument() = 0;

    // Host checks (prefixes of the host's vendor string).
    virtual bool isHostFxpansion() = 0;
    virtual bool isHostProTools() = 0;
    virtual bool isHostDigitalPerformer() = 0;
    virtual bool isHostImageLine() = 0;
    virtual bool isHostLogic() = 0;
    virtual bool isHostVelmoraAudioUnit() = 0;

    // The editor window's position in the host's window, and the plug-in's idle hook.
    virtual void getEditorPosition(std::int32_t& x, std::int32_t& y) = 0;
    virtual void editorIdle() = 0;
    // Asks the shared preset library whether another process changed it.
    virtual void pollPresetLibrary() = 0;

    // Cable ports: the input port of a cable parameter (negative for none) and the output port
    // feeding an input port (-1 none).
    virtual std::int32_t inputPortOfParameter(std::int32_t index) = 0;
    virtual std::int32_t getInputSource(std::int32_t inputPort) = 0;

    // Lamp sources.
    virtual std::int32_t getSequencerStep() = 0;
    virtual std::int32_t takeLfoCycleFlag(std::int32_t lfo) = 0;
    virtual std::int32_t takeInputActivity(bool right) = 0;
    virtual std::int32_t takeSecondLfoCycleFlag() = 0;
    virtual std::int32_t getFollowerGate(std::int32_t follower) = 0;
    virtual std::int32_t takeMidiActivity() = 0;

    // MIDI receive channel: 0 all, 1 to 16.
    virtual std::int32_t getMidiChannel() = 0;
    virtual void setMidiChannel(std::int32_t channel) = 0;

    // Preset tree (indexes from 0). getTreeChanges counts the tree's changes: indexes read
    // before it moved on may name other entries now (a tree that never changes keeps 0).
    virtual long long getTreeChanges() { return 0; }
    virtual std::int32_t getBankCount() = 0;
    virtual std::int32_t getSubBankCount(std::int32_t bank) = 0;
    virtual std::int32_t getPresetCount(std::int32_t bank, std::int32_t subBank) = 0;
    virtual bool isUserBank(std::int32_t bank) = 0;
    virtual std::string getBankName(std::int32_t bank) = 0;
    virtual std::string getSubBankName(std::int32_t bank, std::int32_t subBank) = 0;
    virtual std::string getPresetName(std::int32_t bank, std::int32_t subBank,
                                      std::int32_t preset) = 0;
    virtual std::int32_t getCurrentBank() = 0;
    virtual std::int32_t getCurrentSubBank() = 0;
    virtual std::int32_t getCurrentPreset() = 0;
    // The selection's name of level 0 (bank), 1 (sub-bank) or 2 (preset), also when its entry
    // is gone; and whether it is gone, or the sound is not the selected preset's (a selection
    // moved without loading, a restored program of another entry).
    virtual std::string getSelectedName(std::int32_t level) {
        const std::int32_t bank = getCurrentBank();
        if (level == 0) return getBankName(bank);
        if (level == 1) return getSubBankName(bank, getCurrentSubBank());
        return getPresetName(bank, getCurrentSubBank(), getCurrentPreset());
    }
    virtual bool isSelectionGone() { return false; }
    virtual bool isSoundOfAnotherEntry() { return false; }
    virtual bool bankNameExists(const char* name) = 0;
    virtual bool subBankNameExists(std::int32_t bank, const char* name) = 0;
    virtual bool presetNameExists(std::int32_t bank, std::int32_t subBank, const char* name) = 0;
    // Each index wrapped into range, then the preset is loaded (unless the keep flag is on).
    virtual void selectPresetPath(std::int32_t bank, std::int32_t subBank, std::int32_t preset) = 0;
    virtual void setKeepParameters(bool keep) = 0;
    virtual void savePatch() = 0;
    virtual void saveAsNewBank() = 0;
    virtual void saveAsNewSubBank() = 0;
    virtual void saveAsNewPreset() = 0;
    virtual void renameBank(std::int32_t bank, const char* name) = 0;
    virtual void renameSubBank(std::int32_t bank, std::int32_t subBank, const char* name) = 0;
    virtual void renamePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset,
                              const char* name) = 0;
    virtual void deleteBank(std::int32_t bank) = 0;
    virtual void deleteSubBank(std::int32_t bank, std::int32_t subBank) = 0;
    virtual void deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset) = 0;

    // Bank files: a file object bound to the plug-in's preset-library settings, and the
    // transfers through it.
    virtual std::unique_ptr<CCPFileIO> createFile() = 0;
    virtual const char* bankFileExtension() = 0;
    virtual void importBank(CCPFileIO* file) = 0;
    virtual void exportBank(CCPFileIO* file) = 0;
    virtual void exportSubBank(CCPFileIO* file) = 0;
    virtual void exportPreset(CCPFileIO* file) = 0;

    // A message with one "OK" button, through the plug-in's dialogs.
    virtual void showMessage(const char* title, const char* text) {
        platform::dialogs::showAlert(title, text);
    }
};
