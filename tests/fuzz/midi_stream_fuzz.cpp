// A MIDI event stream with fuzzed frame offsets through processEvents and processReplacing.
// Input: one byte of block size, then records of six bytes (offset low, offset high, kind,
// status, data 1, data 2); every 32 records make one event list, followed by one block. The
// output must stay finite and nothing outside the install directory may change.
#include "weaver_host.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxEvents = 32;

struct EventList {
    VstInt32 numEvents = 0;
    VstIntPtr reserved = 0;
    std::array<VstEvent*, kMaxEvents> events{};
};

void writeSeeds(const fuzz::fs::path& folder) {
    // A chord on and off, a controller sweep, a bend and a program change.
    const unsigned char chord[] = {
        64,                                   // block size 64 + 1
        0,  0, 0, 0x90, 60, 100, 10, 0, 0, 0x90, 64, 90,  20, 0, 0, 0x90, 67, 80,
        40, 0, 0, 0x80, 60, 0,   50, 0, 0, 0x80, 64, 0,   60, 0, 0, 0x80, 67, 0};
    fuzz::writeSeed(folder, "chord", {reinterpret_cast<const char*>(chord), sizeof chord});
    const unsigned char controls[] = {
        255, 0, 0, 0, 0xB0, 1,  64, 5, 0, 0, 0xB0, 7,  100, 9, 0, 0, 0xE0, 0, 64,
        12,  0, 0, 0xC0, 1, 0, 30, 0, 0, 0xB0, 123, 0, 0,   0, 0, 0xFA, 0, 0};
    fuzz::writeSeed(folder, "controls", {reinterpret_cast<const char*>(controls), sizeof controls});
}

void render(CWeaver& w, int frames) {
    static float in[2][1024], out[2][1024];
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    w.processReplacing(inputs, outputs, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            FUZZ_CHECK(std::isfinite(out[c][i]));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& install = fuzz::Install::get();
    CWeaver& w = fuzz::weaver();
    if (size == 0) return 0;
    const int frames = 1 + data[0] * 4 % 1024;
    std::size_t at = 1;
    std::array<VstMidiEvent, kMaxEvents> midi{};
    EventList list;
    while (at < size) {
        list.numEvents = 0;
        for (int n = 0; n < kMaxEvents && at + 6 <= size; ++n, at += 6) {
            VstMidiEvent& e = midi[static_cast<std::size_t>(n)];
            e = VstMidiEvent{};
            // Mostly MIDI events; a kind byte of 255 gives an event of another type.
            e.type = data[at + 2] == 255 ? kVstMidiType + 5 : kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = static_cast<std::int16_t>(data[at] | (data[at + 1] << 8));
            e.midiData[0] = static_cast<char>(data[at + 3]);
            e.midiData[1] = static_cast<char>(data[at + 4]);
            e.midiData[2] = static_cast<char>(data[at + 5]);
            list.events[static_cast<std::size_t>(n)] = reinterpret_cast<VstEvent*>(&e);
            ++list.numEvents;
        }
        if (list.numEvents == 0) break;
        w.processEvents(reinterpret_cast<VstEvents*>(&list));
        render(w, frames);
    }
    // Leave the instance silent and in its initial program for the next input.
    w.playNote(-1, 0, 0);
    render(w, 64);
    install.checkOutsideUntouched();
    return 0;
}
