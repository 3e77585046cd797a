// PresetSelection: the plug-in instance's view of the shared preset tree. The selection is the
// names of the bank, sub-bank and preset (savedBankName ...); the indexes and counts are where
// those names stood when the tree last changed (generation: the library's treeChanges then).
// Whenever the tree has changed since, the indexes are found again by the names; a level whose
// name is gone keeps its name and takes the index -1 (gone names the first such level). Besides:
// the names written into the program's path, the names of the preset whose sound was last
// loaded or saved, and the requests for the next save. Thread: guarded by the plug-in's
// selection mutex (the audio thread never touches it).
#pragma once

#include "plugin/saturating_cast.h"

#include <cstddef>
#include <cstdint>

namespace tw::plugin {

// An index below 0 wraps to the last entry, one at or above the count to the first; an empty
// level gives 0.
inline std::int32_t wrapSelect(std::int32_t index, std::int32_t count) {
    if (count <= 0) return 0;
    if (index < 0) return count - 1;
    if (index >= count) return 0;
    return index;
}

// A selector's index from its stored fraction and the level's count.
inline std::int32_t selectorIndex(float v, std::int32_t count) {
    std::int32_t index = saturatingTrunc(static_cast<double>(v) * count + 0.5);
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    return index;
}

// A selector word of a level: index / count (0 for an empty level or a gone entry).
inline float selectorFraction(std::int32_t index, std::int32_t count) {
    return count > 0 && index >= 0 ? static_cast<float>(index) / static_cast<float>(count) : 0.0f;
}

struct PresetSelection {
    static constexpr std::size_t kNameSize = 1024;
    // Which level of the selection is gone (none, or the first one missing).
    enum Gone : std::int32_t { kNothingGone = 0, kBankGone = 1, kSubBankGone = 2, kPresetGone = 3 };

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
    long long generation = -1;
    std::int32_t gone = kNothingGone;
    // The preset whose sound the program holds (empty: none known).
    char soundBankName[kNameSize] = {};
    char soundSubBankName[kNameSize] = {};
    char soundPresetName[kNameSize] = {};
};

} // namespace tw::plugin
