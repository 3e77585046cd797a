// MIDI events as a host sends them: one event at a frame of the block, and the record and
// pointer list of one VstEvents block. For the test host, the plug-in's tests and benchmarks.
#pragma once

#include "platform/vst/aeffect.h"

#include <cstddef>
#include <vector>

namespace tw::test {

// A MIDI event as a host sends it, offset frames into the block.
inline VstMidiEvent midiEvent(int status, int d1, int d2, int offset = 0) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
}

// Owns the event records and the pointer list of one VstEvents block.
struct EventBlock {
    explicit EventBlock(std::vector<VstMidiEvent> list) : events(std::move(list)) {
        storage.resize(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
        auto* e = reinterpret_cast<VstEvents*>(storage.data());
        e->numEvents = static_cast<VstInt32>(events.size());
        for (std::size_t k = 0; k < events.size(); ++k)
            e->events[k] = reinterpret_cast<VstEvent*>(&events[k]);
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(storage.data()); }
    std::vector<VstMidiEvent> events;
    std::vector<unsigned char> storage;
};

} // namespace tw::test
