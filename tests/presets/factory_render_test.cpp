// Every factory preset loaded by the plug-in and rendered as a sound designer listens to it.
// Instrument presets play a phrase of single notes at velocity 100 (its loudness must lie within
// a window around one target), a four-note chord at velocity 127 (its peak must stay below full
// scale with headroom) and a held note (no periodic jump: no sample step that stands out of the
// sound's own steps around it); pitched ones must show each note's pitch. Effect presets process
// a full-scale drum loop (their peak at most a decibel above the loop's, their loudness near
// it), a steady sawtooth at -18 dBFS (no jump) and a sine at -18 dBFS (both peaks below
// -1 dBFS). Every module a preset's cables reach must sit in a rack slot.
// The renders are written as WAV files beside the test, and their spectrograms drawn into one
// contact sheet, factory_renders/contact_sheet.png, when sox and ImageMagick are installed.
#include "presets/factory/factory_banks.h"
#include "tests/presets/factory_render_fixture.h"
#include "tests/support/signal/loudness.h"
#include "tests/support/signal/signal_measure.h"
#include "tests/support/signal/wav_writer.h"
#include "tools/factory/rack_modules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <set>
#include <stdio.h>

namespace {

using namespace factory_render;

constexpr double kTargetLoudness = -19.0; // LUFS, the phrase at velocity 100
constexpr double kLoudnessWindow = 3.0;   // LU either side
constexpr double kChordPeakLimit = -1.0;  // dBFS, the chord at velocity 127
constexpr double kEffectPeakMargin = 1.0; // dB above the loop's peak
constexpr double kJumpLimit = 5.0;        // see Jumps

constexpr const char* kInstrumentBank = "Factory";
constexpr const char* kEffectBank = "Factory_Efx";

// Sub-banks whose presets play the keys' pitches; the others (sequences, ring modulation and
// frequency shifts, drones, noises) are not checked for pitch.
const std::set<std::string> kPitched = {"Basses", "Bells", "Formants", "Keys",
                                        "Leads",  "Pads",  "Plucks"};

int frames(double seconds) {
    return static_cast<int>(seconds * kRate);
}

double peakDb(const Stereo& s) {
    float peak = 0.0f;
    for (const auto* channel : {&s.left, &s.right})
        for (float x : *channel)
            peak = std::max(peak, std::fabs(x));
    return test_signal::db(peak + 1e-12);
}

// The level of both channels over frames from..to, in dBFS.
double rmsDb(const Stereo& s, std::size_t from, std::size_t to) {
    double sum = 1e-20;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s.left[i]) * s.left[i] +
               static_cast<double>(s.right[i]) * s.right[i];
    return 10.0 * std::log10(sum / static_cast<double>(2 * (to - from)));
}

double loudness(const Stereo& s) {
    return test_signal::integratedLoudness(s.left, s.right, kRate);
}

// The largest change from one value to the next against the third quartile of those changes,
// or against a floor for values steadier than that.
double outstandingChange(const std::vector<double>& values, double floor) {
    std::vector<double> changes;
    for (std::size_t i = 1; i < values.size(); ++i)
        changes.push_back(std::fabs(values[i] - values[i - 1]));
    if (changes.size() < 10) return 0.0;
    std::sort(changes.begin(), changes.end());
    return changes.back() / std::max(changes[changes.size() * 3 / 4], floor);
}

// How far the worst jump of a steady sound stands out of the sound's own changes, three ways,
// each below 5 for a sound that changes smoothly: vibrato, sweeps, swells, noise and detuned
// oscillators beating stay near 1 to 4.
//  - Steps: over blocks of 2048 frames (longer than a period of any note played), a block's
//    largest sample-to-sample step against the median of the same in the eight blocks around
//    it (four on either side): a click or a spike.
//  - Brightness and level: over frames of 2048, the power of the sample-to-sample steps against
//    the signal's power, and the signal's power, in dB; the largest change from one frame to
//    the next as outstandingChange gives it, with a floor of 0.5 dB: a waveform, a filter or a
//    pulse width that jumps once a cycle. Frames below -70 dBFS are passed over.
struct Jumps {
    double steps = 0.0, brightness = 0.0, level = 0.0;
    Jumps worst(const Jumps& o) const {
        return {std::max(steps, o.steps), std::max(brightness, o.brightness),
                std::max(level, o.level)};
    }
    double largest() const { return std::max({steps, brightness, level}); }
};

