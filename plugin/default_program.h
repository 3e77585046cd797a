// The default program "defaut": the neutral patch that every preset load starts from. It
// unplugs every cable, sets each module to a resting value and fills the rack slots with their
// default modules, writing the ProgramRecord only; the caller re-applies the record to the
// engine and the editor afterwards.
#pragma once

#include "plugin/parameter_index.h"

#include <cstdint>

namespace tw::plugin {

struct ProgramRecord;

// The plug-in's parameter entry point (setParameter: store, apply, tell the editor). The
// plug-in class implements it; its signature matches the host-facing setParameter.
class ParameterSetter {
public:
    virtual void setParameter(std::int32_t index, float value) = 0;

protected:
    ~ParameterSetter() = default;
};

inline constexpr char kDefaultProgramName[] = "defaut";

// First empties the twelve rack slots through setter.setParameter(391..402, -1) so the editor
// takes every module panel out of the racks; then writes "defaut" and its terminator at the
// start of the name field, the version word, and every parameter word but the three preset
// selectors (words 695..697), directly into the record. The preset path, the rest of the name
// field, the MIDI channel word and the free words 572, 582 and 701 keep their values.
// Thread: the preset load's (UI, or the MIDI thread for a program change); no allocation.
void initDefaultProgram(ProgramRecord& record, ParameterSetter& setter);

} // namespace tw::plugin
