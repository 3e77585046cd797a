/*
 * Takes the widgets' edits and questions and passes them to the plug-in, translating editor ids on
 * the way. A linked group or effect pair stands for several parameters, the two voice counts limit
 * each other, and the cord tension stays inside the editor. Preset actions combine plug-in calls
 * with the toolbar's modified mark, so the order of their steps matters. Without a plug-in object
 * the queries answer with zero, false or an empty name and the actions do nothing.
 */
#include "editor/tarn_interface.h"

#include "editor/editor_ids.h"
#include "editor/tarn_editor.h"
#include "editor/tarn_gui_interface.h"
#include "editor/tarn_plugin.h"
#include "plugin/saturating_cast.h"
#include "plugin/value_tapers.h"
#include "plugin/vst_inst_interface.h"
#include "presets/file_io.h"

#include <cmath>

namespace tw::editor {

// Turns the voice count setting into a number of voices. A unit setting of 0.5 gives 0.5 * 13 +
// 0.5 = 7, so 8 voices; 1.0 gives 13 and so 32.
std::int32_t voiceLimit(float voiceCountValue) noexcept {
    // The plug-in core's rule: thirteen steps of 1..12 voices, then 16, then 32.
    const std::int32_t n = plugin::saturatingTrunc(
        static_cast<double>(plugin::unitSetting(voiceCountValue)) * 13.0 + 0.5);
    if (n < 12) return n < 0 ? 1 : n + 1;
    return n == 12 ? 16 : 32;
}

} // namespace tw::editor

using namespace tw::editor;

namespace {

// The release voice count that a value of 523 stands for.
std::int32_t releaseVoices(float value) {
    // Rounds to one of 64 steps: 0 stands for 1 voice and 1.0 for 64.
    return tw::plugin::saturatingTrunc(static_cast<double>(value) * 63.0 + 0.5) + 1;
}

// The inverse of releaseVoices: a limit of 8 gives 7/63, which reads back as 8.
float releaseValueFor(std::int32_t limit) {
    return static_cast<float>(limit - 1) / 63.0f;
}

} // namespace

// plugin may be null; the base then gets no instrument, and the methods below test tarn_ before
// using it.
TarnInterface::TarnInterface(TarnPlugin* plugin, TarnEditor* editor)
    : InstrumentInterface(plugin != nullptr ? plugin->instrument() : nullptr), tarn_(plugin),
      editor_(editor) {}

void TarnInterface::markModified() {
    if (router_ != nullptr) router_->markPresetModified();
}

void TarnInterface::clearModified() {
    if (router_ != nullptr) router_->clearPresetModified();
}

// Writes to the plug-in without the id translation and without touching the modified mark.
// setVoiceCount and setReleaseNotes use it to store values that are already limited.
void TarnInterface::setPlain(std::int32_t index, float value) {
    if (VstInstInterface* p = getPlugin()) p->setParameter(index, value);
}

// Keeps the release count within the voice count. The release value is lowered first, so the
// plug-in does not hold a release count above the new limit in between. For a limit of 8, a
// release value of 1.0 (64 voices) becomes 7/63; raising the voice count leaves the release value
// as it is.
void TarnInterface::setVoiceCount(float value) {
    const std::int32_t limit = voiceLimit(value);
    if (releaseVoices(InstrumentInterface::getParameter(kReleaseNotes)) > limit)
        setPlain(kReleaseNotes, releaseValueFor(limit));
    setPlain(kVoiceCount, value);
}

// The same rule from the other side: a request above the current voice limit is stored as the
// limit, and one within it is stored unchanged, not rounded to a step.
void TarnInterface::setReleaseNotes(float value) {
    const std::int32_t limit = voiceLimit(InstrumentInterface::getParameter(kVoiceCount));
    setPlain(kReleaseNotes, releaseVoices(value) > limit ? releaseValueFor(limit) : value);
}