Jumps jumps(const std::vector<float>& x) {
    constexpr std::size_t kBlock = 2048;
    Jumps j;
    std::vector<double> steps, brightness, level;
    for (std::size_t at = 1; at + kBlock <= x.size(); at += kBlock) {
        double step = 0.0, power = 1e-20, stepPower = 1e-20;
        for (std::size_t i = at; i < at + kBlock; ++i) {
            const double d = static_cast<double>(x[i]) - x[i - 1];
            step = std::max(step, std::fabs(d));
            power += static_cast<double>(x[i]) * x[i];
            stepPower += d * d;
        }
        steps.push_back(step);
        if (power < kBlock * 1e-7) continue;
        brightness.push_back(10.0 * std::log10(stepPower / power));
        level.push_back(10.0 * std::log10(power / kBlock));
    }
    for (std::size_t b = 4; b + 4 < steps.size(); ++b) {
        std::vector<double> around;
        for (std::size_t n = b - 4; n <= b + 4; ++n)
            if (n != b) around.push_back(steps[n]);
        std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
        const double median = around[around.size() / 2];
        if (steps[b] > 3e-4) j.steps = std::max(j.steps, steps[b] / std::max(median, 1e-9));
    }
    j.brightness = outstandingChange(brightness, 0.5);
    j.level = outstandingChange(level, 0.5);
    return j;
}

// The worst jumps of either channel from a frame on.
Jumps jumps(const Stereo& s, std::size_t first) {
    return jumps(Stereo::from(s.left, first)).worst(jumps(Stereo::from(s.right, first)));
}

// Two bars of a drum-like loop at 120 beats a minute: a kick on the beats (a sine falling from
// 150 Hz to 50 Hz), a snare on two and four (noise with a 190 Hz body), a closed hi-hat on every
// eighth (differentiated noise), peaking at -0.4 dBFS.
std::vector<float> drumLoop() {
    const int beat = frames(0.5);
    std::vector<float> x(static_cast<std::size_t>(8 * beat), 0.0f);
    const auto noise = test_signal::noise();
    for (int b = 0; b < 8; ++b) {
        for (int i = 0; i < beat; ++i) {
            const double t = i / kRate;
            double v = 0.0;
            // Kick: the phase of a sine whose frequency falls exponentially toward 50 Hz.
            const double phase =
                2.0 * std::numbers::pi * (50.0 * t + 100.0 * 0.04 * (1.0 - std::exp(-t / 0.04)));
            v += std::sin(phase) * std::exp(-t / 0.12);
            if (b % 2 == 1)
                v += (0.9 * noise(b * beat + i) +
                      0.4 * std::sin(2.0 * std::numbers::pi * 190.0 * t)) *
                     std::exp(-t / 0.07);
            for (int half : {0, beat / 2}) {
                const int j = i - half;
                if (j < 0) continue;
                const double hat = noise(b * beat + i + 7) - noise(b * beat + i + 6);
                v += 0.35 * hat * std::exp(-j / kRate / 0.02);
            }
            x[static_cast<std::size_t>(b * beat + i)] = static_cast<float>(v);
        }
    }
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    for (float& v : x)
        v *= 0.955f / peak;
    return x;
}

std::vector<float> sine(double hz, double level, int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(level * std::sin(2.0 * std::numbers::pi * hz * i / kRate));
    return x;
}

// A steady band-limited sawtooth: its harmonics up to 10 kHz, peaking near a level.
std::vector<float> sawtooth(double hz, double level, int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int h = 1; h * hz < 10000.0; ++h)
            v += std::sin(2.0 * std::numbers::pi * h * hz * i / kRate) / h;
        x[static_cast<std::size_t>(i)] = static_cast<float>(level * 0.54 * v);
    }
    return x;
}

