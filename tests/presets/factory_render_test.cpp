// Every factory preset chosen by MIDI, as a controller chooses it while the instance plays, and
// rendered as a sound designer listens to it, at 44.1, 48 and 96 kHz. Instrument presets play a
// phrase at velocity 100 (single notes over the keyboard, a chord, fast repeated notes, a held
// note): its loudness must lie within a window around one target, the fast notes' peaks must
// stay even in a plucked sound, a held note must not jump (no sample step that stands out of
// the sound's own steps around it) and pitched presets must show each single note's pitch;
// four-note chords at velocity 127, the phrase's and others from C2 to C7, must peak below
// -1 dBFS. Effect presets, chosen while a full-scale drum loop plays, must keep the loop's peak
// within a decibel from the frame they are chosen on, whichever effect they take over from, and
// its loudness near the loop's; so too on a band's mix of bass, chords and drums, where the
// chords fill the mid-range that the drums leave nearly empty; on a steady sawtooth at -18 dBFS
// they must not jump, and on it and a sine at -18 dBFS peak below -1 dBFS. Every module a
// preset's cables reach must sit in a rack slot.
// The renders are written as WAV files beside the test (the effects' inputs as dry-*.wav, each
// instrument's chords over the keyboard as <preset>.chords.<rate>.wav), and at 48 kHz their
// spectrograms are drawn into one contact sheet per bank,
// factory_renders/<bank>.contact_sheet.png, when sox and ImageMagick are installed.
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

// The lowest single note whose pitch is checked: below it an FM bell's or piano's inharmonic
// partials may hide the fundamental.
constexpr int kLowestCheckedPitch = 60;

