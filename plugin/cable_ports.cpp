/*
 * Translates between cable values, port numbers and port names, and brings the engine's wiring in
 * line with a cable value. Wiring goes through the switchboard passed in, and no state is kept
 * here. Names are looked up in one table indexed by port number, so reading and writing a name
 * agree except for one extra spelling accepted on input.
 */
#include "plugin/cable_ports.h"

#include "plugin/bounded_text.h"
#include "plugin/output_port_data.h"
#include "plugin/parameter_dictionary.h"
#include "plugin/saturating_cast.h"

namespace tw::plugin {
namespace {

constexpr std::string_view kReadOnlyAlias = "OUT_TRIGG_ON_CLAVIER";
constexpr OutputPortId kAliasPort = 77;

} // namespace

InputPortId inputPortOfParameter(ParameterIndex index) noexcept {
    return isParameterIndex(index) ? parameterEntry(index).inputPort : -1;
}

void setInputSource(CableSwitchboard& switchboard, float value, InputPortId input) noexcept {
    // Compared as floats before any conversion, so NaN, -0.5 and huge values never reach it.
    if (!(value >= 0.0f) || !(value < static_cast<float>(kOutputPortCount))) {
        // Both -1 and -2 end here; the difference between them is not passed on to the
        // switchboard.
        switchboard.disconnect(input);
        return;
    }
    // The fraction is dropped: 12.7 selects output 12.
    const OutputPortId output = saturatingTrunc(static_cast<double>(value));
    if (switchboard.sourceOf(input) == output) {
        return;
    }
    // connect ignores an input that still has a source, so the old cable has to go first.
    switchboard.disconnect(input);
    switchboard.connect(output, input);
}

OutputPortId getInputSource(const CableSwitchboard& switchboard, InputPortId input) noexcept {
    if (input < 0 || input >= kInputPortCount) {
        return kNoOutput;
    }
    return switchboard.sourceOf(input);
}

OutputPortId outputPortFromName(std::string_view text) noexcept {
    // Without this test an empty text would match the table's nameless port.
    if (text.empty()) {
        return kNoOutput;
    }
    if (text == kReadOnlyAlias) {
        return kAliasPort;
    }
    for (std::size_t port = 0; port < data::kOutputPortNames.size(); ++port) {
        if (data::kOutputPortNames[port] == text) {
            return static_cast<OutputPortId>(port);
        }
    }
    return kNoOutput;
}

std::string_view outputPortIdentifier(OutputPortId port) noexcept {
    if (port < 0 || port >= kOutputPortCount) {
        return kUnconnectedName;
    }
    const std::string_view name = data::kOutputPortNames[static_cast<std::size_t>(port)];
    return name.empty() ? kUnconnectedName : name;
}

void outputPortName(char* text, std::size_t size, OutputPortId port) noexcept {
    copyBounded(text, size, outputPortIdentifier(port));
}

} // namespace tw::plugin