std::string fileName(const std::string& preset) {
    std::string name = preset;
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

bool haveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string wavFile(const std::string& preset) {
    return (fs::path(TW_RENDER_DIR) / (fileName(preset) + ".wav")).string();
}

// The integrated loudness ffmpeg's EBU R 128 meter gives the first seconds of a WAV file, or NaN
// when ffmpeg is not installed.
double meteredLoudness(const std::string& wav, double seconds) {
    if (!haveTool("ffmpeg")) return std::nan("");
    const std::string command = "ffmpeg -hide_banner -nostats -t " + std::to_string(seconds) +
                                " -i '" + wav + "' -af ebur128 -f null - 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nan("");
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    ::pclose(pipe);
    // The summary's "I:" line follows "Integrated loudness:".
    const std::size_t summary = output.find("Integrated loudness:");
    const std::size_t at = output.find("I:", summary == std::string::npos ? 0 : summary);
    EXPECT_TRUE(summary != std::string::npos && at != std::string::npos) << output;
    if (summary == std::string::npos || at == std::string::npos) return std::nan("");
    return std::strtod(output.c_str() + at + 2, nullptr);
}

// Writes the render as a WAV file and its spectrogram.
void keep(const std::string& preset, const Stereo& s) {
    const fs::path dir = TW_RENDER_DIR;
    fs::create_directories(dir);
    const fs::path wav = wavFile(preset);
    ASSERT_TRUE(test_signal::writeStereoWav(wav.string(), s.left, s.right, 44100)) << wav;
    if (!haveTool("sox")) return;
    const fs::path png = dir / (fileName(preset) + ".spectrogram.png");
    const std::string command = "sox '" + wav.string() +
                                "' -n remix - spectrogram -x 640 -y 257 -z 96 -t '" + preset +
                                "' -o '" + png.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

void drawContactSheet() {
    if (!haveTool("sox") || !haveTool("montage")) {
        std::printf("sox or ImageMagick's montage is missing: no contact sheet\n");
        return;
    }
    const fs::path dir = TW_RENDER_DIR;
    const std::string command = "cd '" + dir.string() +
                                "' && montage *.spectrogram.png -tile 4x -geometry +4+4 "
                                "contact_sheet.png.tmp.png && mv contact_sheet.png.tmp.png "
                                "contact_sheet.png";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::printf("contact sheet: %s/contact_sheet.png\n", dir.c_str());
}

class FactoryRenderTest : public factory_render::FactoryRenderFixture {
protected:
    // Calls f(name, sub-bank) with each preset of a bank selected.
    template <class F> void eachPreset(CWeaver& w, const std::string& bankName, F f) {
        const int bank = bankIndex(w, bankName);
        ASSERT_GE(bank, 0);
        for (int j = 0; j < w.getSubBankCount(bank); ++j)
            for (int k = 0; k < w.getPresetCount(bank, j); ++k) {
                w.selectPresetPath(bank, j, k);
                const std::string sub = w.getSubBankName(bank, j);
                const std::string name = sub + "/" + w.getPresetName(bank, j, k);
                const auto hidden = factory_design::modulesOutsideSlots(
                    [&](tw::plugin::ParameterIndex i) { return w.getParameter(i); });
                for (const std::string& module : hidden)
                    ADD_FAILURE() << name << ": " << module << " is cabled but in no rack slot";
                // A tenth of a second of silence first, as after any load.
                Stereo settle;
                render(w, settle, frames(0.1));
                f(name, sub);
            }
    }
};

TEST_F(FactoryRenderTest, InstrumentPresetsSitInTheLevelWindowAndPlayCleanly) {
    auto w = start(tw::plugin::kInstrumentIdentity);
    const std::vector<int> phrase = {48, 52, 55, 60, 64, 67, 72};
    std::vector<double> levels;
    const double phraseSeconds = 0.7 * static_cast<double>(phrase.size()) + 1.0;
    std::string firstWav;
    std::printf("%-28s %6s %9s %6s %6s %6s  pitches\n", "preset", "LUFS", "chord pk", "steps",
                "bright", "level");
    eachPreset(*w, kInstrumentBank, [&](const std::string& name, const std::string& sub) {
        // The phrase: each note 0.6 s, 0.1 s apart, then a second for the tails.
        Stereo played;
        std::string pitches;
        for (int key : phrase) {
            sendMidi(*w, 0x90, key, 100);
            const std::size_t from = played.size();
            render(*w, played, frames(0.6));
            sendMidi(*w, 0x80, key, 0);
            render(*w, played, frames(0.1));
            const bool heard =
                test_signal::pitchProminence(played.mono(from + frames(0.3), from + frames(0.6)),
                                             440.0 * std::pow(2.0, (key - 69) / 12.0),
                                             kRate) > test_signal::kHeardPitch;
            pitches += heard ? " +" : " -";
            if (kPitched.count(sub) > 0) {
                EXPECT_TRUE(heard) << name << ": key " << key;
            }
        }
        render(*w, played, frames(1.0));
        const double lufs = loudness(played);
        levels.push_back(lufs);
        EXPECT_NEAR(lufs, kTargetLoudness, kLoudnessWindow) << name << ": loudness";

        // The chord at full velocity.
        Stereo chord;
        for (int key : {60, 64, 67, 71})
            sendMidi(*w, 0x90, key, 127);
        render(*w, chord, frames(2.0));
        for (int key : {60, 64, 67, 71})
            sendMidi(*w, 0x80, key, 0);
        render(*w, chord, frames(1.0));
        const double peak = peakDb(chord);
        EXPECT_LE(peak, kChordPeakLimit) << name << ": the chord's peak";

        // A held note: from its second second on, nothing jumps in a sound that sustains (a
        // struck or plucked one that dies away, echoes and all, is passed over).
        Stereo held;
        sendMidi(*w, 0x90, 60, 100);
        render(*w, held, frames(4.0));
        sendMidi(*w, 0x80, 60, 0);
        const bool sustains =
            rmsDb(held, frames(3.0), frames(4.0)) > rmsDb(held, frames(1.0), frames(2.0)) - 10.0;
        const Jumps jump = sustains ? jumps(held, frames(1.0)) : Jumps{};
        EXPECT_LT(jump.largest(), kJumpLimit)
            << name << ": a jump in the held note: steps " << jump.steps << ", brightness "
            << jump.brightness << ", level " << jump.level;
        render(*w, held, frames(1.0));

        std::printf("%-28s %6.1f %9.1f %6.1f %6.1f %6.1f %s\n", name.c_str(), lufs, peak,
                    jump.steps, jump.brightness, jump.level, pitches.c_str());
        played.append(chord);
        played.append(held);
        keep(name, played);
        if (firstWav.empty()) firstWav = wavFile(name);
    });
    ASSERT_FALSE(levels.empty());
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    std::printf("loudness spread %.1f LU (%.1f .. %.1f LUFS)\n", *high - *low, *low, *high);
    drawContactSheet();

    // The measure agrees with a broadcast meter's on the first preset's phrase.
    const double metered = meteredLoudness(firstWav, phraseSeconds);
    if (!std::isnan(metered)) {
        EXPECT_NEAR(levels.front(), metered, 0.2) << firstWav;
    }
}

TEST_F(FactoryRenderTest, EffectPresetsKeepTheInputsPeakAndLoudness) {
    auto w = start(tw::plugin::kEffectIdentity);
    const std::vector<float> loop = drumLoop();
    const Stereo dry{loop, loop};
    const double loopPeak = peakDb(dry), loopLoudness = loudness(dry);
    const std::vector<float> tone = sawtooth(110.0, 0.125, frames(4.0));
    const std::vector<float> pure = sine(440.0, 0.125, frames(2.0));
    std::printf("drum loop: %.1f LUFS, peak %.1f dBFS\n", loopLoudness, loopPeak);
    std::printf("%-28s %6s %6s %7s %6s %6s %6s\n", "preset", "LUFS", "peak", "tone pk", "steps",
                "bright", "level");
    eachPreset(*w, kEffectBank, [&](const std::string& name, const std::string&) {
        Stereo wet;
        render(*w, wet, static_cast<int>(loop.size()), playback(loop));
        const double lufs = loudness(wet), peak = peakDb(wet);
        EXPECT_LE(peak, loopPeak + kEffectPeakMargin) << name << ": peak on the loop";
        EXPECT_NEAR(lufs, loopLoudness, kLoudnessWindow) << name << ": loudness on the loop";

        // Four seconds for the echoes of the loop to die away, then each tone; the sawtooth is
        // checked for jumps.
        render(*w, wet, frames(4.0));
        Stereo toned, sung;
        render(*w, toned, static_cast<int>(tone.size()), playback(tone));
        render(*w, wet, frames(4.0));
        render(*w, sung, static_cast<int>(pure.size()), playback(pure));
        const double tonePeak = std::max(peakDb(toned), peakDb(sung));
        EXPECT_LE(tonePeak, kChordPeakLimit) << name << ": peak on a steady tone";
        const Jumps jump = jumps(toned, frames(1.0));
        EXPECT_LT(jump.largest(), kJumpLimit)
            << name << ": a jump on the steady tone: steps " << jump.steps << ", brightness "
            << jump.brightness << ", level " << jump.level;
        std::printf("%-28s %6.1f %6.1f %7.1f %6.1f %6.1f %6.1f\n", name.c_str(), lufs, peak,
                    tonePeak, jump.steps, jump.brightness, jump.level);
        wet.append(toned);
        wet.append(sung);
        keep(name, wet);
    });
    drawContactSheet();
}

} // namespace
