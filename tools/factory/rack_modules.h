// The modules that the editor shows only while one of the two racks' slots holds them (filters,
// LFO 1, shifter, formant filter in the two-unit rack; envelopes 1 to 6, trigger delay, noise,
// ring modulator, envelope followers and sample-and-holds in the one-unit rack), with the cable
// inputs and outputs that belong to each. A program that cables such a module while no slot
// shows it plays sound that the editor hides. Thread: any.
#pragma once

#include "plugin/parameter_index.h"

#include <functional>
#include <string>
#include <vector>

namespace factory_design {

// The stored value of a program's parameter 0..798.
using ParameterLookup = std::function<float(tw::plugin::ParameterIndex)>;

// The names of the rack modules that a cable of the program reaches (by one of the module's
// inputs or outputs) while none of the module's rack's slots holds its index, in rack order.
std::vector<std::string> modulesOutsideSlots(const ParameterLookup& program);

} // namespace factory_design
