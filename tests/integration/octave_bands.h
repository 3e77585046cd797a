// Octave-band levels of a stretch of a WAV file, measured by sox (a band-pass of each octave,
// then its RMS level), for the integration tests that tell presets apart by their spectra.
// Header-only.
#pragma once

#include "tests/support/ardour/ardour_scanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace octave_bands {

// The RMS level in dB of the first channel in the octaves centred on 62.5 Hz to 8 kHz of
// [from, from + length) seconds (silence: -200); empty when sox fails, with `problem` set.
inline std::vector<double> levels(const std::filesystem::path& sox,
                                  const std::filesystem::path& wav, double from, double length,
                                  const std::vector<std::string>& env,
                                  const std::filesystem::path& log, std::string& problem) {
    std::vector<double> out;
    for (double centre = 62.5; centre < 9000.0; centre *= 2.0) {
        std::ostringstream band;
        band << std::lround(centre / std::sqrt(2.0)) << "-" << std::lround(centre * std::sqrt(2.0));
        const ardour_scan::RunResult ran =
            ardour_scan::run({sox.string(), wav.string(), "-n", "trim", std::to_string(from),
                              std::to_string(length), "remix", "1", "sinc", band.str(), "stats"},
                             env, log, std::chrono::seconds(60));
        const auto at = ran.output.find("RMS lev dB");
        if (ran.status != 0 || at == std::string::npos) {
            problem = ran.output;
            return {};
        }
        std::istringstream value(ran.output.substr(at + 10));
        double db = -200.0;
        value >> db; // "-inf" leaves the floor
        out.push_back(std::max(db, -200.0));
    }
    return out;
}

} // namespace octave_bands