// Sorts an edit by the kind of its id. The modified mark is set first for every id, including the
// cord tension, so callers that want a clean mark afterwards must clear it after their last call.
void TarnInterface::setParameter(std::int32_t id, float value) {
    markModified();
    if (isGroup(id)) {
        for (const std::int32_t member : groupMembers(id))
            InstrumentInterface::setParameter(member, value);
    } else if (isEffectPair(id)) {
        const float members = value < 0.5f ? 1.0f : 0.0f;
        for (const std::int32_t member : pairMembers(id))
            setParameter(member, members);
    } else if (id == kVoiceCount) {
        setVoiceCount(value);
    } else if (id == kReleaseNotes) {
        setReleaseNotes(value);
    } else if (id == kCordTension) {
        // Not a plug-in parameter: the value goes to the cable panel through the router and is
        // read back the same way in getParameter.
        if (router_ != nullptr) router_->setCableStiffness(value);
    } else {
        InstrumentInterface::setParameter(id, value);
    }
}

float TarnInterface::getParameter(std::int32_t id) {
    // Edits write the same value to every member, so the first one can speak for the group.
    if (isGroup(id)) return InstrumentInterface::getParameter(groupMembers(id)[0]);
    if (isEffectPair(id)) {
        // The pair counts as on only when both members are at least 0.5; one member alone gives 0.
        const auto m = pairMembers(id);
        return InstrumentInterface::getParameter(m[0]) >= 0.5f &&
                       InstrumentInterface::getParameter(m[1]) >= 0.5f
                   ? 1.0f
                   : 0.0f;
    }
    if (id >= kFirstNextStep && id <= kLastNextStep) {
        // The centre of the tenth the stored value lies in.
        const double v = InstrumentInterface::getParameter(id);
        // Gives every value within a step the same answer: 0.37 becomes 3.7, is cut to 3, and
        // returns 3.5 / 10 = 0.35.
        return static_cast<float>((tw::plugin::saturatingTrunc(v * 10.0) + 0.5) / 10.0);
    }
    if (id == kCordTension) return router_ != nullptr ? router_->getCableStiffness() : 0.0f;
    return InstrumentInterface::getParameter(id);
}

void TarnInterface::getParameterValue(std::int32_t id, float& value, bool& alternate) {
    value = getParameter(id);
    alternate = false;
}

std::int32_t TarnInterface::getMidiController(std::int32_t id) {
    return InstrumentInterface::getMidiController(isMidiGroup(id) ? groupMembers(id)[0] : id);
}

// A group's controller is written to each member, so that reading only the first one in
// getMidiController gives the right answer for all.
void TarnInterface::setMidiController(std::int32_t id, std::int32_t controller) {
    if (!isMidiGroup(id)) return InstrumentInterface::setMidiController(id, controller);
    for (const std::int32_t member : groupMembers(id))
        InstrumentInterface::setMidiController(member, controller);
}

void TarnInterface::learnMidiController(std::int32_t id) {
    if (!isMidiGroup(id)) return InstrumentInterface::learnMidiController(id);
    for (const std::int32_t member : groupMembers(id))
        InstrumentInterface::learnMidiController(member);
}

// For the hosts tested here the mode is fixed at 2, whatever the editor holds; elsewhere the
// editor's own setting decides, or 0 without an editor.
std::int32_t TarnInterface::getKnobMode() {
    if (tarn_ != nullptr &&
        (tarn_->isHostFxpansion() || tarn_->isHostProTools() || tarn_->isHostDigitalPerformer() ||
         tarn_->isHostImageLine() || tarn_->isHostLogic() || tarn_->isHostVelmoraAudioUnit()))
        return 2;
    return editor_ != nullptr ? editor_->getKnobMode() : 0;
}

// A group of setting 2 or 4 is judged by its first member, since its own id is not a parameter
// index. Other ids must lie in 0..kLastLearnable.
bool TarnInterface::isAutomatable(std::int32_t id) {
    const std::int32_t k = groupSetting(id);
    if (k == 2 || k == 4) return isAutomatable(groupMembers(id)[0]);
    return id >= 0 && id <= kLastLearnable;
}

// Calls f for each parameter behind id that the host knows. isAutomatable alone is not enough,
// because its range is tested against a different limit; group members above kLastHostParameter
// are left out one by one.
template <class F> void TarnInterface::forHostParameters(std::int32_t id, F f) {
    if (!isAutomatable(id)) return;
    if (isGroup(id)) {
        for (const std::int32_t member : groupMembers(id))
            if (member <= kLastHostParameter) f(member);
    } else if (id <= kLastHostParameter) {
        f(id);
    }
}

// A group opens one gesture per member. endEdit walks the same list through forHostParameters, so
// each gesture begun here gets its matching end.
void TarnInterface::beginEdit(std::int32_t id) {
    forHostParameters(id, [this](std::int32_t index) { InstrumentInterface::beginEdit(index); });
}

