// The nine oscillators in three groups and the driver of each group: the driver's controls
// carry the linked group ids (930 + 42 (d - 1) + setting), which the facade fans out to the
// same parameter of its three oscillators. Every jack here is listed under "Osc".
#include "editor/design/tarn_design_panel.h"

#include "editor/tarn_gui_interface.h"
#include "editor/tarn_interface.h"
#include "gui/cables/jacks.h"
#include "gui/controls/knob.h"
#include "gui/controls/select.h"
#include "gui/controls/switch.h"

#include <string>

namespace {

constexpr const char* kModule = "Osc";
constexpr std::int32_t kOscillators = 9;
constexpr std::int32_t kDrivers = 3;

// Parameter and port numbers of oscillator n (1..9).
constexpr std::int32_t tuneId(std::int32_t n) {
    return 62 + 11 * (n - 1);
}
constexpr std::int32_t chordId(std::int32_t n) {
    return 64 + 11 * (n - 1);
}
// This is the amount for "FM 1"; the one for "FM 2" is the next id. Oscillator 2 gives 79 and 80.
constexpr std::int32_t amountFm4Id(std::int32_t n) {
    return 68 + 11 * (n - 1);
}
constexpr std::int32_t rangeId(std::int32_t n) {
    return 480 + 5 * (n - 1);
}
constexpr std::int32_t syncOnId(std::int32_t n) {
    return 482 + 5 * (n - 1);
}
// Input ids step by 8, unlike the amounts, which step by 11, so the two must be computed
// separately. Again the "FM 2" input is the next id.
constexpr std::int32_t inFm4Id(std::int32_t n) {
    return 591 + 8 * (n - 1);
}
constexpr std::int32_t inSyncId(std::int32_t n) {
    return 595 + 8 * (n - 1);
}
// Each oscillator owns five consecutive ports, so the nine together cover 0 to 44; wave must stay
// within 0 to 4 or it runs into the next oscillator's ports.
constexpr std::int32_t outputPort(std::int32_t n, std::int32_t wave) {
    return 5 * (n - 1) + wave;
}
constexpr std::int32_t kSaw = 0, kSquare = 1, kSine = 2, kTriangle = 3, kSync = 4;

// Group id of driver d (1..3) for setting k.
constexpr std::int32_t groupId(std::int32_t d, std::int32_t k) {
    // The drivers' blocks start at 930, 972 and 1014. Driver 2 with setting 3 gives 930 + 42 + 3 =
    // 975.
    return 930 + 42 * (d - 1) + k;
}

// x positions of oscillator n: tune, transpose, sync switch, sync input, FM inputs, outputs.
struct OscColumn {
    std::int32_t tune, transpose, syncSwitch, syncInput, fmInputs, outputs;
};
// The positions are tabulated because they do not follow an exact step: the sync switches of
// oscillators 7 and 8 are 61 pixels apart, those of 8 and 9 are 60.
constexpr std::array<OscColumn, kOscillators> kColumns{{
    {89, 89, 89, 90, 91, 116},
    {150, 149, 150, 151, 152, 176},
    {210, 209, 210, 211, 212, 236},
    {330, 330, 331, 332, 333, 357},
    {390, 390, 391, 392, 393, 417},
    {450, 450, 451, 452, 453, 477},
    {570, 570, 571, 572, 573, 597},
    {630, 630, 632, 633, 634, 658},
    {690, 690, 692, 693, 694, 718},
}};

// n must be 1 to 9. The index is not checked, and 0 would wrap to a huge value in the unsigned
// cast.
const OscColumn& column(std::int32_t n) {
    return kColumns[static_cast<std::size_t>(n - 1)];
}

// Display names; the knobs keep the pointers.
constexpr std::array<const char*, kDrivers> kDriverFrequencyNames{
    "Osc Driver 1 Frequency", "Osc Driver 2 Frequency", "Osc Driver 3 Frequency"};
// These are literals because the knobs keep the pointer; a name built by oscName() would be a
// temporary and leave it dangling.
constexpr std::array<const char*, kOscillators> kTuneNames{
    "Osc 1 Tune", "Osc 2 Tune", "Osc 3 Tune", "Osc 4 Tune", "Osc 5 Tune",
    "Osc 6 Tune", "Osc 7 Tune", "Osc 8 Tune", "Osc 9 Tune"};

// Driver d (1..3): the x of its frequency knob, width knob, range switch, keyboard and
// sequencer selectors, FM inputs and PWM inputs.
struct DriverColumn {
    std::int32_t frequency, width, range, keyboard, sequencer, fm, pwm;
};
constexpr std::array<DriverColumn, kDrivers> kDriverColumns{{
    {29, 31, 40, 35, 54, 30, 57},
    {270, 272, 281, 277, 296, 272, 299},
    {510, 513, 521, 519, 538, 513, 539},
}};

// Takes the one-based driver number, 1 to 3, with no range check, like column().
const DriverColumn& driverColumn(std::int32_t d) {
    return kDriverColumns[static_cast<std::size_t>(d - 1)];
}

// The five modulation inputs of a driver, in creation order.
struct DriverInput {
    const char* label;   // "FM 1" ...
    std::int32_t input;  // setting of the input group
    std::int32_t amount; // setting of the amount group
    bool pwm;            // in the PWM column
    std::int32_t y;
};
// Input and amount are offsets for groupId(), not ids. For driver 2, "FM 1" becomes input 979 and
// amount 982. Five rows for three drivers fill the 15 slots of driverModInputs_.
constexpr std::array<DriverInput, 5> kDriverInputs{{
    {"FM 1", 7, 10, false, 436},
    {"FM 2", 8, 11, false, 457},
    {"FM 3", 9, 12, false, 478},
    {"PWM 1", 5, 13, true, 436},
    {"PWM 2", 6, 14, true, 457},
}};

// Both label lists are shared by the three drivers.
constexpr const char* kKeyboardSources[] = {"LFO", "No", "K1", "K2", "K3", "K4"};
// The selector is told the number of labels separately, so a change in length must be matched in
// buildDriverSelectors().
constexpr const char* kSequencerSources[] = {"No", "S1", "S2", "S3", "S4"};

// Joins number and label with spaces: oscName(3, "SAW") gives "Osc 3 SAW".
std::string oscName(std::int32_t n, const char* what) {
    return "Osc " + std::to_string(n) + " " + what;
}

} // namespace

