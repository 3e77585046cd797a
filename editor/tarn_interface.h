// TarnInterface: the editor's facade of the plug-in for its widgets. Beside the plug-in's 799
// parameters it answers the editor's own ids (editor_ids.h): a linked group sets its three
// members, an effect pair switch drives two parameters inversely, id 2000 is the cords'
// tension held by the router's cable panel. Every edit made through it marks the toolbar's
// preset name modified. It also offers the toolbar the preset tree and the bank file
// transfers. One is made at every opening of the editor.
// Thread: UI.
#pragma once

#include "gui/instrument_interface.h"

#include <cstdint>
#include <string>

class TarnEditor;
class TarnGuiInterface;
class TarnPlugin;

class TarnInterface : public InstrumentInterface {
public:
    // plugin may be null (then the widgets see neutral values); editor may be null.
    TarnInterface(TarnPlugin* plugin, TarnEditor* editor);

    void setParameter(std::int32_t id, float value) override;
    float getParameter(std::int32_t id) override;
    void getParameterValue(std::int32_t id, float& value, bool& alternate) override;
    std::int32_t getMidiController(std::int32_t id) override;
    void setMidiController(std::int32_t id, std::int32_t controller) override;
    void learnMidiController(std::int32_t id) override;
    std::int32_t getKnobMode() override;
    bool isAutomatable(std::int32_t id) override;
    void beginEdit(std::int32_t id) override;
    void endEdit(std::int32_t id) override;

    void setGuiLink(TarnGuiInterface* router) { router_ = router; }
    TarnGuiInterface* getGuiLink() const { return router_; }
    TarnPlugin* getTarnPlugin() const { return tarn_; }

    // Cables and modules.
    std::int32_t sourceOfInput(std::int32_t id);
    void disconnectInput(std::int32_t id, std::int32_t source);
    // filter 0..2, type 0..3.
    void setFilterType(std::int32_t filter, std::int32_t type);

    // Lamp sources.
    std::int32_t getSequencerStep();
    std::int32_t takeLfoCycleFlag(std::int32_t lfo);
    std::int32_t takeInputActivity(bool right);
    std::int32_t takeSecondLfoCycleFlag();
    // LFO 2's cycle flag, taken from the plug-in once per editor idle (before the widgets'
    // idle) and read by every lamp that shows it, so they all blink together.
    void sampleLfo2Cycle();
    std::int32_t lfo2CycleSample() const { return lfo2Cycle_; }
    std::int32_t getFollowerGate(std::int32_t follower);
    bool takeMidiActivity();
    std::int32_t getMidiChannel();
    void setMidiChannel(std::int32_t channel);

    // Preset tree.
    long long getTreeChanges();
    std::int32_t getBankCount();
    std::int32_t getSubBankCount(std::int32_t bank);
    std::int32_t getPresetCount(std::int32_t bank, std::int32_t subBank);
    bool isUserBank(std::int32_t bank);
    std::string getBankName(std::int32_t bank);
    std::string getSubBankName(std::int32_t bank, std::int32_t subBank);
    std::string getPresetName(std::int32_t bank, std::int32_t subBank, std::int32_t preset);
    std::int32_t getCurrentBank();
    std::int32_t getCurrentSubBank();
    std::int32_t getCurrentPreset();
    // The selection's names (kept while its entry is gone) and its state, as TarnPlugin.
    std::string getSelectedName(std::int32_t level);
    bool isSelectionGone();
    bool isSoundOfAnotherEntry();
    bool bankNameExists(const char* name);
    bool subBankNameExists(std::int32_t bank, const char* name);
    bool presetNameExists(std::int32_t bank, std::int32_t subBank, const char* name);
    // Loads the preset, resets the sequencer (359 on, then off) and clears the modified mark.
    void selectPreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset);
    // Within the current sub-bank only; nothing at its ends.
    void nextPreset();
    void previousPreset();
    void savePreset();
    // Saves into (bank, subBank, preset); an index at or past its level's count makes a new
    // entry there.
    void saveAs(std::int32_t bank, std::int32_t subBank, std::int32_t preset);
    void newBank();
    void newSubBank(std::int32_t bank);
    void newPreset(std::int32_t bank, std::int32_t subBank);
    // A rename also saves the program: the modified mark goes.
    void renameBank(std::int32_t bank, const char* name);
    void renameSubBank(std::int32_t bank, std::int32_t subBank, const char* name);
    void renamePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset,
                      const char* name);
    // Ignored when they would leave a level empty or no user bank.
    void deleteBank(std::int32_t bank);
    void deleteSubBank(std::int32_t bank, std::int32_t subBank);
    void deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset);

    // Bank files through the plug-in's file object and its dialogs; a cancelled dialog or a
    // failed file does nothing. An import leaves the modified mark as it is (the program is not
    // replaced).
    void importBank();
    void exportBank();
    void exportSubBank();
    void exportPreset();

    // A message dialog with one "OK" button.
    void showMessage(const char* title, const char* text);

private:
    enum class Export { Bank, SubBank, Preset };
    void exportWith(Export what);
    void markModified();
    void clearModified();
    // The plug-in's plain setParameter (the host is not told).
    void setPlain(std::int32_t index, float value);
    void setVoiceCount(float value);
    void setReleaseNotes(float value);
    // Calls f(index) for each host parameter (0..343) that id stands for.
    template <class F> void forHostParameters(std::int32_t id, F f);

    TarnGuiInterface* router_ = nullptr;
    TarnPlugin* tarn_;
    TarnEditor* editor_;
    std::int32_t lfo2Cycle_ = 0;
};
