// The oscillators' sample-rate classes and their band-limited step tables (read-only data shared
// by every oscillator, built once on first use).
#pragma once

#include <cstdint>

namespace engine {

struct OscillatorRateClass {
    int rateClass; // 1, 2 or 3
    float maxRate; // highest sample rate of the class (Hz)
    std::int64_t ticksPerSample;
    std::int64_t entries; // step table entries (even)
    std::int64_t centre;  // entry of the step instant: entries / 2
    int span;             // samples the table covers: entries / ticks, truncated
    int edgeWait;         // samples an edge waits before it is laid: (span / 2) / 2
    double cutoff;        // step's low-pass cutoff, cycles per sample
    double beta;          // Kaiser window shape
};

// The class of a sample rate: up to 44100 Hz, up to 48000 Hz, above.
const OscillatorRateClass& oscillatorRateClass(float sampleRate) noexcept;

// The step table of a class (entries floats). Built on the first call; thread-safe; not
// real-time on that first call (call it from init).
const float* oscillatorStepTable(int rateClass) noexcept;

// The same table by tick residue: row r (of ticksPerSample rows, rowLength floats each) holds
// entries r, r + ticksPerSample, r + 2 ticksPerSample, ... (0 past the last entry), so that the
// taps one step lays lie side by side. Built with the step table.
const float* oscillatorStepRows(int rateClass) noexcept;
int oscillatorStepRowLength(int rateClass) noexcept;

} // namespace engine