// Each family is added as a block, so the child order is driver frequency, tune, then transpose.
void TarnDesignPanel::buildOscillatorKnobs() {
    for (std::int32_t d = 1; d <= kDrivers; ++d) {
        auto& knob = driverFrequencyKnobs_[static_cast<std::size_t>(d - 1)];
        knob = std::make_unique<AKnob>(knobStyle(6010), facade_, groupId(d, 2));
        knob->setName(kDriverFrequencyNames[static_cast<std::size_t>(d - 1)]);
    }
    for (std::int32_t d = 1; d <= kDrivers; ++d)
        place(driverFrequencyKnobs_[static_cast<std::size_t>(d - 1)].get(),
              driverColumn(d).frequency, 306, 52, 51);

    for (std::int32_t n = 1; n <= kOscillators; ++n) {
        auto& knob = tuneKnobs_[static_cast<std::size_t>(n - 1)];
        // One double knob edits two parameters of the same oscillator: for oscillator 2 these are
        // 73 and 75.
        knob = std::make_unique<ADoubleKnob>(knobStyle(6011), facade_, tuneId(n), chordId(n));
        knob->setName(kTuneNames[static_cast<std::size_t>(n - 1)]);
    }
    for (std::int32_t n = 1; n <= kOscillators; ++n)
        place(tuneKnobs_[static_cast<std::size_t>(n - 1)].get(), column(n).tune, 306);

    for (std::int32_t n = 1; n <= kOscillators; ++n) {
        auto& knob = transposeKnobs_[static_cast<std::size_t>(n - 1)];
        knob = std::make_unique<AKnob>(knobStyle(6012), facade_, rangeId(n));
        place(knob.get(), column(n).transpose, 367);
    }
}

// Kept apart from the other oscillator knobs because the constructor adds the amplifier and LFO 2
// rate knobs in between, which fixes the child order.
void TarnDesignPanel::buildDriverWidthKnobs() {
    for (std::int32_t d = 1; d <= kDrivers; ++d) {
        auto& knob = driverWidthKnobs_[static_cast<std::size_t>(d - 1)];
        knob = std::make_unique<AKnob>(knobStyle(6003), facade_, groupId(d, 4));
        place(knob.get(), driverColumn(d).width, 386);
    }
}

