// A voice port over a buffer of its own, for feeding a module's inputs in tests: the history
// samples then one block, all zero until filled.
#pragma once

#include "engine/constants.h"
#include "engine/module_types.h"

#include <algorithm>
#include <vector>

namespace test_support {

struct PortBuffer {
    PortBuffer() {
        port.data = buffer.data() + engine::kHistoryLength;
        port.historyLength = engine::kHistoryLength;
        port.blockLength = engine::kBlockSize;
    }
    // Every sample, history included.
    void fill(float v) { std::fill(buffer.begin(), buffer.end(), v); }

    std::vector<float> buffer = std::vector<float>(engine::kBufferLength, 0.0f);
    engine::VoicePort port;
};

} // namespace test_support