void TarnInterface::endEdit(std::int32_t id) {
    forHostParameters(id, [this](std::int32_t index) { InstrumentInterface::endEdit(index); });
}

// --- cables and modules -------------------------------------------------------------------------

std::int32_t TarnInterface::sourceOfInput(std::int32_t id) {
    if (tarn_ == nullptr) return -1;
    // A cable group has no input port of its own, so its first member is looked up instead. The
    // answer is -1 when the id has no port.
    const std::int32_t k = groupSetting(id);
    if (k >= kFirstCableSetting && k <= kLastCableSetting) id = groupMembers(id)[0];
    const std::int32_t port = tarn_->inputPortOfParameter(id);
    return port < 0 ? -1 : tarn_->getInputSource(port);
}

void TarnInterface::disconnectInput(std::int32_t id, std::int32_t source) {
    // The source number itself is the parameter value, not scaled to 0..1. Every negative source
    // is written as -1.
    setParameter(id, static_cast<float>(source < 0 ? -1 : source));
    markModified();
}

void TarnInterface::setFilterType(std::int32_t filter, std::int32_t type) {
    static constexpr std::int32_t kFilterSelectors[] = {433, 438, 443};
    if (filter < 0 || filter > 2) return;
    // Spreads types 0..3 evenly over the unit range: type 2 is stored as 2/3. A filter index
    // outside 0..2 has been turned away above, since it would read past the table.
    setPlain(kFilterSelectors[filter], static_cast<float>(type) / 3.0f);
}

// --- lamp sources -------------------------------------------------------------------------------

std::int32_t TarnInterface::getSequencerStep() {
    // This query and the ones after it answer 0 or false without a plug-in, so the widgets that
    // poll them need no test of their own.
    return tarn_ != nullptr ? tarn_->getSequencerStep() : 0;
}

std::int32_t TarnInterface::takeLfoCycleFlag(std::int32_t lfo) {
    return tarn_ != nullptr ? tarn_->takeLfoCycleFlag(lfo) : 0;
}

std::int32_t TarnInterface::takeInputActivity(bool right) {
    return tarn_ != nullptr ? tarn_->takeInputActivity(right) : 0;
}

std::int32_t TarnInterface::takeSecondLfoCycleFlag() {
    return tarn_ != nullptr ? tarn_->takeSecondLfoCycleFlag() : 0;
}

// Holds the flag of LFO index 1 as 0 or 1 until the next call. The editor calls this once per
// visible idle, ahead of the widgets.
void TarnInterface::sampleLfo2Cycle() {
    lfo2Cycle_ = takeLfoCycleFlag(1) != 0 ? 1 : 0;
}

std::int32_t TarnInterface::getFollowerGate(std::int32_t follower) {
    return tarn_ != nullptr ? tarn_->getFollowerGate(follower) : 0;
}

bool TarnInterface::takeMidiActivity() {
    return tarn_ != nullptr && tarn_->takeMidiActivity() != 0;
}

std::int32_t TarnInterface::getMidiChannel() {
    return tarn_ != nullptr ? tarn_->getMidiChannel() : 0;
}

void TarnInterface::setMidiChannel(std::int32_t channel) {
    if (tarn_ != nullptr) tarn_->setMidiChannel(channel);
}

// --- preset tree --------------------------------------------------------------------------------

long long TarnInterface::getTreeChanges() {
    // Without a plug-in the counts in this section are 0 and the names empty, so a loop over the
    // preset tree simply runs zero times.
    return tarn_ != nullptr ? tarn_->getTreeChanges() : 0;
}

std::int32_t TarnInterface::getBankCount() {
    return tarn_ != nullptr ? tarn_->getBankCount() : 0;
}

std::int32_t TarnInterface::getSubBankCount(std::int32_t bank) {
    return tarn_ != nullptr ? tarn_->getSubBankCount(bank) : 0;
}

std::int32_t TarnInterface::getPresetCount(std::int32_t bank, std::int32_t subBank) {
    return tarn_ != nullptr ? tarn_->getPresetCount(bank, subBank) : 0;
}

bool TarnInterface::isUserBank(std::int32_t bank) {
    return tarn_ != nullptr && tarn_->isUserBank(bank);
}

