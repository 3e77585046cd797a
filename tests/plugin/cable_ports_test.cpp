// Cable parameters: the table from parameter to input port, output port identifiers, and how a
// cable value drives the engine's connections.
#include "plugin/cable_ports.h"

#include "fake_switchboard.h"
#include "plugin/parameter_dictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace tw::plugin {
namespace {

// Ports do not simply follow parameter order: 712 leads to 149 but 713 to 148, and 588 goes back
// to 0. Checking the identifier in the same row shows whether a mismatch comes from a shifted
// parameter table or from the port itself. Settings such as 696 give -1.
TEST(CablePorts, InputPortOfParameter) {
    const struct {
        ParameterIndex index;
        InputPortId port;
        const char* identifier;
    } rows[] = {
        {573, 83, "IN_RM1_FILTRE1"},
        {577, 84, "INPUT_FILTRE1"},
        {588, 0, "IN_FM1_OSC1"},
        {660, 132, "INPUT_VCA1"},
        {712, 149, "INPUT_NOISE_PASSE_HAUT"},
        {713, 148, "INPUT_NOISE_PASSE_BAS"},
        {719, 158, "IN_TRIG_LIGNE1_SEQUENCEUR"},
        {754, 154, "INPUT_FM_LFO_SEQUENCEUR"},
        {771, 179, "INPUT_FM_SAMPLE1"},
        {772, 178, "INPUT_TRIGG_SAMPLE1"},
        {797, 204, "INPUT_FM3_BOD_SHIFT"},
        {572, -1, "INV16_SUPERMIXE"},
        {696, -1, "FICHIER_MENU"},
        {707, -1, "TEMPS1_TRIGG_DELAI1"},
        {798, -1, "CHOIX_NBR_POLYPHONIE"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(inputPortOfParameter(r.index), r.port) << r.index;
        EXPECT_EQ(parameterEntry(r.index).identifier, r.identifier) << r.index;
    }
    // 799 is the first index past the last parameter, 798. Indexes outside the table give -1 just
    // as settings do.
    for (ParameterIndex outside : {-5, -1, 799, 2000}) {
        EXPECT_EQ(inputPortOfParameter(outside), -1) << outside;
    }
}

TEST(CablePorts, CableTableFeedsDistinctModulePorts) {
    // The settings interleaved with the cables in 573..797.
    std::set<ParameterIndex> settings = {696, 697, 698, 707, 708, 709, 718, 758, 759, 760, 761};
    // From 722 to 750 the table repeats in groups of four, three settings and then a cable: 722,
    // 723 and 724 are settings, 725 is a cable. Eight groups add 24 settings to the 11 above.
    for (ParameterIndex step = 722; step <= 750; step += 4) {
        settings.insert({step, step + 1, step + 2});
    }
    // These 15 input ports are reached by no cable parameter.
    const std::set<InputPortId> unfed = {72, 73, 74, 75, 76, 77,  78, 79,
                                         95, 96, 97, 98, 99, 146, 147};
    std::set<InputPortId> ports;
    for (ParameterIndex i = 0; i < kParameterCount; ++i) {
        const InputPortId port = inputPortOfParameter(i);
        const bool cable = i >= 573 && i <= 797 && settings.count(i) == 0;
        // The comparison works both ways: a cable without a port fails, and so does a setting that
        // has one.
        EXPECT_EQ(port >= 0, cable) << i;
        if (!cable) {
            continue;
        }
        EXPECT_LT(port, kInputPortCount);
        EXPECT_EQ(unfed.count(port), 0u) << i;
        ports.insert(port);
        const std::string_view id = parameterEntry(i).identifier;
        EXPECT_TRUE(id.starts_with("IN_") || id.starts_with("INPUT")) << id;
    }
    // 573 to 797 is 225 indexes, less 35 settings leaves 190 cables. A set drops duplicates, so
    // 190 entries mean that no two cables share a port. The 205 ports less the 15 unfed ones give
    // the same number.
    EXPECT_EQ(ports.size(), 190u);
}

// The value must be checked before it becomes an integer. A cast of -0.5 would give port 0 instead
// of no cable, and converting NaN, an infinity or 1e30 to an integer is undefined in C++. Within
// range the fraction is cut off, so 158.9 still means port 158.
TEST(CablePorts, SetInputSourceEdgeValues) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        OutputPortId before;
        float value;
        OutputPortId after;
        std::vector<std::string> log;
    } cases[] = {
        {"fraction truncates", -1, 94.9f, 94, {"disconnect 0", "connect 94 0"}},
        {"same output again", 94, 94.0f, 94, {}},
        {"another output", 94, 3.0f, 3, {"disconnect 0", "connect 3 0"}},
        {"port 0", -1, 0.0f, 0, {"disconnect 0", "connect 0 0"}},
        {"last port", -1, 158.9f, 158, {"disconnect 0", "connect 158 0"}},
        {"unplugged", 5, -1.0f, -1, {"disconnect 0"}},
        {"bypassed default", 5, -2.0f, -1, {"disconnect 0"}},
        {"small negative", 5, -0.5f, -1, {"disconnect 0"}},
        {"not a number", 5, kNaN, -1, {"disconnect 0"}},
        {"past the last port", 5, 159.0f, -1, {"disconnect 0"}},
        {"far out", 5, 300.0f, -1, {"disconnect 0"}},
        {"huge", 5, 1e30f, -1, {"disconnect 0"}},
        {"infinite", 5, kInf, -1, {"disconnect 0"}},
        {"minus infinite", 5, -kInf, -1, {"disconnect 0"}},
    };
    // The log pins the order of calls as well as the result. The fake refuses a connect while the
    // input has a source, so the disconnect must come first, and it is sent even when nothing was
    // connected. Choosing the output already in place sends no call.
    for (const auto& c : cases) {
        FakeSwitchboard engine;
        engine.source[0] = c.before;
        setInputSource(engine, c.value, 0);
        EXPECT_EQ(engine.source[0], c.after) << c.what;
        EXPECT_EQ(engine.log, c.log) << c.what;
        EXPECT_EQ(getInputSource(engine, 0), c.after) << c.what;
    }
}

