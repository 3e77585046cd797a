// An engine connection table for the cable tests: records each connect and disconnect, and
// refuses a connect to an input that still has a source, as the engine does.
#pragma once

#include "plugin/cable_ports.h"

#include <array>
#include <string>
#include <vector>

namespace tw::plugin {

class FakeSwitchboard final : public CableSwitchboard {
public:
    FakeSwitchboard() { source.fill(-1); }

    OutputPortId sourceOf(InputPortId input) const noexcept override {
        ++queries;
        return input >= 0 && input < kInputPortCount ? source[static_cast<std::size_t>(input)] : -1;
    }
    void connect(OutputPortId output, InputPortId input) noexcept override {
        log.push_back("connect " + std::to_string(output) + " " + std::to_string(input));
        if (input >= 0 && input < kInputPortCount && source[static_cast<std::size_t>(input)] < 0) {
            source[static_cast<std::size_t>(input)] = output;
        }
    }
    void disconnect(InputPortId input) noexcept override {
        log.push_back("disconnect " + std::to_string(input));
        if (input >= 0 && input < kInputPortCount) {
            source[static_cast<std::size_t>(input)] = -1;
        }
    }

    std::array<OutputPortId, kInputPortCount> source{};
    std::vector<std::string> log;
    mutable int queries = 0;
};

} // namespace tw::plugin
