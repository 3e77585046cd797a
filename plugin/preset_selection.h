// PresetSelection: the plug-in instance's view of the shared preset tree: the selected bank,
// sub-bank and preset, the level counts that go with them, the names written into the
// program's path and the names by which the selection is found again after the tree changes,
// and the requests for the next save. Thread: UI (a MIDI program change excepted).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw::plugin {

struct PresetSelection {
    static constexpr std::size_t kNameSize = 1024;

    std::int32_t keepParameters = 0;
    std::int32_t bankCount = 0;
    std::int32_t subBankCount = 0;
    std::int32_t presetCount = 0;
    char currentBankName[kNameSize] = {};
    char currentSubBankName[kNameSize] = {};
    char currentPresetName[kNameSize] = {};
    char savedBankName[kNameSize] = {};
    char savedSubBankName[kNameSize] = {};
    char savedPresetName[kNameSize] = {};
    std::int32_t currentPreset = 0;
    std::int32_t currentSubBank = 0;
    std::int32_t currentBank = 0;
    std::int32_t newPresetPending = 0;
    std::int32_t newSubBankPending = 0;
    std::int32_t newBankPending = 0;
};

} // namespace tw::plugin
