// The factory presets as their designer keeps them: each a list of "IDENTIFIER=value" words
// applied over the default program (a value is a number, or an output identifier for a cable
// input). The design tool turns them into the text patches kept under factory/banks.
#pragma once

#include <string>
#include <vector>

namespace factory_design {

struct PresetDesign {
    const char* bank;
    const char* subBank;
    const char* name;
    std::string settings; // "IDENTIFIER=value" words separated by blanks
};

// Every factory preset.
const std::vector<PresetDesign>& presetDesigns();

} // namespace factory_design
