// The factory presets. Each starts from the default program (every cable unplugged, the master
// volume at +6 dB, every pulse and LFO width at 0, the mixer channels linked); the pieces below
// plug the usual paths and set every value the sound depends on, and each preset adds what
// makes it itself. Values are the stored 0..1 values; the comments give what the plug-in shows
// for them. Levels: an instrument preset plays a phrase at velocity 100 near -19 LUFS, and
// four-note chords at velocity 127 anywhere from C2 to C7 peak below -1 dBFS (the chords of
// detuned sawtooths peak some 20 dB above their phrase's loudness, so those pads sit near
// -21 LUFS); an effect keeps a full mix's loudness and lets its peaks rise by 1 dB at most.
#include "tools/factory/design_presets.h"

#include <utility>

namespace factory_design {
namespace {

using std::string;

// The master volume at 0 dB.
const string kMaster = " VOLUME_GENERAL=0.5";

// Oscillators follow keyboard-follow source 2: one semitone per key, C4 at key 60, over the
// whole keyboard (its threshold at key 0).
const string kTracking = " PENTE_SUIVIT2=0.25 PIVOT_SUIVIT2=0.4724409 SEUIL_SUIVIT2=0";
// Eight voices.
const string kPoly = " POLYPHONIE=1 CHOIX_NBR_POLYPHONIE=0.5";
// Filters 1 and 2 follow the keyboard like the oscillators.
const string kFilterTracking = " CHOIX_KEYB_FILTRE1=0.5 CHOIX_KEYB_FILTRE2=0.5";

// An amplifier (1 or 2) playing its input while a key is held, with its envelope: attack, decay
// and release times, sustain level, output level.
string amp(int n, const string& input, const char* a, const char* d, const char* s, const char* r,
           const char* volume) {
    const string k = std::to_string(n);
    return " INPUT_VCA" + k + "=" + input + " IN_TRIGG_ADSR_VCA" + k +
           "=OUT_TRIGG_CLAVIER NIVEAU_SLOP_VCA" + k + "=1 TEMPS_ATTAQUE_VCA" + k + "=" + a +
           " TEMPS_DECAY_VCA" + k + "=" + d + " NIVEAU_SUSTAIN_VCA" + k + "=" + s +
           " TEMPS_RELEASE_VCA" + k + "=" + r + " VOLUME_VCA" + k + "=" + volume;
}

// Auxiliary envelope n started by the key.
string env(int n, const char* a, const char* d, const char* s, const char* r) {
    const string k = std::to_string(n);
    return " IN_TRIGG_ADSR_AUX" + k + "=OUT_TRIGG_CLAVIER TEMPS_ATTAQUE_AUX" + k + "=" + a +
           " TEMPS_DECAY_AUX" + k + "=" + d + " NIVEAU_SUSTAIN_AUX" + k + "=" + s +
           " TEMPS_RELEASE_AUX" + k + "=" + r;
}

// Filter n on its input: cutoff, resonance, and for the ladder family its selector.
string filter(int n, const string& input, const char* cutoff, const char* resonance,
              const char* select = "0", const char* type = "0") {
    const string k = std::to_string(n);
    return " INPUT_FILTRE" + k + "=" + input + " FREQ_FILTRE" + k + "=" + cutoff + " RES_FILTRE" +
           k + "=" + resonance + " SELECT_FILTRE" + k + "=" + select + " TYPE_FILTRE" + k + "=" +
           type;
}

// A mixer channel's link to the channel below: on (0) adds the channel into the output of the
// first unlinked channel below it, off (1) keeps it apart.
string link(int c, bool on) {
    return " LINK" + std::to_string(c) + "_SUPERMIXE=" + (on ? "0" : "1");
}

// Mixer channels first..last of the VCA bank summed into output `first`, each input at its own
// gain (0.75 is 0 dB, 0.6875 -3 dB, 0.625 -6 dB): first unlinked from the channels below, the
// others linked.
string mixLevels(int first, const std::vector<std::pair<const char*, const char*>>& inputs) {
    string s;
    int c = first;
    for (const auto& [input, gain] : inputs) {
        const string k = std::to_string(c);
        s += " INPUT" + k + "_SUPERMIXE=" + input + " GAIN" + k + "_SUPERMIXE=" + gain;
        if (c > 1) s += link(c, c != first);
        ++c;
    }
    return s;
}

// The same with every input at one gain.
string mix(int first, std::initializer_list<const char*> inputs, const char* gain = "0.75") {
    std::vector<std::pair<const char*, const char*>> levels;
    for (const char* input : inputs)
        levels.emplace_back(input, gain);
    return mixLevels(first, levels);
}

// VCA bank channel c (1 to 12 respond exponentially) as a voltage-controlled amplifier, kept
// apart from the channels below. Its gain is the level with the control at 0, its amount the
// span the control opens: the defaults give -40 dB at 0 and 0 dB at 1; a gain of 0.394 gives
// -28 dB and +12 dB; a gain of 0.5 with an amount of 0.625 (a span of 12 dB) -12 dB and 0 dB.
string gate(int c, const char* input, const char* control, const char* gain = "0.3147",
            const char* amount = "0.8") {
    const string k = std::to_string(c);
    return " INPUT" + k + "_SUPERMIXE=" + input + " IN_AM" + k + "_SUPERMIXE=" + control + " GAIN" +
           k + "_SUPERMIXE=" + gain + " GAIN_AM" + k + "_SUPERMIXE=" + amount + link(c, false);
}

// A free-running LFO n at a rate (0.3 is 1 Hz, 0.4 is 3.7 Hz), its width 0.5: a symmetric
// triangle and an even square.
string lfo(int n, const char* rate) {
    const string k = std::to_string(n);
    return " SYNC_TEMPO_LFO" + k + "=0.5 RATE_LFO" + k + "=" + rate + " WIDTH_LFO" + k + "=1";
}

// Rack slots (1 to 4 of the two-unit rack, 1 to 8 of the one-unit rack) showing a module; the
// default program shows filters 1 to 3 and LFO 1, and envelopes 1 to 4, the trigger delay,
// envelopes 5 and 6 and the noise.
enum class Rack2U { Formant = 5, BodeShifter = 4 };
enum class Rack1U { RingMod = 8, Follower1 = 9, SampleAndHold1 = 13 };
string shows(int slot, Rack2U module) {
    return " TRANCHE2U_" + std::to_string(slot) + "=" + std::to_string(static_cast<int>(module));
}
string shows(int slot, Rack1U module) {
    return " TRANCHE1U_" + std::to_string(slot) + "=" + std::to_string(static_cast<int>(module));
}

// The eight sequencer steps played in order, looping, started by each key; row 1 holds the
// values (0.5 + semitones / 24 for a pitch row), row 2 (when given) a second set, each value v
// the row's -1..1 as 2v - 1.
string sequence(std::initializer_list<const char*> row1, const char* rate,
                std::initializer_list<const char*> row2 = {}) {
    string s = " INPUT_TRIG_ON_LFO_SEQUENCEUR=OUT_TRIGG_CLAVIER SYNC_TEMPO_SEQUENCEUR=1"
               " RATE_LFO_SEQUENCEUR=" +
               string(rate);
    const char* next[] = {"0.25", "0.35", "0.45", "0.55", "0.65", "0.75", "0.85", "0.15"};
    int step = 1;
    for (const char* v : row1) {
        const string k = std::to_string(step);
        s += " SUIVANT_PAS" + k + "_SEQUENCEUR=" + next[step - 1] + " SORTIE1_PAS" + k +
             "_SEQUENCEUR=" + v;
        ++step;
    }
    step = 1;
    for (const char* v : row2) {
        s += " SORTIE2_PAS" + std::to_string(step) + "_SEQUENCEUR=" + v;
        ++step;
    }
    return s;
}

// The formant filter's four bands swept together by a source: each band's frequency times
// 512^(amount x source), 0.6 giving a factor of 1.45 at a source of 1, 0.7 of 2.5.
string formantSweep(const char* source, const char* amount) {
    string s;
    for (int n = 1; n <= 4; ++n) {
        const string k = std::to_string(n);
        s += " INPUT_FMOD" + k + "_FORMANT=" + source + " FORMANT" + k + "_FM_AMOUNT=" + amount;
    }
    return s;
}

const string kChorus1 = " CHORUS_VCA1=0 CHORUS_PHASER_SELECT=0 CHORUS_PROF=0.3 CHORUS_DELAI=0.55"
                        " CHORUS_RATE=0.05 CHORUS_WET=0.7 CHORUS_DRY=0.75";
const string kDelay1 = " DELAI_VCA1=0 DELAI_SYNC_TEMPO=1 DELAI_FREQ0=0.375 DELAI_FREQ1=0.5"
                       " DELAI_LEVEL0=0.55 DELAI_LEVEL1=0.55 DELAI_DRY=0.75 DELAI_WET=0.62";

// The effect build: both inputs through the two amplifiers, open while no key is held, the
// left one panned left and the right one right. The amplifiers' level, times the dry factor of
// the bus (the chorus's, phaser's or delay's dry level, or the filter bank's doubling), stays
// between -6 and +4.5 dB in every effect, and each effect makes up its own level in its own
// modules (wet levels, VCA bank channels, filter bank bands): both glide when a preset takes over
// from another while audio plays, so an effect that kept a much higher level there than the next
// one would start that one too loud for its first tens of milliseconds.
string effectLevel(const char* volume) {
    return string(" VOLUME_VCA1=") + volume + " VOLUME_VCA2=" + volume;
}

const string kEffectInputs =
    kMaster +
    " IN_TRIGG_ADSR_VCA1=OUT_TRIGG_OFF_CLAVIER IN_TRIGG_ADSR_VCA2=OUT_TRIGG_OFF_CLAVIER"
    " TEMPS_ATTAQUE_VCA1=0 TEMPS_ATTAQUE_VCA2=0 TEMPS_DECAY_VCA1=0 TEMPS_DECAY_VCA2=0"
    " NIVEAU_SLOP_VCA1=1 NIVEAU_SLOP_VCA2=1 NIVEAU_SUSTAIN_VCA1=1 NIVEAU_SUSTAIN_VCA2=1"
    " TEMPS_RELEASE_VCA1=0.1 TEMPS_RELEASE_VCA2=0.1 ROUTAGE_PAN_VCA1=0 ROUTAGE_PAN_VCA2=1";

std::vector<PresetDesign> makeDesigns() {
    const char* I = "Factory";
    const char* E = "Factory_Efx";
    return {
        // --- Basses -----------------------------------------------------------------------
        // A saw through the 24 dB ladder, its cutoff opened by a short envelope and by the
        // key's velocity (a cable from the velocity source): harder notes bite more.
        {I, "Basses", "Acid_Bass",
         kMaster + kTracking + filter(1, "OUT_OSC1_SAW", "0.12", "0.42", "0.3") +
             env(1, "0", "0.45", "0", "0.15") +
             " IN_FM1_FILTRE1=OUT_ADSR1_OUTPUT AMOUNT_FM1_FILTRE1=0.85"
             " IN_FM2_FILTRE1=OUT_VELOCITE AMOUNT_FM2_FILTRE1=0.7" +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0", "1", "0.1", "0.701") +
             " PORTAMENTO=0.35 LEGATO=1"},
        // Oscillator 2 hard-synced to oscillator 1, its pitch swept down by an envelope through
        // an FM cable: the formant-like sync sweep no single oscillator makes.
        {I, "Basses", "Sync_Bass",
         kMaster + kTracking +
             " IN_SYNC_OSC2=OUT_OSC1_SYNCHRO SYNC_ON_OSC2=1 RANGE_OSC1=0.34 RANGE_OSC2=0.34" +
             env(1, "0", "0.5", "0.1", "0.15") +
             " IN_FM1_OSC2=OUT_ADSR1_OUTPUT AMOUNT_FM1_OSC2=0.8" +
             filter(1, "OUT_OSC2_SAW", "0.3", "0.1") +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0", "1", "0.1", "0.692")},
        // A square an octave down mixed with a sine two octaves down in the VCA bank, the
        // square's width breathing with LFO 1.
        {I, "Basses", "Sub_Bass",
         kMaster + kTracking + " RANGE_OSC1=0.34 RANGE_OSC2=0.17 WIDTH_OSC1=0.8" + lfo(1, "0.28") +
             " IN_PWM1_OSC1=OUT_LFO1_TRI AMOUNT_PWM1_OSC1=0.75" +
             mix(1, {"OUT_OSC1_SQR", "OUT_OSC2_SIN"}) +
             filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.22", "0.15") +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0.5", "0.8", "0.1", "0.604")},
        // --- Leads ------------------------------------------------------------------------
        // Two squares whose widths two LFOs move at different rates (cables into the PWM
        // inputs), summed in the VCA bank, through a key-tracking filter into the delay.
        {I, "Leads", "PWM_Lead",
         kMaster + kTracking + " WIDTH_OSC1=0.8 WIDTH_OSC2=0.8 TUNE_OSC2=0.7" + lfo(1, "0.33") +
             lfo(2, "0.27") +
             " IN_PWM1_OSC1=OUT_LFO1_TRI AMOUNT_PWM1_OSC1=0.8 IN_PWM1_OSC2=OUT_LFO2_TRI"
             " AMOUNT_PWM1_OSC2=0.8" +
             mix(1, {"OUT_OSC1_SQR", "OUT_OSC2_SQR"}) +
             filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.36", "0.2") + kFilterTracking +
             amp(1, "OUT_FILT1_OUTPUT", "0.2", "0", "1", "0.2", "0.502") + kDelay1},
        // Sync lead: oscillator 2 synced to 1, its pitch moved by the mod wheel through a cable;
        // a delayed vibrato from LFO 1.
        {I, "Leads", "Sync_Lead",
         kMaster + kTracking + " IN_SYNC_OSC2=OUT_OSC1_SYNCHRO SYNC_ON_OSC2=1 FREQ_OSC2=0.8125" +
             " IN_FM1_OSC2=OUT_MOLETTE AMOUNT_FM1_OSC2=0.8" + lfo(1, "0.45") +
             " DELAI_LFO1=0.6 FADE_LFO1=0.6 IN_FM2_OSC1=OUT_LFO1_SIN AMOUNT_FM2_OSC1=0.56"
             " IN_FM2_OSC2=OUT_LFO1_SIN AMOUNT_FM2_OSC2=0.56" +
             filter(1, "OUT_OSC2_SAW", "0.45", "0.1") +
             amp(1, "OUT_FILT1_OUTPUT", "0.1", "0", "1", "0.2", "0.741")},
        // Two detuned saws summed in the VCA bank into a resonant ladder that follows the keys,
        // swept by a slow envelope, into the delay.
        {I, "Leads", "Ladder_Scream",
         kMaster + kTracking + " TUNE_OSC2=0.72" + mix(1, {"OUT_OSC1_SAW", "OUT_OSC2_SAW"}) +
             filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.25", "0.45", "0.3") + kFilterTracking +
             env(1, "0.3", "0.6", "0.3", "0.3") +
             " IN_FM1_FILTRE1=OUT_ADSR1_OUTPUT AMOUNT_FM1_FILTRE1=0.8" +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0", "1", "0.2", "0.706") + kDelay1},
        // --- Pads -------------------------------------------------------------------------
        // Three saws, two of them detuned, summed in the VCA bank; a slow filter envelope and
        // the chorus.
        {I, "Pads", "Strings_Ensemble",
         kMaster + kTracking + kPoly + " TUNE_OSC2=0.72 TUNE_OSC3=0.28" +
             mix(1, {"OUT_OSC1_SAW", "OUT_OSC2_SAW", "OUT_OSC3_SAW"}) +
             filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.3", "0.1") + kFilterTracking +
             env(1, "0.6", "0.7", "0.6", "0.35") +
             " IN_FM1_FILTRE1=OUT_ADSR1_OUTPUT AMOUNT_FM1_FILTRE1=0.7" +
             amp(1, "OUT_FILT1_OUTPUT", "0.5", "0", "1", "0.35", "0.4704") + kChorus1},
        // Two voices of filters in stereo: each amplifier has its own filter, swept by two LFOs
        // that drift against each other, panned apart. A little resonance: more lifts a chord's
        // peaks by several dB where the sweeps meet its partials.
        {I, "Pads", "Stereo_Sweep",
         kMaster + kTracking + kPoly + " TUNE_OSC2=0.7" + lfo(1, "0.22") + lfo(2, "0.235") +
             filter(1, "OUT_OSC1_SAW", "0.3", "0.15") + filter(2, "OUT_OSC2_SAW", "0.3", "0.15") +
             kFilterTracking +
             " IN_FM1_FILTRE1=OUT_LFO1_TRI AMOUNT_FM1_FILTRE1=0.75 IN_FM1_FILTRE2=OUT_LFO2_TRI"
             " AMOUNT_FM1_FILTRE2=0.75" +
             amp(1, "OUT_FILT1_OUTPUT", "0.5", "0", "1", "0.35", "0.495") +
             amp(2, "OUT_FILT2_OUTPUT", "0.5", "0", "1", "0.35", "0.495") +
             " ROUTAGE_PAN_VCA1=0 ROUTAGE_PAN_VCA2=1"},
        // A sine frequency-modulated by a sine a fifth and an octave up, the modulation index
        // fading in with a slow envelope through the VCA bank; stereo delay.
        {I, "Pads", "Glass_Pad",
         kMaster + kTracking + kPoly + " FREQ_OSC2=0.8125 RANGE_OSC2=0.67" +
             env(1, "0.5", "0.7", "0.5", "0.35") + gate(9, "OUT_OSC2_SIN", "OUT_ADSR1_OUTPUT") +
             " IN_FM3_OSC1=OUT_SUPERMIXE_OUTPUT9 AMOUNT_FM3_OSC1=0.56" +
             amp(1, "OUT_OSC1_SIN", "0.5", "0", "1", "0.35", "0.5167") + kDelay1},
        // --- Plucks -----------------------------------------------------------------------
        // A saw through a key-tracking low-pass that a fast envelope snaps shut; the delay.
        {I, "Plucks", "Pluck_Saw",
         kMaster + kTracking + kPoly + filter(1, "OUT_OSC1_SAW", "0.22", "0.25") + kFilterTracking +
             env(1, "0", "0.42", "0", "0.12") +
             " IN_FM1_FILTRE1=OUT_ADSR1_OUTPUT AMOUNT_FM1_FILTRE1=0.88" +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0.55", "0", "0.15", "0.6673") + kDelay1},
        // A plucked string: a burst of the key's sawtooth and a shorter one of pink noise
        // (channels 9 and 10 of the VCA bank, opened by envelopes 1 and 2 from -40 dB to 0 dB)
        // excite two broad band-passes in series that follow the keys, so the upper partials
        // die away before the fundamental. The tuned burst gives every pluck the same strength
        // (noise alone through a narrow band rings at a random level each time); the noise
        // adds the pick. A short release damps a note as the next one is played. The burst rises
        // over 6 ms: a sharper one lines up the first peaks of a chord's notes.
        {I, "Plucks", "Noise_String",
         kMaster + kTracking + kPoly + env(1, "0.2", "0.55", "0", "0.1") +
             env(2, "0", "0.3", "0", "0.05") +
             gate(9, "OUT_OSC1_SAW", "OUT_ADSR1_OUTPUT", "0.3147", "0.82") +
             gate(10, "OUT_NOISE_PINK0", "OUT_ADSR2_OUTPUT") + link(10, true) +
             filter(1, "OUT_SUPERMIXE_OUTPUT9", "0.2077", "0.05", "0", "0.2") +
             filter(2, "OUT_FILT1_OUTPUT", "0.2077", "0.03", "0", "0.2") + kFilterTracking +
             amp(1, "OUT_FILT2_OUTPUT", "0", "0.62", "0", "0.04", "0.7521")},
        // Two sines an octave apart summed in the VCA bank, a long free decay, through a low-pass
        // without resonance so that every key sounds at one level (a resonant peak near its
        // 3.4 kHz cutoff lifted the top two octaves by up to 9 dB).
        {I, "Plucks", "Harp",
         kMaster + kTracking + kPoly + mix(1, {"OUT_OSC1_SIN", "OUT_OSC2_SIN"}) +
             " RANGE_OSC2=0.67" + filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.38", "0") +
             " INPUT_VCA1=OUT_FILT1_OUTPUT IN_TRIGG_ADSR_VCA1=OUT_TRIGG_CLAVIER"
             " NIVEAU_SLOP_VCA1=1 TEMPS_DECAY_VCA1=0.68 NIVEAU_SUSTAIN_VCA1=0 "
             "TEMPS_RELEASE_VCA1=0.3"
             " VOLUME_VCA1=0.5815"},
        // --- Keys -------------------------------------------------------------------------
        // Two-operator FM: oscillator 2 at the same pitch modulates oscillator 1 linearly (the
        // cable into its linear FM input), a fast decay and the chorus: an electric piano.
        {I, "Keys", "FM_Piano",
         kMaster + kTracking + kPoly + " IN_FM3_OSC1=OUT_OSC2_SIN AMOUNT_FM3_OSC1=0.57" +
             amp(1, "OUT_OSC1_SIN", "0", "0.7", "0.2", "0.25", "0.4881") + kChorus1},
        // Drawbars: sines at 16', 8', 5 1/3' and 4' summed in the VCA bank, with a fast vibrato.
        {I, "Keys", "Drawbar_Organ",
         kMaster + kTracking + kPoly + " RANGE_OSC1=0.34 FREQ_OSC3=0.8125 RANGE_OSC4=0.67" +
             lfo(1, "0.46") +
             " IN_FM1_OSC1=OUT_LFO1_SIN AMOUNT_FM1_OSC1=0.5505 IN_FM1_OSC2=OUT_LFO1_SIN"
             " AMOUNT_FM1_OSC2=0.5505 IN_FM1_OSC3=OUT_LFO1_SIN AMOUNT_FM1_OSC3=0.5505"
             " IN_FM1_OSC4=OUT_LFO1_SIN AMOUNT_FM1_OSC4=0.5505" +
             mixLevels(1, {{"OUT_OSC1_SIN", "0.6875"},
                           {"OUT_OSC2_SIN", "0.75"},
                           {"OUT_OSC3_SIN", "0.625"},
                           {"OUT_OSC4_SIN", "0.6875"}}) +
             amp(1, "OUT_SUPERMIXE_OUTPUT1", "0.1", "0", "1", "0.1", "0.4518") + kChorus1},
        // A narrow pulse through a band-pass and a high-pass in series, velocity opening them.
        {I, "Keys", "Clavinet",
         kMaster + kTracking + kPoly + " WIDTH_OSC1=0.5" + mix(1, {"OUT_OSC1_SQR"}, "1") +
             filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.35", "0.3", "0", "0.2") + kFilterTracking +
             filter(2, "OUT_FILT1_OUTPUT", "0.22", "0.1", "0", "0.5") +
             " IN_FM1_FILTRE1=OUT_VELOCITE AMOUNT_FM1_FILTRE1=0.7" +
             amp(1, "OUT_FILT2_OUTPUT", "0", "0.62", "0.3", "0.1", "0.9313")},
        // --- Bells ------------------------------------------------------------------------
        // FM bell: a sine modulated through the linear FM input by a sine a tritone up (the
        // ratio 1 : 1.41 of a bell's inharmonic partials), a long decay.
        {I, "Bells", "FM_Bell",
         kMaster + kTracking + kPoly +
             " FREQ_OSC2=0.7708 IN_FM3_OSC1=OUT_OSC2_SIN AMOUNT_FM3_OSC1=0.57" +
             amp(1, "OUT_OSC1_SIN", "0", "0.75", "0", "0.5", "0.533") + kDelay1},
        // Tubular bell: two FM pairs in stereo, the right one slightly inharmonic.
        {I, "Bells", "Tubular_Bells",
         kMaster + kTracking + kPoly +
             " FREQ_OSC2=0.8958 RANGE_OSC2=0.67 FREQ_OSC4=0.8958 RANGE_OSC4=0.67 TUNE_OSC4=0.72" +
             " IN_FM3_OSC1=OUT_OSC2_SIN AMOUNT_FM3_OSC1=0.56 IN_FM3_OSC3=OUT_OSC4_SIN"
             " AMOUNT_FM3_OSC3=0.56" +
             amp(1, "OUT_OSC1_SIN", "0", "0.76", "0", "0.5", "0.494") +
             amp(2, "OUT_OSC3_SIN", "0", "0.76", "0", "0.5", "0.494") +
             " ROUTAGE_PAN_VCA1=0 ROUTAGE_PAN_VCA2=1"},
        // Glockenspiel: a sine two octaves up, struck by a short FM burst.
        {I, "Bells", "Glockenspiel",
         kMaster + kTracking + kPoly + " RANGE_OSC1=0.84 RANGE_OSC2=0.84 FREQ_OSC2=0.7708" +
             env(1, "0", "0.4", "0", "0.1") + gate(9, "OUT_OSC2_SIN", "OUT_ADSR1_OUTPUT") +
             " IN_FM3_OSC1=OUT_SUPERMIXE_OUTPUT9 AMOUNT_FM3_OSC1=0.66" +
             amp(1, "OUT_OSC1_SIN", "0", "0.66", "0", "0.4", "0.573") + kDelay1},
        // --- Sequences --------------------------------------------------------------------
        // The step sequencer transposes the oscillator per step, started by each key.
        {I, "Sequences", "Step_Arpeggio",
         kMaster + kTracking +
             sequence({"0.5", "0.6667", "0.7917", "1", "0.7917", "0.6667", "0.5", "0.25"}, "0.42") +
             " CHOIX_SEQ_OSC1=0.3 IN_TRIGG_ADSR_AUX1=OUT_SEQUENCE_TRIGG TEMPS_DECAY_AUX1=0.45"
             " NIVEAU_SUSTAIN_AUX1=0 TEMPS_RELEASE_AUX1=0.1" +
             filter(1, "OUT_OSC1_SAW", "0.2", "0.35", "0.3") +
             " IN_FM1_FILTRE1=OUT_ADSR1_OUTPUT AMOUNT_FM1_FILTRE1=0.85" + kFilterTracking +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0", "1", "0.1", "0.728") + kDelay1},
        // Sequenced bass: row 1 the pitch, row 2 the filter cutoff of each step (every step's
        // value set, glided over 20 ms); the filter follows the keys.
        {I, "Sequences", "Step_Bass",
         kMaster + kTracking + " RANGE_OSC1=0.34 WIDTH_OSC1=0.6" +
             sequence({"0.5", "0.5", "0.75", "0.5", "0.625", "0.5", "0.7917", "0.4583"}, "0.45",
                      {"0.9", "0.55", "0.7", "0.5", "1", "0.6", "0.8", "0.55"}) +
             " LISSAGE2_SEQUENCEUR=0.3 CHOIX_SEQ_OSC1=0.3"
             " IN_FM2_FILTRE1=OUT_SEQUENCE_OUTPUT2 AMOUNT_FM2_FILTRE1=0.8" +
             filter(1, "OUT_OSC1_SQR", "0.2", "0.4", "0.3") + kFilterTracking +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0", "1", "0.1", "0.735")},
        // The sequencer's trigger restarts an envelope that opens a VCA bank channel at every
        // step (from -6 dB to 0 dB): a rhythmically gated pad.
        {I, "Sequences", "Gated_Chords",
         kMaster + kTracking + kPoly + " TUNE_OSC2=0.72" +
             mix(1, {"OUT_OSC1_SAW", "OUT_OSC2_SAW"}) +
             sequence({"0.5", "0.5", "0.5", "0.5", "0.5", "0.5", "0.5", "0.5"}, "0.5") +
             filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.33", "0.2") + kFilterTracking +
             " IN_TRIGG_ADSR_AUX1=OUT_SEQUENCE_TRIGG TEMPS_ATTAQUE_AUX1=0.3 TEMPS_DECAY_AUX1=0.5"
             " NIVEAU_SUSTAIN_AUX1=0 TEMPS_RELEASE_AUX1=0.1" +
             gate(9, "OUT_FILT1_OUTPUT", "OUT_ADSR1_OUTPUT", "0.625", "0.5874") +
             amp(1, "OUT_SUPERMIXE_OUTPUT9", "0", "0", "1", "0.1", "0.4868") + kChorus1},
        // --- Formants ---------------------------------------------------------------------
        // A saw through the formant filter, the vowel moved by a slow LFO: a choir.
        {I, "Formants", "Vowel_Choir",
         kMaster + kTracking + kPoly + " TUNE_OSC2=0.72" +
             mix(1, {"OUT_OSC1_SAW", "OUT_OSC2_SAW"}) +
             " INPUT_AUDIO_FORMANT=OUT_SUPERMIXE_OUTPUT1 FORMANT_VOYELLE=0.3" +
             shows(3, Rack2U::Formant) + lfo(1, "0.25") + formantSweep("OUT_LFO1_TRI", "0.61") +
             amp(1, "OUT_FORMANT", "0.5", "0", "1", "0.3", "0.4713") + kChorus1},
        // The vowel follows an envelope: each note says "wow".
        {I, "Formants", "Talking_Bass",
         kMaster + kTracking +
             " RANGE_OSC1=0.34 INPUT_AUDIO_FORMANT=OUT_OSC1_SAW FORMANT_VOYELLE=0.3" +
             shows(3, Rack2U::Formant) + env(1, "0.45", "0.55", "0.2", "0.2") +
             formantSweep("OUT_ADSR1_OUTPUT", "0.7") +
             amp(1, "OUT_FORMANT", "0", "0", "1", "0.1", "0.713")},
        // A square with vibrato through the formant filter whose vowel follows the velocity
        // (a cable from the velocity source): soft notes say "oo", hard ones "ah".
        {I, "Formants", "Vox_Lead",
         kMaster + kTracking +
             " WIDTH_OSC1=1 INPUT_AUDIO_FORMANT=OUT_OSC1_SQR FORMANT_VOYELLE=0.5" +
             shows(3, Rack2U::Formant) + lfo(1, "0.44") +
             " IN_FM1_OSC1=OUT_LFO1_SIN AMOUNT_FM1_OSC1=0.56" +
             " INPUT_VM_FORMANT=OUT_VELOCITE FORMANT_VM_AMOUNT=0.75" +
             amp(1, "OUT_FORMANT", "0.2", "0", "1", "0.2", "0.646") + kDelay1},
        // --- RingShift --------------------------------------------------------------------
        // Two oscillators a tritone apart multiplied in the ring modulator: sum and difference
        // tones only.
        {I, "RingShift", "Ring_Bell",
         kMaster + kTracking + kPoly + " FREQ_OSC2=0.7708" + shows(5, Rack1U::RingMod) +
             " INPUT_AUDIO_RINGMOD=OUT_OSC1_SIN INPUT_MULT_RINGMOD=OUT_OSC2_SIN RINGMOD_DEPTH=1" +
             amp(1, "OUT_RINGMOD", "0", "0.72", "0", "0.45", "0.596") + kDelay1},
        // A saw shifted up by a fixed number of hertz: its partials no longer harmonic.
        {I, "RingShift", "Shifted_Saw",
         kMaster + kTracking + shows(3, Rack2U::BodeShifter) +
             " INPUT_BOD_SHIFT=OUT_OSC1_SAW BODSHIFT_RANGE=0.7 BODSHIFT_FREQ=0.65"
             " BODSHIFT_DEPTH=1" +
             filter(1, "OUT_A_BOD_SHIFT", "0.4", "0.1") +
             amp(1, "OUT_FILT1_OUTPUT", "0", "0", "1", "0.2", "0.728")},
        // Frequency shift swept by an LFO, up on the left and down on the right.
        {I, "RingShift", "Barber_Shift",
         kMaster + kTracking + kPoly + shows(3, Rack2U::BodeShifter) +
             " INPUT_BOD_SHIFT=OUT_OSC1_SAW BODSHIFT_RANGE=0.5 BODSHIFT_FREQ=0.5"
             " BODSHIFT_DEPTH=1" +
             lfo(1, "0.22") + " INPUT_FM1_BOD_SHIFT=OUT_LFO1_SIN BODSHIFT_FM_AMOUNT1=0.8" +
             amp(1, "OUT_A_BOD_SHIFT", "0.3", "0", "1", "0.3", "0.613") +
             amp(2, "OUT_B_BOD_SHIFT", "0.3", "0", "1", "0.3", "0.613") +
             " ROUTAGE_PAN_VCA1=0 ROUTAGE_PAN_VCA2=1"},
        // --- Drones -----------------------------------------------------------------------
        // Looping envelopes of different lengths open three filters on three detuned saws.
        {I, "Drones", "Cycle_Drone",
         kMaster + kTracking + " RANGE_OSC1=0.34 RANGE_OSC2=0.34 TUNE_OSC2=0.75 FREQ_OSC3=0.8125" +
             filter(1, "OUT_OSC1_SAW", "0.2", "0.4") + filter(2, "OUT_OSC2_SAW", "0.2", "0.4") +
             env(1, "0.68", "0.7", "0", "0.3") + " BOUCLAGE_AUX1=0" +
             env(2, "0.72", "0.74", "0", "0.3") + " BOUCLAGE_AUX2=0" +
             " IN_FM1_FILTRE1=OUT_ADSR1_OUTPUT AMOUNT_FM1_FILTRE1=0.8 "
             "IN_FM1_FILTRE2=OUT_ADSR2_OUTPUT"
             " AMOUNT_FM1_FILTRE2=0.8" +
             amp(1, "OUT_FILT1_OUTPUT", "0.65", "0", "1", "0.4", "0.4917") +
             amp(2, "OUT_FILT2_OUTPUT", "0.65", "0", "1", "0.4", "0.4917") +
             " ROUTAGE_PAN_VCA1=0 ROUTAGE_PAN_VCA2=1" + kDelay1},
        // Sample and hold of noise moves a resonant filter at random over a low drone.
        {I, "Drones", "Random_Drone",
         kMaster + kTracking + " RANGE_OSC1=0.17 RANGE_OSC2=0.34 TUNE_OSC2=0.7 WIDTH_OSC2=1" +
             shows(5, Rack1U::SampleAndHold1) + mix(1, {"OUT_OSC1_SAW", "OUT_OSC2_SQR"}) +
             " INPUT_SAMPLE1=OUT_NOISE_WHITE0 SAMPLE1_RATE=0.3 SAMPLE1_GLIDE=0.5" +
             filter(1, "OUT_SUPERMIXE_OUTPUT1", "0.25", "0.55", "0.3") +
             " IN_FM1_FILTRE1=OUT_SAMPLE1 AMOUNT_FM1_FILTRE1=0.85" +
             amp(1, "OUT_FILT1_OUTPUT", "0.5", "0", "1", "0.45", "0.5938") + kDelay1},
        // --- FX ---------------------------------------------------------------------------
        // Wind: pink noise through a band-pass swept by two LFOs mixed in the VCA bank's
        // linear channels 13 and 14.
        {I, "FX", "Wind",
         kMaster + env(1, "0", "0", "1", "0") + lfo(1, "0.21") + lfo(2, "0.27") +
             filter(1, "OUT_NOISE_PINK0", "0.28", "0.5", "0", "0.2") +
             mix(13, {"OUT_LFO1_TRI", "OUT_LFO2_SIN"}, "0.69") +
             " IN_FM1_FILTRE1=OUT_SUPERMIXE_OUTPUT13 AMOUNT_FM1_FILTRE1=0.8" +
             amp(1, "OUT_FILT1_OUTPUT", "0.62", "0", "1", "0.4", "0.937") + kChorus1},
        // Laser: a pitch envelope through an FM cable drops the pitch by octaves in a blink.
        {I, "FX", "Laser_Zap",
         kMaster + kTracking + env(1, "0", "0.48", "0", "0.1") +
             " IN_FM1_OSC1=OUT_ADSR1_OUTPUT AMOUNT_FM1_OSC1=0.8" +
             amp(1, "OUT_OSC1_SAW", "0", "0.55", "0", "0.1", "0.823") + kDelay1},
        // Random bleeps: sample and hold of noise jumps the pitch at random, LFO 1's square
        // opens and closes the VCA bank channel the sine passes through.
        {I, "FX", "Random_Bleeps",
         kMaster + kTracking + " INPUT_SAMPLE1=OUT_NOISE_WHITE0 SAMPLE1_RATE=0.36" +
             shows(5, Rack1U::SampleAndHold1) +
             " IN_FM1_OSC1=OUT_SAMPLE1 AMOUNT_FM1_OSC1=0.9 RANGE_OSC1=0.67" + lfo(1, "0.42") +
             gate(9, "OUT_OSC1_SIN", "OUT_LFO1_SQR") +
             amp(1, "OUT_SUPERMIXE_OUTPUT9", "0", "0", "1", "0.1", "0.628") + kDelay1},

        // ================= Effects: the effect build processing its stereo input ==========
        // The stereo delay with cross feedback: the echoes bounce between left and right.
        {E, "Delays", "PingPong_Delay",
         kEffectInputs + effectLevel("0.75") +
             " INPUT_VCA1=OUT_EXTERNE_LEFT INPUT_VCA2=OUT_EXTERNE_RIGHT" +
             " DELAI_VCA1=0 DELAI_VCA2=0 DELAI_SYNC_TEMPO=1 DELAI_FREQ0=0.375 DELAI_FREQ1=0.5"
             " DELAI_LEVEL0=0.3 DELAI_LEVEL1=0.3 DELAI_CROSS0=0.6 DELAI_CROSS1=0.6"
             " DELAI_DRY=0.714 DELAI_WET=0.624"},
        // Both inputs through their own chorus, with stereo depth.
        {E, "Modulation", "Chorus_Wide",
         kEffectInputs + effectLevel("0.75") +
             " INPUT_VCA1=OUT_EXTERNE_LEFT INPUT_VCA2=OUT_EXTERNE_RIGHT" +
             " CHORUS_VCA1=0 CHORUS_VCA2=0 CHORUS_PHASER_SELECT=0 CHORUS_PROF=0.7"
             " CHORUS_DELAI=0.6 CHORUS_RATE=0.12 CHORUS_STEREO_PROF=0.7 CHORUS_WET=0.628"
             " CHORUS_DRY=0.628"},
        // The twelve-stage phaser, slowly swept, resonant.
        {E, "Modulation", "Phaser_Slow",
         kEffectInputs + effectLevel("0.75") +
             " INPUT_VCA1=OUT_EXTERNE_LEFT INPUT_VCA2=OUT_EXTERNE_RIGHT" +
             " CHORUS_VCA1=0 CHORUS_VCA2=0 CHORUS_PHASER_SELECT=1 PHASER_SWEEP=0.3"
             " PHASER_RES=0.6 PHASER_RATE=0.05 PHASER_WET=0.678 PHASER_AMOUNT=0.8"
             " PHASER_STEREO_PROF=0.6 PHASER_TYPE=1 CHORUS_DRY=0.678"},
        // The frequency shifter: the input moved up 7 Hz on the left and down on the right.
        {E, "Modulation", "Shifter_Spread",
         kEffectInputs + effectLevel("0.831") + shows(3, Rack2U::BodeShifter) +
             " INPUT_BOD_SHIFT=OUT_EXTERNE_LEFT BODSHIFT_RANGE=0.5"
             " BODSHIFT_FREQ=0.57 BODSHIFT_DEPTH=1"
             " INPUT_VCA1=OUT_A_BOD_SHIFT INPUT_VCA2=OUT_B_BOD_SHIFT"},
        // The fixed filter bank: lows and highs turned down, a presence peak: a radio's band.
        // The amplifiers at -6.7 dB and the bank's volume at +7.2 dB, with the bank's doubling of
        // the bus, leave the untouched bands near 0 dB: lows about -1 dB, the presence peak +2 dB
        // at 1 kHz, 4 kHz -16 dB. More gain in the mids lifts the peaks of a mix whose chords
        // fill them.
        {E, "Filters", "Filter_Bank_Radio",
         kEffectInputs + effectLevel("0.61") +
             " INPUT_VCA1=OUT_EXTERNE_LEFT INPUT_VCA2=OUT_EXTERNE_RIGHT" +
             " RES_VCA1=0 RES_VCA2=0 RES_VOLUME=0.9 RES_GAIN_BANDE1=0.48 RES_GAIN_BANDE2=0.48"
             " RES_GAIN_BANDE3=0.48 RES_GAIN_BANDE8=0.55 RES_GAIN_BANDE9=0.6"
             " RES_GAIN_BANDE12=0.4 RES_GAIN_BANDE13=0.35 RES_GAIN_BANDE14=0.3"},
        // The formant filter on the input, its vowel moved by LFO 1: a talking wah.
        {E, "Filters", "Formant_Talker",
         kEffectInputs + effectLevel("0.83") + shows(3, Rack2U::Formant) +
             " INPUT_AUDIO_FORMANT=OUT_EXTERNE_LEFT FORMANT_VOYELLE=0.3" + lfo(1, "0.3") +
             formantSweep("OUT_LFO1_TRI", "0.6") +
             " INPUT_VCA1=OUT_FORMANT INPUT_VCA2=OUT_FORMANT"},
        // Two band-pass filters swept by LFO 1, the right one a quarter cycle behind (LFO 2),
        // each mixed in the VCA bank 12 dB over its side's dry input (channels 1 and 3): the
        // sweep sings over the whole mix instead of leaving only the band.
        {E, "Filters", "LFO_Wah",
         kEffectInputs + effectLevel("0.835") + lfo(1, "0.32") + lfo(2, "0.32") +
             filter(1, "OUT_EXTERNE_LEFT", "0.3", "0.3", "0", "0.2") +
             filter(2, "OUT_EXTERNE_RIGHT", "0.3", "0.3", "0", "0.2") +
             " IN_FM1_FILTRE1=OUT_LFO1_TRI AMOUNT_FM1_FILTRE1=0.72 IN_FM1_FILTRE2=OUT_LFO2_SIN"
             " AMOUNT_FM1_FILTRE2=0.72" +
             mixLevels(1, {{"OUT_EXTERNE_LEFT", "0.75"}, {"OUT_FILT1_OUTPUT", "1"}}) +
             mixLevels(3, {{"OUT_EXTERNE_RIGHT", "0.75"}, {"OUT_FILT2_OUTPUT", "1"}}) +
             " INPUT_VCA1=OUT_SUPERMIXE_OUTPUT1 INPUT_VCA2=OUT_SUPERMIXE_OUTPUT3"},
        // Envelope follower on the input opens a resonant low-pass: the louder, the brighter.
        // What the filters take away is made up in the VCA bank (channels 5 and 7, +5.8 dB)
        // rather than by the amplifiers, which stay at 0 dB.
        {E, "Filters", "Auto_Wah",
         kEffectInputs + effectLevel("0.75") + shows(5, Rack1U::Follower1) +
             " INPUT_SUIVEUR1=OUT_EXTERNE_LEFT SUIVEUR1_TEMPS=0.4 SUIVEUR1_MODE=1" +
             filter(1, "OUT_EXTERNE_LEFT", "0.22", "0.2", "0.3") +
             filter(2, "OUT_EXTERNE_RIGHT", "0.22", "0.2", "0.3") +
             " IN_FM1_FILTRE1=OUT_SUIVEUR1 AMOUNT_FM1_FILTRE1=0.8 IN_FM1_FILTRE2=OUT_SUIVEUR1"
             " AMOUNT_FM1_FILTRE2=0.8" +
             mixLevels(5, {{"OUT_FILT1_OUTPUT", "0.87"}}) +
             mixLevels(7, {{"OUT_FILT2_OUTPUT", "0.87"}}) +
             " INPUT_VCA1=OUT_SUPERMIXE_OUTPUT5 INPUT_VCA2=OUT_SUPERMIXE_OUTPUT7"},
    };
}

} // namespace

const std::vector<PresetDesign>& presetDesigns() {
    static const std::vector<PresetDesign> designs = makeDesigns();
    return designs;
}

} // namespace factory_design
