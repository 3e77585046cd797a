// Cable parameters and port identifiers. A cable parameter's value is the OutputPortId feeding
// its input port (0..158), -1 unplugged, or -2 unplugged with the default connection bypassed.
// The engine's connections are reached through CableSwitchboard, which the plug-in class
// implements on top of its SynthEngine.
#pragma once

#include "plugin/parameter_index.h"

#include <cstddef>
#include <string_view>

namespace tw::plugin {

// The engine's connection table as the cable parameters see it.
class CableSwitchboard {
public:
    // The output feeding the input, or -1 (also for an input outside 0..204).
    virtual OutputPortId sourceOf(InputPortId input) const noexcept = 0;
    // Wires the output to the input for every voice; ignored when the input has a source.
    virtual void connect(OutputPortId output, InputPortId input) noexcept = 0;
    // Removes the input's cable, if any.
    virtual void disconnect(InputPortId input) noexcept = 0;

protected:
    ~CableSwitchboard() = default;
};

// The input port of a cable parameter, -1 for every other index. Thread: any.
InputPortId inputPortOfParameter(ParameterIndex index) noexcept;

// Brings the engine's connection of the input in line with a cable value: a value that is not
// in [0, 159) (negative, NaN, too large) disconnects; an output the input already has changes
// nothing; any other output is disconnected and then connected.
// Thread: the caller's setParameter thread; no lock, no allocation.
void setInputSource(CableSwitchboard& switchboard, float value, InputPortId input) noexcept;

// The output that the engine has connected to the input, or -1. Thread: any.
OutputPortId getInputSource(const CableSwitchboard& switchboard, InputPortId input) noexcept;

// The OutputPortId of an output identifier (exact, case-sensitive), or -1 for "None" and for
// every other text. OUT_TRIGG_ON_CLAVIER is read as OUT_TRIGG_CLAVIER. Thread: any.
OutputPortId outputPortFromName(std::string_view text) noexcept;

// The identifier of an output port; "None" for -1, for any number outside 0..158 and for the
// nameless port 48. At most 23 characters. Thread: any.
std::string_view outputPortIdentifier(OutputPortId port) noexcept;

// Writes outputPortIdentifier(port) and a terminator into text, cut to fit size bytes (24 hold
// every identifier). Nothing is written when size is 0. Thread: any.
void outputPortName(char* text, std::size_t size, OutputPortId port) noexcept;

inline constexpr std::string_view kUnconnectedName = "None";
inline constexpr std::size_t kOutputPortNameSize = 24;

} // namespace tw::plugin