// The fake itself answers -1 for a bad input, so the result alone would not show who rejected it.
// The query count of 0 proves that the range check comes before the engine is asked. 204 is the
// last valid input.
TEST(CablePorts, GetInputSourceOutsideThePortsIsNone) {
    FakeSwitchboard engine;
    engine.source.fill(7);
    for (InputPortId outside : {-1, 205, 100000}) {
        EXPECT_EQ(getInputSource(engine, outside), -1) << outside;
    }
    EXPECT_EQ(engine.queries, 0);
    EXPECT_EQ(getInputSource(engine, 204), 7);
}

// Names match whole and by case: a missing last letter or a trailing space gives -1. Two names
// read as port 77, but that port is written back as OUT_TRIGG_CLAVIER only. Port 48 lies within
// the range yet has no name, so it is written as None, like -1 and 159.
TEST(CablePorts, OutputPortNames) {
    const struct {
        const char* text;
        OutputPortId port;
    } fromName[] = {
        {"OUT_OSC1_SAW", 0},
        {"OUT_FILT3_OUTPUT", 47},
        {"OUT_ADSR_VCA1_OUTPUT", 49},
        {"OUT_TRIGG_CLAVIER", 77},
        {"OUT_TRIGG_ON_CLAVIER", 77},
        {"OUT_SUPERMIXE_OUTPUT16", 72},
        {"OUT_TWX_LEFT", 157},
        {"OUT_TWX_RIGHT", 158},
        {"None", -1},
        {"none", -1},
        {"", -1},
        {"out_osc1_saw", -1},
        {"OUT_OSC1_SA", -1},
        {"OUT_OSC1_SAW ", -1},
    };
    for (const auto& c : fromName) {
        EXPECT_EQ(outputPortFromName(c.text), c.port) << c.text;
    }

    const struct {
        OutputPortId port;
        const char* name;
    } toName[] = {
        {77, "OUT_TRIGG_CLAVIER"},
        {158, "OUT_TWX_RIGHT"},
        {47, "OUT_FILT3_OUTPUT"},
        {49, "OUT_ADSR_VCA1_OUTPUT"},
        {48, "None"},
        {-1, "None"},
        {-2, "None"},
        {159, "None"},
    };
    for (const auto& c : toName) {
        // The old text shows that the buffer is overwritten for None as well.
        char text[kOutputPortNameSize] = "stale";
        outputPortName(text, sizeof text, c.port);
        EXPECT_STREQ(text, c.name) << c.port;
    }

    // Five bytes hold four characters and the terminator, so a long name is cut short but still
    // ends properly.
    char small[5] = "xxxx";
    outputPortName(small, sizeof small, 0);
    EXPECT_STREQ(small, "OUT_");
}

TEST(CablePorts, EveryOutputNameReadsBackToItsPort) {
    int named = 0;
    std::size_t longest = 0;
    for (OutputPortId port = 0; port < kOutputPortCount; ++port) {
        const std::string_view name = outputPortIdentifier(port);
        // Port 48 is left out of the round trip because None reads back as -1, not 48.
        if (port == 48) {
            EXPECT_EQ(name, "None");
            continue;
        }
        ++named;
        longest = std::max(longest, name.size());
        EXPECT_TRUE(name.starts_with("OUT_")) << name;
        EXPECT_EQ(outputPortFromName(name), port) << name;
    }
    EXPECT_EQ(named + 1, 159) << "158 written names and the read-only alias";
    // A buffer for any of these names needs 24 bytes with the terminator.
    EXPECT_EQ(longest, 23u);
}

} // namespace
} // namespace tw::plugin
