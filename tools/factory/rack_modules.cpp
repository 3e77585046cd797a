/*
 * Finds rack modules that a program's cables reach although no slot shows them. A table built
 * afresh on each call gives every module its rack, its index and the parameter and port ranges of
 * its cables. For each row the program is read twice through the lookup, once across the cable
 * parameters and once across the slots of that rack, and the name is reported when the first
 * search hits and the second does not.
 */
#include "tools/factory/rack_modules.h"

#include "plugin/cable_ports.h"

#include <cmath>

namespace factory_design {
namespace {

using tw::plugin::InputPortId;
using tw::plugin::OutputPortId;
using tw::plugin::ParameterIndex;

// A run of numbers first..last.
struct Span {
    int first, last;
    // Both ends count, so a module with one port has first equal to last.
    bool holds(int n) const { return n >= first && n <= last; }
};

struct RackModule {
    std::string name;
    bool twoUnit; // slots TRANCHE2U_1..4, else TRANCHE1U_1..8
    int index;    // the module index a slot holds
    Span inputs;  // cable parameters of its inputs
    Span outputs; // its output ports
};

constexpr ParameterIndex kFirst2USlot = 391;
constexpr int k2USlots = 4;
constexpr ParameterIndex kFirst1USlot = 395;
constexpr int k1USlots = 8;

// In the racks' module index order; the ports are those the module panels offer.
std::vector<RackModule> rackModules() {
    std::vector<RackModule> m;
    // Five input parameters and one output each: n = 2 gives inputs 583..587 and output 47.
    for (int n = 0; n < 3; ++n)
        m.push_back({"Filter " + std::to_string(n + 1),
                     true,
                     n,
                     {573 + 5 * n, 577 + 5 * n},
                     {45 + n, 45 + n}});
    m.push_back({"LFO 1", true, 3, {714, 715}, {94, 98}});
    m.push_back({"Bode shifter", true, 4, {794, 797}, {154, 156}});
    m.push_back({"Formant", true, 5, {780, 793}, {153, 153}});
    for (int n = 0; n < 6; ++n)
        m.push_back(
            {"Envelope " + std::to_string(n + 1), false, n, {701 + n, 701 + n}, {51 + n, 51 + n}});
    m.push_back({"Trig", false, 6, {710, 711}, {86, 87}});
    m.push_back({"Noise", false, 7, {712, 713}, {88, 93}});
    m.push_back({"Ring mod", false, 8, {776, 779}, {152, 152}});
    // n = 1 gives index 10, inputs 764..765 and outputs 141..143.
    for (int n = 0; n < 4; ++n)
        m.push_back({"Env. Follower " + std::to_string(n + 1),
                     false,
                     9 + n,
                     {762 + 2 * n, 763 + 2 * n},
                     {138 + 3 * n, 140 + 3 * n}});
    for (int n = 0; n < 2; ++n)
        m.push_back({"Sample and hold " + std::to_string(n + 1),
                     false,
                     13 + n,
                     {770 + 3 * n, 772 + 3 * n},
                     {150 + n, 150 + n}});
    return m;
}

// The output a cable parameter's value names, or -1 (unplugged, or not a port).
OutputPortId cableSource(float value) {
    return std::isfinite(value) && value >= 0.0f && value < tw::plugin::kOutputPortCount
               ? static_cast<OutputPortId>(value)
               : -1;
}

bool inASlot(const RackModule& module, const ParameterLookup& program) {
    // Indices repeat between the racks (0 is both Filter 1 and Envelope 1), so only the module's
    // own rack may be searched.
    const ParameterIndex first = module.twoUnit ? kFirst2USlot : kFirst1USlot;
    const int slots = module.twoUnit ? k2USlots : k1USlots;
    for (int s = 0; s < slots; ++s) {
        // A slot holds the module index its value truncates to.
        const float v = program(first + s);
        // A stored 2.7 counts as index 2; NaN and infinities match no module.
        if (std::isfinite(v) && std::trunc(v) == static_cast<float>(module.index)) return true;
    }
    return false;
}

bool cabled(const RackModule& module, const ParameterLookup& program) {
    for (ParameterIndex p = 0; p < tw::plugin::kParameterCount; ++p) {
        // Other parameters must be skipped, or a plain setting of 45 would read as a cable from
        // Filter 1's output.
        if (tw::plugin::inputPortOfParameter(p) < 0) continue;
        const OutputPortId source = cableSource(program(p));
        if (source < 0) continue;
        // Either end of the cable is enough: parameter 714 with a valid source reaches LFO 1, and
        // so does source 94 at whichever input.
        if (module.inputs.holds(p) || module.outputs.holds(source)) return true;
    }
    return false;
}

} // namespace

std::vector<std::string> modulesOutsideSlots(const ParameterLookup& program) {
    std::vector<std::string> hidden;
    for (const RackModule& module : rackModules())
        if (cabled(module, program) && !inASlot(module, program)) hidden.push_back(module.name);
    return hidden;
}

} // namespace factory_design