std::string TarnInterface::getBankName(std::int32_t bank) {
    return tarn_ != nullptr ? tarn_->getBankName(bank) : std::string();
}

std::string TarnInterface::getSubBankName(std::int32_t bank, std::int32_t subBank) {
    return tarn_ != nullptr ? tarn_->getSubBankName(bank, subBank) : std::string();
}

std::string TarnInterface::getPresetName(std::int32_t bank, std::int32_t subBank,
                                         std::int32_t preset) {
    return tarn_ != nullptr ? tarn_->getPresetName(bank, subBank, preset) : std::string();
}

std::int32_t TarnInterface::getCurrentBank() {
    return tarn_ != nullptr ? tarn_->getCurrentBank() : 0;
}

std::int32_t TarnInterface::getCurrentSubBank() {
    return tarn_ != nullptr ? tarn_->getCurrentSubBank() : 0;
}

std::int32_t TarnInterface::getCurrentPreset() {
    return tarn_ != nullptr ? tarn_->getCurrentPreset() : 0;
}

std::string TarnInterface::getSelectedName(std::int32_t level) {
    return tarn_ != nullptr ? tarn_->getSelectedName(level) : std::string();
}

bool TarnInterface::isSelectionGone() {
    return tarn_ != nullptr && tarn_->isSelectionGone();
}

bool TarnInterface::isSoundOfAnotherEntry() {
    return tarn_ != nullptr && tarn_->isSoundOfAnotherEntry();
}

bool TarnInterface::bankNameExists(const char* name) {
    return tarn_ != nullptr && tarn_->bankNameExists(name);
}

bool TarnInterface::subBankNameExists(std::int32_t bank, const char* name) {
    return tarn_ != nullptr && tarn_->subBankNameExists(bank, name);
}

bool TarnInterface::presetNameExists(std::int32_t bank, std::int32_t subBank, const char* name) {
    return tarn_ != nullptr && tarn_->presetNameExists(bank, subBank, name);
}

// Loads an entry, then switches kSequencerOff on and off again, which leaves it at 0. Both writes
// go through setParameter and set the modified mark, so clearModified has to come last or a
// freshly chosen preset would show as changed.
void TarnInterface::selectPreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    if (tarn_ == nullptr) return;
    tarn_->selectPresetPath(bank, subBank, preset);
    setParameter(kSequencerOff, 1.0f);
    setParameter(kSequencerOff, 0.0f);
    clearModified();
}

// Moves within the current sub-bank only and does not wrap: with 4 presets and number 3 selected,
// next is 4 and nothing happens. previousPreset stops at 0 in the same way.
void TarnInterface::nextPreset() {
    const std::int32_t bank = getCurrentBank();
    const std::int32_t subBank = getCurrentSubBank();
    const std::int32_t next = getCurrentPreset() + 1;
    if (next < getPresetCount(bank, subBank)) selectPreset(bank, subBank, next);
}

void TarnInterface::previousPreset() {
    const std::int32_t previous = getCurrentPreset() - 1;
    if (previous >= 0) selectPreset(getCurrentBank(), getCurrentSubBank(), previous);
}

void TarnInterface::savePreset() {
    if (tarn_ == nullptr) return;
    tarn_->savePatch();
    clearModified();
}

// An index at or past the end of its level asks for a new entry there. The outermost level is
// tested first: with 3 banks, bank 3 makes a new bank and the other two indices are ignored.
void TarnInterface::saveAs(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    if (tarn_ == nullptr) return;
    if (bank >= getBankCount()) {
        newBank();
    } else if (subBank >= getSubBankCount(bank)) {
        newSubBank(bank);
    } else if (preset >= getPresetCount(bank, subBank)) {
        newPreset(bank, subBank);
    } else {
        // Selected without loading its sound: the current sound is what is saved.
        tarn_->setKeepParameters(true);
        selectPreset(bank, subBank, preset);
        tarn_->setKeepParameters(false);
    }
    // Reached from all four branches, so the save and the clearing of the modified mark happen for
    // new and existing entries alike.
    savePreset();
}

void TarnInterface::newBank() {
    if (tarn_ != nullptr) tarn_->saveAsNewBank();
}