int frames(double seconds, double rate) {
    return static_cast<int>(seconds * rate);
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

double loudness(const Stereo& s, double rate) {
    return test_signal::integratedLoudness(s.left, s.right, rate);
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
//  - Steps: over blocks of 46 ms (2048 frames at 44.1 kHz, longer than a period of any note
//    played; the same time at every rate, so that a sound's own changes count alike), a block's
//    largest sample-to-sample step against the median of the same in the eight blocks around
//    it (four on either side): a click or a spike.
//  - Brightness and level: over the same blocks, the power of the sample-to-sample steps against
//    the signal's power, and the signal's power, in dB; the largest change from one frame to
//    the next as outstandingChange gives it, with a floor of 0.5 dB: a waveform, a filter or a
//    pulse width that jumps once a cycle. Blocks below -70 dBFS are passed over.
constexpr double kJumpBlockSeconds = 2048.0 / 44100.0;

struct Jumps {
    double steps = 0.0, brightness = 0.0, level = 0.0;
    Jumps worst(const Jumps& o) const {
        return {std::max(steps, o.steps), std::max(brightness, o.brightness),
                std::max(level, o.level)};
    }
    double largest() const { return std::max({steps, brightness, level}); }
};

Jumps jumps(const std::vector<float>& x, std::size_t block) {
    Jumps j;
    std::vector<double> steps, brightness, level;
    for (std::size_t at = 1; at + block <= x.size(); at += block) {
        double step = 0.0, power = 1e-20, stepPower = 1e-20;
        for (std::size_t i = at; i < at + block; ++i) {
            const double d = static_cast<double>(x[i]) - x[i - 1];
            step = std::max(step, std::fabs(d));
            power += static_cast<double>(x[i]) * x[i];
            stepPower += d * d;
        }
        steps.push_back(step);
        if (power < block * 1e-7) continue;
        brightness.push_back(10.0 * std::log10(stepPower / power));
        level.push_back(10.0 * std::log10(power / block));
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
Jumps jumps(const Stereo& s, std::size_t first, double rate) {
    const auto block = static_cast<std::size_t>(frames(kJumpBlockSeconds, rate));
    return jumps(Stereo::from(s.left, first), block)
        .worst(jumps(Stereo::from(s.right, first), block));
}

// The signal brought to a peak of -0.4 dBFS, as a finished mix is.
std::vector<float> toMixPeak(std::vector<float> x) {
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    for (float& v : x)
        v *= 0.955f / peak;
    return x;
}

// Two bars of a drum-like loop at 120 beats a minute: a kick on the beats (a sine falling from
// 150 Hz to 50 Hz), a snare on two and four (noise with a 190 Hz body), a closed hi-hat on every
// eighth (differentiated noise), peaking at -0.4 dBFS.
std::vector<float> drumLoop(double rate) {
    const int beat = frames(0.5, rate);
    std::vector<float> x(static_cast<std::size_t>(8 * beat), 0.0f);
    const auto noise = test_signal::noise();
    for (int b = 0; b < 8; ++b) {
        for (int i = 0; i < beat; ++i) {
            const double t = i / rate;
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
                v += 0.35 * hat * std::exp(-j / rate / 0.02);
            }
            x[static_cast<std::size_t>(b * beat + i)] = static_cast<float>(v);
        }
    }
    return toMixPeak(std::move(x));
}

// Adds a note to x from a frame on for a number of frames: harmonics of a pitch up to a top
// frequency, the h-th at 1 / h^tilt (1 a sawtooth, more a darker tone), under an envelope that
// rises in 5 ms, falls toward a sustain level with a time constant and ends over 10 ms.
void addNote(std::vector<float>& x, int from, int length, double hz, double level, double top,
             double tilt, double sustain, double fall, double rate) {
    const int end = std::min(from + length, static_cast<int>(x.size()));
    for (int i = from; i < end; ++i) {
        const double t = (i - from) / rate, left = (end - i) / rate;
        const double envelope = std::min({1.0, t / 0.005, left / 0.01}) *
                                (sustain + (1.0 - sustain) * std::exp(-t / fall));
        double v = 0.0;
        for (int h = 1; h * hz < top; ++h)
            v += std::sin(2.0 * std::numbers::pi * h * hz * t) / std::pow(h, tilt);
        x[static_cast<std::size_t>(i)] += static_cast<float>(level * envelope * v);
    }
}

// Two bars of a band at 120 beats a minute, mixed and brought to a peak of -0.4 dBFS as a
// finished mix is: the drum loop; a bass line of eighth notes on each chord's root (root, root,
// the octave, root; A1, F1, C2, G1), darker than a sawtooth; and four-note chords a half bar
// each (A minor, F, C, G around middle C, every note two sawtooths 8 cents apart), which with
// the bass's upper harmonics fill the mid-range.
std::vector<float> bandMix(double rate) {
    std::vector<float> x = drumLoop(rate);
    for (float& v : x)
        v *= 0.8f;
    const int eighth = frames(0.25, rate), half = frames(1.0, rate);
    const double roots[] = {55.0, 43.65, 65.41, 49.0};
    const std::vector<std::vector<double>> chords = {{220.0, 261.63, 329.63, 440.0},
                                                     {174.61, 220.0, 261.63, 349.23},
                                                     {261.63, 329.63, 392.0, 523.25},
                                                     {196.0, 246.94, 293.66, 392.0}};
    for (int c = 0; c < 4; ++c) {
        for (int e = 0; e < 4; ++e) {
            const double hz = roots[c] * (e == 2 ? 2.0 : 1.0);
            addNote(x, c * half + e * eighth, eighth * 9 / 10, hz, 0.4, 2000.0, 1.5, 0.6, 0.08,
                    rate);
        }
        for (double hz : chords[static_cast<std::size_t>(c)])
            for (double cents : {-4.0, 4.0})
                addNote(x, c * half, half * 19 / 20, hz * std::pow(2.0, cents / 1200.0), 0.035,
                        8000.0, 1.0, 0.7, 0.3, rate);
    }
    return toMixPeak(std::move(x));
}

std::vector<float> sine(double hz, double level, int n, double rate) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(level * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return x;
}

// A steady band-limited sawtooth: its harmonics up to 10 kHz, peaking near a level.
std::vector<float> sawtooth(double hz, double level, int n, double rate) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int h = 1; h * hz < 10000.0; ++h)
            v += std::sin(2.0 * std::numbers::pi * h * hz * i / rate) / h;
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

std::string wavFile(const std::string& preset, int rate) {
    return (fs::path(TW_RENDER_DIR) / (fileName(preset) + "." + std::to_string(rate) + ".wav"))
        .string();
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

// The rate whose renders are drawn as spectrograms.
constexpr int kSheetRate = 48000;

// Writes the render as a WAV file, and at the sheet's rate its spectrogram.
void keep(const std::string& preset, const Stereo& s, int rate) {
    const fs::path dir = TW_RENDER_DIR;
    fs::create_directories(dir);
    const fs::path wav = wavFile(preset, rate);
    ASSERT_TRUE(test_signal::writeStereoWav(wav.string(), s.left, s.right, rate)) << wav;
    if (rate != kSheetRate || !haveTool("sox")) return;
    const fs::path png = dir / (fileName(preset) + ".spectrogram.png");
    const std::string command = "sox '" + wav.string() +
                                "' -n remix - spectrogram -x 640 -y 257 -z 96 -t '" + preset +
                                "' -o '" + png.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// One contact sheet of the spectrograms of a bank's presets (whose sub-banks are given).
void drawContactSheet(const std::string& bank, const std::set<std::string>& subBanks) {
    if (!haveTool("sox") || !haveTool("montage")) {
        std::printf("sox or ImageMagick's montage is missing: no contact sheet\n");
        return;
    }
    const fs::path dir = TW_RENDER_DIR;
    std::string images;
    for (const std::string& sub : subBanks)
        images += " '" + sub + "'-*.spectrogram.png";
    const std::string sheet = bank + ".contact_sheet.png";
    const std::string command = "cd '" + dir.string() + "' && montage" + images +
                                " -tile 4x -geometry +4+4 '" + sheet + ".tmp.png' && mv '" + sheet +
                                ".tmp.png' '" + sheet + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::printf("contact sheet: %s/%s\n", dir.c_str(), sheet.c_str());
}

// The peak of both channels in each of n windows of a length from a frame on, in dBFS.
std::vector<double> windowPeaks(const Stereo& s, std::size_t first, std::size_t length, int n) {
    std::vector<double> peaks;
    for (int k = 0; k < n; ++k) {
        const std::size_t from = first + static_cast<std::size_t>(k) * length;
        peaks.push_back(peakDb(s.part(from, from + length)));
    }
    return peaks;
}

class FactoryRenderTest : public factory_render::FactoryRenderFixture,
                          public ::testing::WithParamInterface<int> {
protected:
    double rate() const { return GetParam(); }
    int frames(double seconds) const { return ::frames(seconds, rate()); }
    void play(CWeaver& w, Stereo& out, const std::vector<int>& keys, int velocity, double held,
              double after) {
        for (int key : keys)
            sendMidi(w, 0x90, key, velocity);
        render(w, out, frames(held));
        for (int key : keys)
            sendMidi(w, 0x80, key, 0);
        render(w, out, frames(after));
    }
    // Calls f(name, sub-bank) with each preset of a bank chosen by MIDI at a frame of the next
    // block f renders; every module its cables reach is checked for a rack slot after.
    template <class F> void eachPreset(CWeaver& w, const std::string& bankName, int frame, F f) {
        const int bank = bankIndex(w, bankName);
        ASSERT_GE(bank, 0);
        for (int j = 0; j < w.getSubBankCount(bank); ++j)
            for (int k = 0; k < w.getPresetCount(bank, j); ++k) {
                const std::string sub = w.getSubBankName(bank, j);
                const std::string name = sub + "/" + w.getPresetName(bank, j, k);
                choose(w, bank, j, k, frame);
                f(name, sub);
                const auto hidden = factory_design::modulesOutsideSlots(
                    [&](tw::plugin::ParameterIndex i) { return w.getParameter(i); });
                for (const std::string& module : hidden)
                    ADD_FAILURE() << name << ": " << module << " is cabled but in no rack slot";
            }
    }
};

// Presets whose fast repeated notes keep one level: a plucked sound with nothing (echoes,
// sweeps, sequences) carried from one note into the next.
const std::set<std::string> kEvenRepeats = {"Plucks/Noise_String"};
constexpr double kRepeatSpread = 3.0; // dB between the fast notes' peaks

TEST_P(FactoryRenderTest, InstrumentPresetsSitInTheLevelWindowAndPlayCleanly) {
    auto w = start(tw::plugin::kInstrumentIdentity, rate());
    const std::vector<int> singles = {36, 60, 84, 96};
    constexpr int kFastNotes = 16;
    constexpr double kFastSpacing = 0.125;
    std::vector<double> levels;
    std::set<std::string> subBanks;
    std::string firstWav;
    double phraseSeconds = 0.0;
    std::printf("%-26s %6s %8s %6s %6s %6s %6s  pitches  fast notes' peaks\n", "preset", "LUFS",
                "chord pk", "spread", "steps", "bright", "level");
    eachPreset(*w, kInstrumentBank, 0, [&](const std::string& name, const std::string& sub) {
        subBanks.insert(sub);
        // The phrase at velocity 100: single notes over the keyboard, each 1 s, 0.7 s apart.
        Stereo played;
        std::string pitches;
        for (int key : singles) {
            const std::size_t from = played.size();
            play(*w, played, {key}, 100, 1.0, 0.7);
            const bool heard =
                test_signal::pitchProminence(played.mono(from + frames(0.3), from + frames(0.9)),
                                             440.0 * std::pow(2.0, (key - 69) / 12.0),
                                             rate()) > test_signal::kHeardPitch;
            pitches += heard ? " +" : " -";
            if (kPitched.count(sub) > 0 && key >= kLowestCheckedPitch) {
                EXPECT_TRUE(heard) << name << ": key " << key;
            }
        }
        // A chord for 1.5 s, sixteen fast notes of one key, and a held note.
        play(*w, played, {60, 64, 67, 72}, 100, 1.5, 0.7);
        const std::size_t fast = played.size();
        for (int n = 0; n < kFastNotes; ++n)
            play(*w, played, {62}, 100, 0.1, kFastSpacing - 0.1);
        render(*w, played, frames(0.7));
        const std::vector<double> peaks =
            windowPeaks(played, fast, static_cast<std::size_t>(frames(kFastSpacing)), kFastNotes);
        const auto [quietest, loudest] = std::minmax_element(peaks.begin(), peaks.end());
        const double spread = *loudest - *quietest;
        if (kEvenRepeats.count(name) > 0) {
            EXPECT_LE(spread, kRepeatSpread) << name << ": the fast notes' peaks";
        }
        const std::size_t held = played.size();
        play(*w, played, {57}, 100, 4.0, 1.0);
        phraseSeconds = static_cast<double>(played.size()) / rate();
        const double lufs = loudness(played, rate());
        levels.push_back(lufs);
        EXPECT_NEAR(lufs, kTargetLoudness, kLoudnessWindow) << name << ": loudness";

        // The held note: from its second second on, nothing jumps in a sound that sustains (a
        // struck or plucked one that dies away, echoes and all, is passed over).
        const bool sustains = rmsDb(played, held + frames(3.0), held + frames(4.0)) >
                              rmsDb(played, held + frames(1.0), held + frames(2.0)) - 10.0;
        const Jumps jump =
            sustains ? jumps(played.part(held, held + frames(4.0)), frames(1.0), rate()) : Jumps{};
        EXPECT_LT(jump.largest(), kJumpLimit)
            << name << ": a jump in the held note: steps " << jump.steps << ", brightness "
            << jump.brightness << ", level " << jump.level;

        // The chord at full velocity, held 4 s.
        Stereo chord;
        play(*w, chord, {60, 64, 67, 72}, 127, 4.0, 1.0);
        const double peak = peakDb(chord);
        EXPECT_LE(peak, kChordPeakLimit) << name << ": the chord's peak";

        std::printf("%-26s %6.1f %8.1f %6.1f %6.1f %6.1f %6.1f %s ", name.c_str(), lufs, peak,
                    spread, jump.steps, jump.brightness, jump.level, pitches.c_str());
        for (double p : peaks)
            std::printf(" %.1f", p);
        std::printf("\n");
        played.append(chord);
        keep(name, played, GetParam());
        if (firstWav.empty()) firstWav = wavFile(name, GetParam());
    });
    ASSERT_FALSE(levels.empty());
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    std::printf("loudness spread %.1f LU (%.1f .. %.1f LUFS)\n", *high - *low, *low, *high);
    if (GetParam() == kSheetRate) drawContactSheet(kInstrumentBank, subBanks);

    // The measure agrees with a broadcast meter's on the first preset's phrase.
    const double metered = meteredLoudness(firstWav, phraseSeconds);
    if (!std::isnan(metered)) {
        EXPECT_NEAR(levels.front(), metered, 0.2) << firstWav;
    }
}

// Four-note chords over the keyboard besides the phrase's C4 E4 G4 C5, close and open, low and
// high (the high keys pass filters that do not follow the keys nearly whole).
const std::vector<std::vector<int>> kKeyboardChords = {{36, 40, 43, 48}, {53, 57, 60, 64},
                                                       {69, 72, 76, 79}, {84, 86, 88, 91},
                                                       {91, 93, 95, 96}, {36, 55, 76, 96}};

// Every instrument preset plays each of those chords at velocity 127, held 4 s, from a tenth of
// a second after it is chosen (as after any load: the amplifiers' levels glide from the last
// preset's over the first blocks): each peaks below the same limit as the phrase's chord.
TEST_P(FactoryRenderTest, InstrumentPresetsPeakBelowTheLimitOnChordsOverTheKeyboard) {
    auto w = start(tw::plugin::kInstrumentIdentity, rate());
    std::printf("%-26s  peaks of the chords (dBFS)\n", "preset");
    eachPreset(*w, kInstrumentBank, 0, [&](const std::string& name, const std::string&) {
        Stereo chords;
        render(*w, chords, frames(0.1));
        std::string peaks;
        for (const std::vector<int>& keys : kKeyboardChords) {
            Stereo chord;
            play(*w, chord, keys, 127, 4.0, 1.0);
            const double peak = peakDb(chord);
            EXPECT_LE(peak, kChordPeakLimit)
                << name << ": the peak of the chord of keys " << keys[0] << " " << keys[1] << " "
                << keys[2] << " " << keys[3];
            char cell[16];
            std::snprintf(cell, sizeof cell, " %6.1f", peak);
            peaks += cell;
            chords.append(chord);
        }
        std::printf("%-26s %s\n", name.c_str(), peaks.c_str());
        const std::string wav = (fs::path(TW_RENDER_DIR) / (fileName(name) + ".chords." +
                                                            std::to_string(GetParam()) + ".wav"))
                                    .string();
        fs::create_directories(TW_RENDER_DIR);
        EXPECT_TRUE(test_signal::writeStereoWav(wav, chords.left, chords.right, GetParam())) << wav;
    });
}

TEST_P(FactoryRenderTest, EffectPresetsKeepTheInputsPeakAndLoudness) {
    auto w = start(tw::plugin::kEffectIdentity, rate());
    const std::vector<float> loop = drumLoop(rate()), band = bandMix(rate());
    const Stereo dry{loop, loop}, mixed{band, band};
    const double loopPeak = peakDb(dry), loopLoudness = loudness(dry, rate());
    const double mixPeak = peakDb(mixed), mixLoudness = loudness(mixed, rate());
    const std::vector<float> tone = sawtooth(110.0, 0.125, frames(4.0), rate());
    const std::vector<float> pure = sine(440.0, 0.125, frames(2.0), rate());
    std::vector<float> twice = band;
    twice.insert(twice.end(), band.begin(), band.end());
    // The loop plays twice, rendered from the block in which each preset is chosen: on a snare
    // hit of the first pass.
    const int chosenAt = frames(1.5) + 37;
    std::vector<float> rest(loop.begin() + (chosenAt - chosenAt % 512), loop.end());
    rest.insert(rest.end(), loop.begin(), loop.end());
    std::set<std::string> subBanks;
    std::printf("drum loop: %.1f LUFS, peak %.1f dBFS; mix: %.1f LUFS, peak %.1f dBFS\n",
                loopLoudness, loopPeak, mixLoudness, mixPeak);
    keep("dry/drum_loop", dry, GetParam());
    keep("dry/mix", mixed, GetParam());
    std::printf("%-26s %6s %6s %8s %8s %7s %6s %6s %6s\n", "preset", "LUFS", "rise", "mix LUFS",
                "mix rise", "tone pk", "steps", "bright", "level");
    eachPreset(
        *w, kEffectBank, chosenAt % 512, [&](const std::string& name, const std::string& sub) {
            subBanks.insert(sub);
            // Once the preset has taken over (its first tenth of a second is checked after every
            // other preset below), the loop's peak holds; the second pass keeps the loop's
            // loudness.
            Stereo wet;
            render(*w, wet, static_cast<int>(rest.size()), playback(rest));
            const auto settled = static_cast<std::size_t>(chosenAt % 512 + frames(0.1));
            const double peak = peakDb(wet.part(settled, wet.size()));
            const double lufs = loudness(wet.part(wet.size() - loop.size(), wet.size()), rate());
            EXPECT_LE(peak, loopPeak + kEffectPeakMargin) << name << ": peak on the loop";
            EXPECT_NEAR(lufs, loopLoudness, kLoudnessWindow) << name << ": loudness on the loop";

            // Four seconds for the echoes of the loop to die away, then the mix twice: its peak
            // holds over both passes, the second keeps its loudness.
            render(*w, wet, frames(4.0));
            Stereo onMix;
            render(*w, onMix, static_cast<int>(twice.size()), playback(twice));
            const double bandPeak = peakDb(onMix);
            const double bandLufs =
                loudness(onMix.part(onMix.size() - band.size(), onMix.size()), rate());
            EXPECT_LE(bandPeak, mixPeak + kEffectPeakMargin) << name << ": peak on the mix";
            EXPECT_NEAR(bandLufs, mixLoudness, kLoudnessWindow) << name << ": loudness on the mix";
            wet.append(onMix);

            // Four seconds for the echoes to die away, then each tone; the sawtooth is checked
            // for jumps.
            render(*w, wet, frames(4.0));
            Stereo toned, sung;
            render(*w, toned, static_cast<int>(tone.size()), playback(tone));
            render(*w, wet, frames(4.0));
            render(*w, sung, static_cast<int>(pure.size()), playback(pure));
            const double tonePeak = std::max(peakDb(toned), peakDb(sung));
            EXPECT_LE(tonePeak, kChordPeakLimit) << name << ": peak on a steady tone";
            const Jumps jump = jumps(toned, frames(1.0), rate());
            EXPECT_LT(jump.largest(), kJumpLimit)
                << name << ": a jump on the steady tone: steps " << jump.steps << ", brightness "
                << jump.brightness << ", level " << jump.level;
            std::printf("%-26s %6.1f %+6.1f %8.1f %+8.1f %7.1f %6.1f %6.1f %6.1f\n", name.c_str(),
                        lufs, peak - loopPeak, bandLufs, bandPeak - mixPeak, tonePeak, jump.steps,
                        jump.brightness, jump.level);
            wet.append(toned);
            wet.append(sung);
            keep(name, wet, GetParam());
        });
    if (GetParam() == kSheetRate) drawContactSheet(kEffectBank, subBanks);
}

// Each effect chosen on a snare hit while the loop or the mix plays, after each other effect and
// after the pass-through an instance starts with: in the tenth of a second in which it takes
// over, the input's peak rises by no more than it may once the effect has settled.
TEST_P(FactoryRenderTest, EffectPresetsTakeOverFromAnyOtherAtTheirOwnLevel) {
    struct Preset {
        int subBank, number;
        std::string name;
    };
    std::vector<Preset> presets;
    int bank = -1;
    {
        auto w = start(tw::plugin::kEffectIdentity, rate());
        bank = bankIndex(*w, kEffectBank);
        ASSERT_GE(bank, 0);
        for (int j = 0; j < w->getSubBankCount(bank); ++j)
            for (int k = 0; k < w->getPresetCount(bank, j); ++k)
                presets.push_back({j, k, w->getPresetName(bank, j, k)});
    }
    const int count = static_cast<int>(presets.size());
    const int chosenAt = frames(1.5) + 37;
    const int block = chosenAt - chosenAt % 512;
    for (const auto& [material, input] :
         {std::pair{"the loop", drumLoop(rate())}, std::pair{"the mix", bandMix(rate())}}) {
        const double inputPeak = peakDb(Stereo{input, input});
        const std::vector<float> before(input.begin(), input.begin() + block);
        const std::vector<float> after(input.begin() + block,
                                       input.begin() + chosenAt + frames(0.1));
        std::string table;
        for (int from = -1; from < count; ++from) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "%-18s",
                          from < 0 ? "-" : presets[static_cast<std::size_t>(from)].name.c_str());
            table += cell;
            for (int to = 0; to < count; ++to) {
                if (to == from) {
                    table += "      ";
                    continue;
                }
                auto w = start(tw::plugin::kEffectIdentity, rate());
                if (from >= 0) {
                    const Preset& p = presets[static_cast<std::size_t>(from)];
                    choose(*w, bank, p.subBank, p.number);
                }
                Stereo wet;
                render(*w, wet, block, playback(before));
                const Preset& p = presets[static_cast<std::size_t>(to)];
                choose(*w, bank, p.subBank, p.number, chosenAt % 512);
                render(*w, wet, static_cast<int>(after.size()), playback(after));
                const double onset =
                    peakDb(wet.part(static_cast<std::size_t>(chosenAt), wet.size()));
                EXPECT_LE(onset, inputPeak + kEffectPeakMargin)
                    << p.name << " chosen after "
                    << (from < 0 ? "the start" : presets[static_cast<std::size_t>(from)].name)
                    << " on " << material;
                std::snprintf(cell, sizeof cell, " %+5.1f", onset - inputPeak);
                table += cell;
            }
            table += "\n";
        }
        std::printf("peak rise (dB) on %s in the first 0.1 s of each effect (columns) after each "
                    "other (rows; - the start)\n%s",
                    material, table.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FactoryRenderTest, ::testing::Values(44100, 48000, 96000),
                         [](const auto& info) { return std::to_string(info.param); });

} // namespace