// Builds and places the jacks first and registers them at the end, because the registration order,
// not the placing order, is what the connection manager sees.
void TarnDesignPanel::buildOscillatorJacks() {
    // The four waveform outputs of each oscillator, top to bottom.
    struct Wave {
        std::int32_t port;
        const char* name;
        std::int32_t y;
    };
    // Rows are in screen order, which differs from port order. For oscillator 2, SIN, TRI, SAW and
    // SQR take ports 7, 8, 5 and 6.
    constexpr std::array<Wave, 4> kWaves{
        {{kSine, "SIN", 422}, {kTriangle, "TRI", 443}, {kSaw, "SAW", 464}, {kSquare, "SQR", 485}}};
    // Runs on across oscillators: 9 times 4 waves fills the 36 slots of oscOutputs_ exactly.
    std::size_t i = 0;
    for (std::int32_t n = 1; n <= kOscillators; ++n) {
        for (const Wave& w : kWaves) {
            auto& out = oscOutputs_[i++];
            out = std::make_unique<ACableOutput>(jackStyle(9000), facade_, outputPort(n, w.port),
                                                 oscName(n, w.name), 1);
            place(out.get(), column(n).outputs, w.y);
        }
    }
    for (std::int32_t n = 1; n <= kOscillators; ++n) {
        // Sync sources are the fifth port of each oscillator: 4, 9 and so on up to 44. They get no
        // position, only the registration below.
        oscSyncSources_[static_cast<std::size_t>(n - 1)] = std::make_unique<ACableOutput>(
            jackStyle(9000), facade_, outputPort(n, kSync), oscName(n, "sync"), 4);
    }
    // From here i indexes oscInputs_ and is not reset before the FM loop, so slots 0 to 8 hold
    // sync, 9 to 17 "FM 1" and 18 to 26 "FM 2".
    i = 0;
    for (std::int32_t n = 1; n <= kOscillators; ++n) {
        auto& in = oscInputs_[i++];
        in = std::make_unique<ACableInput>(jackStyle(9003), facade_, inSyncId(n),
                                           oscName(n, "synchro"), 4);
        place(in.get(), column(n).syncInput, 442);
    }
    // The FM number is the outer loop, so all nine "FM 1" inputs precede the "FM 2" ones. For
    // oscillator 2 with fm = 1, the input is 600 and its amount 80.
    for (std::int32_t fm = 0; fm < 2; ++fm) {
        for (std::int32_t n = 1; n <= kOscillators; ++n) {
            auto& in = oscInputs_[i++];
            in = std::make_unique<AModulationInput>(jackStyle(9002), facade_, inFm4Id(n) + fm,
                                                    amountFm4Id(n) + fm,
                                                    oscName(n, fm == 0 ? "FM 1" : "FM 2"), 1);
            place(in.get(), column(n).fmInputs, fm == 0 ? 464 : 485);
        }
    }
    i = 0;
    for (std::int32_t d = 1; d <= kDrivers; ++d) {
        for (const DriverInput& di : kDriverInputs) {
            // Slots run driver by driver. Driver 2 "PWM 1" lands in slot 8 with input 977 and
            // amount 985.
            auto& in = driverModInputs_[i++];
            in = std::make_unique<AModulationInput>(
                jackStyle(9002), facade_, groupId(d, di.input), groupId(d, di.amount),
                "Driver " + std::to_string(d) + " " + di.label, 1);
            place(in.get(), di.pwm ? driverColumn(d).pwm : driverColumn(d).fm, di.y);
        }
    }

    // These four passes set the order under "Osc": wave outputs, then sync sources, and on the
    // input side the oscillators' inputs before the drivers'.
    for (auto& out : oscOutputs_)
        registerOutput(out.get(), kModule, 1);
    for (auto& out : oscSyncSources_)
        registerOutput(out.get(), kModule, 1);
    for (auto& in : oscInputs_)
        registerInput(in.get(), kModule);
    for (auto& in : driverModInputs_)
        registerInput(in.get(), kModule);
}

// Both styles are made before the loops because the switches take raw pointers to them; one record
// serves all switches of its kind.
void TarnDesignPanel::buildOscillatorSwitches() {
    rangeStyle_ =
        std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(4005), 30, 15, 2, true);
    oscSyncStyle_ =
        std::make_unique<ASwitchStyle>(TarnGuiInterface::getBitmap(4006), 22, 29, 2, true);
    for (std::int32_t d = 1; d <= kDrivers; ++d) {
        auto& sw = rangeSwitches_[static_cast<std::size_t>(d - 1)];
        // Bound to a group id, so one switch sets the range of all three oscillators in the group.
        sw = std::make_unique<ASwitch>(rangeStyle_.get(), facade_, groupId(d, 3));
        place(sw.get(), driverColumn(d).range, 363);
    }
    for (std::int32_t n = 1; n <= kOscillators; ++n) {
        auto& sw = oscSyncSwitches_[static_cast<std::size_t>(n - 1)];
        // The sync switch, by contrast, belongs to a single oscillator: the ids run from 482 to
        // 522 in steps of 5.
        sw = std::make_unique<ASwitch>(oscSyncStyle_.get(), facade_, syncOnId(n));
        place(sw.get(), column(n).syncSwitch, 412);
    }
}

void TarnDesignPanel::buildDriverSelectors() {
    selectorStyle_ = std::make_unique<ASelectStyle>(
        ASelectStyle{TarnGuiInterface::getBitmap(4020), 18, 11, 10, CColor{255, 224, 0, 255}});
    // Keyboard and sequencer selectors alternate in one array: driver d has slots 2(d - 1) and 2(d
    // - 1) + 1, so driver 3 uses 4 and 5.
    std::size_t i = 0;
    for (std::int32_t d = 1; d <= kDrivers; ++d) {
        auto& keyboard = driverSelectors_[i++];
        keyboard = std::make_unique<ASelect>(selectorStyle_.get(), facade_, groupId(d, 0),
                                             kKeyboardSources, 6);
        place(keyboard.get(), driverColumn(d).keyboard, 499);
        auto& sequencer = driverSelectors_[i++];
        sequencer = std::make_unique<ASelect>(selectorStyle_.get(), facade_, groupId(d, 1),
                                              kSequencerSources, 5);
        place(sequencer.get(), driverColumn(d).sequencer, 499);
    }
}