void TarnInterface::newSubBank(std::int32_t bank) {
    if (tarn_ == nullptr) return;
    // saveAsNewSubBank takes no bank, so the target is chosen by selecting the bank's first entry.
    // Parameters are kept during that selection, or the sound to be saved would be replaced by the
    // selected one.
    tarn_->setKeepParameters(true);
    selectPreset(bank, 0, 0);
    tarn_->setKeepParameters(false);
    tarn_->saveAsNewSubBank();
}

void TarnInterface::newPreset(std::int32_t bank, std::int32_t subBank) {
    if (tarn_ == nullptr) return;
    // The same steps one level down: selecting the sub-bank's first preset tells saveAsNewPreset
    // where to work, while the current sound is kept.
    tarn_->setKeepParameters(true);
    selectPreset(bank, subBank, 0);
    tarn_->setKeepParameters(false);
    tarn_->saveAsNewPreset();
}

void TarnInterface::renameBank(std::int32_t bank, const char* name) {
    if (tarn_ == nullptr) return;
    tarn_->renameBank(bank, name);
    clearModified();
}

void TarnInterface::renameSubBank(std::int32_t bank, std::int32_t subBank, const char* name) {
    if (tarn_ == nullptr) return;
    tarn_->renameSubBank(bank, subBank, name);
    clearModified();
}

void TarnInterface::renamePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset,
                                 const char* name) {
    if (tarn_ == nullptr) return;
    tarn_->renamePreset(bank, subBank, preset, name);
    clearModified();
}

// Deletes only while at least two user banks exist, so one always remains. With 5 banks of which
// one is a user bank, the call does nothing.
void TarnInterface::deleteBank(std::int32_t bank) {
    if (tarn_ == nullptr) return;
    const std::int32_t banks = getBankCount();
    std::int32_t userBanks = 0;
    for (std::int32_t i = 0; i < banks; ++i)
        userBanks += isUserBank(i) ? 1 : 0;
    if (banks < 2 || userBanks < 2) return;
    tarn_->deleteBank(bank);
}

void TarnInterface::deleteSubBank(std::int32_t bank, std::int32_t subBank) {
    // The last sub-bank of a bank is kept, as deletePreset keeps the last preset of a sub-bank.
    if (tarn_ != nullptr && getSubBankCount(bank) >= 2) tarn_->deleteSubBank(bank, subBank);
}

void TarnInterface::deletePreset(std::int32_t bank, std::int32_t subBank, std::int32_t preset) {
    if (tarn_ != nullptr && getPresetCount(bank, subBank) >= 2)
        tarn_->deletePreset(bank, subBank, preset);
}

// --- bank files ---------------------------------------------------------------------------------

void TarnInterface::importBank() {
    if (tarn_ == nullptr) return;
    std::unique_ptr<CCPFileIO> file = tarn_->createFile();
    if (file == nullptr) return;
    // Only a result of 0 means that a file was chosen and opened; any other ends the import
    // without a message from here.
    if (file->openWithDialog(nullptr, nullptr, nullptr, nullptr) == 0) {
        tarn_->importBank(file.get());
    }
}

// The shared path of the three exports: it makes the file object, asks for a name and lets the
// plug-in write the chosen part. Results other than 0 and kFileNotOpened skip the writing
// silently.
void TarnInterface::exportWith(Export what) {
    if (tarn_ == nullptr) return;
    std::unique_ptr<CCPFileIO> file = tarn_->createFile();
    if (file == nullptr) return;
    const int opened = file->saveWithDialog(nullptr, tarn_->bankFileExtension(), nullptr);
    // A file chosen that cannot be written (no regular file) fails in the export, which says so.
    if (opened == 0 || opened == kFileNotOpened) {
        switch (what) {
        case Export::Bank:
            tarn_->exportBank(file.get());
            break;
        case Export::SubBank:
            tarn_->exportSubBank(file.get());
            break;
        case Export::Preset:
            tarn_->exportPreset(file.get());
            break;
        }
    }
    // Runs after a skipped export too. The file object itself is released when the function
    // returns.
    file->close();
}

void TarnInterface::exportBank() {
    exportWith(Export::Bank);
}

void TarnInterface::exportSubBank() {
    exportWith(Export::SubBank);
}

void TarnInterface::exportPreset() {
    exportWith(Export::Preset);
}

void TarnInterface::showMessage(const char* title, const char* text) {
    if (tarn_ != nullptr) tarn_->showMessage(title, text);
}
