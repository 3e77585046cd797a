// The patch switchboard: every output and input number against a typed table, what each cable
// reaches, refusals, use counts, the amplifier envelope hook and the wheel's glide.
#include "tests/engine/engine_fixture.h"

#include <cmath>

namespace engine {
namespace {

using test::makeEngine;
using test::renderOneBlock;
using MC = ModuleClass;
using IM = InputMethod;
using Sys = SystemSourceType;

// Holds the expected route of one output. The system flag decides which other fields count: a
// module output is described by cls, member and kind, a system source by type alone. The unused
// half holds fillers that the tests skip by testing system first, so code that reads these rows
// must branch the same way.
struct OutRow {
    // Doubles as the index into kOutputRoutes and as the number handed to connect, so it must lie
    // between 0 and kOutputPortCount - 1.
    int port;
    // Serves only as a label in the failure trace; nothing is looked up or compared by it.
    const char* id;
    bool system;
    MC cls;
    // Index among modules of the same class, from 0: port 45 is filter 0 and port 48 is filter 3.
    // Classes with a single module use 0.
    int member;
    // Has meaning only together with cls, since classes reuse the same numbers: 65 is an Lfo
    // output on port 94 and a StepSequencer output on port 110.
    int kind;
    Sys type;
    // Five arguments select the module form. KeyGate is just a filler for type here, because a row
    // built this way has system false and its type is not compared.
    OutRow(int p, const char* i, MC c, int m, int k)
        : port(p), id(i), system(false), cls(c), member(m), kind(k), type(Sys::KeyGate) {}
    // Three arguments select the system form, as in the row for port 83 with Sys::Wheel.
    // Oscillator, 0 and 0 are fillers; without a test of system first, such a row would look like
    // a route to oscillator 0.
    OutRow(int p, const char* i, Sys t)
        : port(p), id(i), system(true), cls(MC::Oscillator), member(0), kind(0), type(t) {}
};

// Typed from the port vocabulary, one row per number.
const OutRow kOutputs[] = {
    {0, "OUT_OSC1_SAW", MC::Oscillator, 0, 1},
    {1, "OUT_OSC1_SQR", MC::Oscillator, 0, 2},
    {2, "OUT_OSC1_SIN", MC::Oscillator, 0, 4},
    {3, "OUT_OSC1_TRI", MC::Oscillator, 0, 3},
    {4, "OUT_OSC1_SYNCHRO", MC::Oscillator, 0, 16},
    {5, "OUT_OSC2_SAW", MC::Oscillator, 1, 1},
    {6, "OUT_OSC2_SQR", MC::Oscillator, 1, 2},
    {7, "OUT_OSC2_SIN", MC::Oscillator, 1, 4},
    {8, "OUT_OSC2_TRI", MC::Oscillator, 1, 3},
    {9, "OUT_OSC2_SYNCHRO", MC::Oscillator, 1, 16},
    {10, "OUT_OSC3_SAW", MC::Oscillator, 2, 1},
    {11, "OUT_OSC3_SQR", MC::Oscillator, 2, 2},
    {12, "OUT_OSC3_SIN", MC::Oscillator, 2, 4},
    {13, "OUT_OSC3_TRI", MC::Oscillator, 2, 3},
    {14, "OUT_OSC3_SYNCHRO", MC::Oscillator, 2, 16},
    {15, "OUT_OSC4_SAW", MC::Oscillator, 3, 1},
    {16, "OUT_OSC4_SQR", MC::Oscillator, 3, 2},
    {17, "OUT_OSC4_SIN", MC::Oscillator, 3, 4},
    {18, "OUT_OSC4_TRI", MC::Oscillator, 3, 3},
    {19, "OUT_OSC4_SYNCHRO", MC::Oscillator, 3, 16},
    {20, "OUT_OSC5_SAW", MC::Oscillator, 4, 1},
    {21, "OUT_OSC5_SQR", MC::Oscillator, 4, 2},
    {22, "OUT_OSC5_SIN", MC::Oscillator, 4, 4},
    {23, "OUT_OSC5_TRI", MC::Oscillator, 4, 3},
    {24, "OUT_OSC5_SYNCHRO", MC::Oscillator, 4, 16},
    {25, "OUT_OSC6_SAW", MC::Oscillator, 5, 1},
    {26, "OUT_OSC6_SQR", MC::Oscillator, 5, 2},
    {27, "OUT_OSC6_SIN", MC::Oscillator, 5, 4},
    {28, "OUT_OSC6_TRI", MC::Oscillator, 5, 3},
    {29, "OUT_OSC6_SYNCHRO", MC::Oscillator, 5, 16},
    {30, "OUT_OSC7_SAW", MC::Oscillator, 6, 1},
    {31, "OUT_OSC7_SQR", MC::Oscillator, 6, 2},
    {32, "OUT_OSC7_SIN", MC::Oscillator, 6, 4},
    {33, "OUT_OSC7_TRI", MC::Oscillator, 6, 3},
    {34, "OUT_OSC7_SYNCHRO", MC::Oscillator, 6, 16},
    {35, "OUT_OSC8_SAW", MC::Oscillator, 7, 1},
    {36, "OUT_OSC8_SQR", MC::Oscillator, 7, 2},
    {37, "OUT_OSC8_SIN", MC::Oscillator, 7, 4},
    {38, "OUT_OSC8_TRI", MC::Oscillator, 7, 3},
    {39, "OUT_OSC8_SYNCHRO", MC::Oscillator, 7, 16},
    {40, "OUT_OSC9_SAW", MC::Oscillator, 8, 1},
    {41, "OUT_OSC9_SQR", MC::Oscillator, 8, 2},
    {42, "OUT_OSC9_SIN", MC::Oscillator, 8, 4},
    {43, "OUT_OSC9_TRI", MC::Oscillator, 8, 3},
    {44, "OUT_OSC9_SYNCHRO", MC::Oscillator, 8, 16},
    {45, "OUT_FILT1_OUTPUT", MC::MultimodeFilter, 0, 0},
    {46, "OUT_FILT2_OUTPUT", MC::MultimodeFilter, 1, 0},
    {47, "OUT_FILT3_OUTPUT", MC::MultimodeFilter, 2, 0},
    {48, "(filter 4)", MC::MultimodeFilter, 3, 0},
    {49, "OUT_ADSR_VCA1_OUTPUT", MC::EnvelopeGenerator, 0, 80},
    {50, "OUT_ADSR_VCA2_OUTPUT", MC::EnvelopeGenerator, 1, 80},
    {51, "OUT_ADSR1_OUTPUT", MC::EnvelopeGenerator, 2, 80},
    {52, "OUT_ADSR2_OUTPUT", MC::EnvelopeGenerator, 3, 80},
    {53, "OUT_ADSR3_OUTPUT", MC::EnvelopeGenerator, 4, 80},
    {54, "OUT_ADSR4_OUTPUT", MC::EnvelopeGenerator, 5, 80},
    {55, "OUT_ADSR5_OUTPUT", MC::EnvelopeGenerator, 6, 80},
    {56, "OUT_ADSR6_OUTPUT", MC::EnvelopeGenerator, 7, 80},
    {57, "OUT_SUPERMIXE_OUTPUT1", MC::VcaBank, 0, 0},
    {58, "OUT_SUPERMIXE_OUTPUT2", MC::VcaBank, 0, 1},
    {59, "OUT_SUPERMIXE_OUTPUT3", MC::VcaBank, 0, 2},
    {60, "OUT_SUPERMIXE_OUTPUT4", MC::VcaBank, 0, 3},
    {61, "OUT_SUPERMIXE_OUTPUT5", MC::VcaBank, 0, 4},
    {62, "OUT_SUPERMIXE_OUTPUT6", MC::VcaBank, 0, 5},
    {63, "OUT_SUPERMIXE_OUTPUT7", MC::VcaBank, 0, 6},
    {64, "OUT_SUPERMIXE_OUTPUT8", MC::VcaBank, 0, 7},
    {65, "OUT_SUPERMIXE_OUTPUT9", MC::VcaBank, 0, 8},
    {66, "OUT_SUPERMIXE_OUTPUT10", MC::VcaBank, 0, 9},
    {67, "OUT_SUPERMIXE_OUTPUT11", MC::VcaBank, 0, 10},
    {68, "OUT_SUPERMIXE_OUTPUT12", MC::VcaBank, 0, 11},
    {69, "OUT_SUPERMIXE_OUTPUT13", MC::VcaBank, 0, 12},
    {70, "OUT_SUPERMIXE_OUTPUT14", MC::VcaBank, 0, 13},
    {71, "OUT_SUPERMIXE_OUTPUT15", MC::VcaBank, 0, 14},
    {72, "OUT_SUPERMIXE_OUTPUT16", MC::VcaBank, 0, 15},
    {73, "OUT_SUIVIT_CLAVIER1", Sys::KeyFollow1},
    {74, "OUT_SUIVIT_CLAVIER2", Sys::KeyFollow2},
    {75, "OUT_SUIVIT_CLAVIER3", Sys::KeyFollow3},
    {76, "OUT_SUIVIT_CLAVIER4", Sys::KeyFollow4},
    {77, "OUT_TRIGG_CLAVIER", Sys::KeyGate},
    {78, "OUT_TRIGG_OFF_CLAVIER", Sys::KeyOffTrigger},
    {79, "OUT_TRIGG_SUIVIT1", Sys::ZoneGate1},
    {80, "OUT_TRIGG_SUIVIT2", Sys::ZoneGate2},
    {81, "OUT_TRIGG_SUIVIT3", Sys::ZoneGate3},
    {82, "OUT_TRIGG_SUIVIT4", Sys::ZoneGate4},
    {83, "OUT_MOLETTE", Sys::Wheel},
    {84, "OUT_VELOCITE", Sys::Velocity},
    {85, "OUT_AFTER_TOUCH", Sys::Aftertouch},
    {86, "OUT_TRIGG1_DELAI1", MC::TriggerDelay, 0, 1},
    {87, "OUT_TRIGG1_DELAI2", MC::TriggerDelay, 0, 2},
    {88, "OUT_NOISE_WHITE0", MC::NoiseGenerator, 0, 3},
    {89, "OUT_NOISE_WHITE1", MC::NoiseGenerator, 0, 4},
    {90, "OUT_NOISE_PINK0", MC::NoiseGenerator, 0, 5},
    {91, "OUT_NOISE_PINK1", MC::NoiseGenerator, 0, 6},
    {92, "OUT_NOISE_PASSE_BAS", MC::NoiseGenerator, 0, 8},
    {93, "OUT_NOISE_PASSE_HAUT", MC::NoiseGenerator, 0, 7},
    {94, "OUT_LFO1_SIN", MC::Lfo, 0, 65},
    {95, "OUT_LFO1_SAW", MC::Lfo, 0, 67},
    {96, "OUT_LFO1_SQR", MC::Lfo, 0, 66},
    {97, "OUT_LFO1_TRI", MC::Lfo, 0, 69},
    {98, "OUT_LFO1_SH", MC::Lfo, 0, 70},
    {99, "OUT_LFO2_SIN", MC::Lfo, 1, 65},
    {100, "OUT_LFO2_SAW", MC::Lfo, 1, 67},
    {101, "OUT_LFO2_SQR", MC::Lfo, 1, 66},
    {102, "OUT_LFO2_TRI", MC::Lfo, 1, 69},
    {103, "OUT_LFO2_SH", MC::Lfo, 1, 70},
    {104, "OUT_SEQUENCE_OUTPUT1", MC::StepSequencer, 0, 53},
    {105, "OUT_SEQUENCE_OUTPUT2", MC::StepSequencer, 0, 54},
    {106, "OUT_SEQUENCE_OUTPUT3", MC::StepSequencer, 0, 55},
    {107, "OUT_SEQUENCE_OUTPUT4", MC::StepSequencer, 0, 56},
    {108, "OUT_SEQUENCE_TRIGG", MC::StepSequencer, 0, 57},
    {109, "OUT_SEQUENCE_TRIGG_PAS1", MC::StepSequencer, 0, 64},
    {110, "OUT_SEQUENCE_TRIGG_PAS2", MC::StepSequencer, 0, 65},
    {111, "OUT_SEQUENCE_TRIGG_PAS3", MC::StepSequencer, 0, 66},
    {112, "OUT_SEQUENCE_TRIGG_PAS4", MC::StepSequencer, 0, 67},
    {113, "OUT_SEQUENCE_TRIGG_PAS5", MC::StepSequencer, 0, 68},
    {114, "OUT_SEQUENCE_TRIGG_PAS6", MC::StepSequencer, 0, 69},
    {115, "OUT_SEQUENCE_TRIGG_PAS7", MC::StepSequencer, 0, 70},
    {116, "OUT_SEQUENCE_TRIGG_PAS8", MC::StepSequencer, 0, 71},
    {117, "OUT_PAD2D1_X", Sys::Pad1X},
    {118, "OUT_PAD2D1_Y", Sys::Pad1Y},
    {119, "OUT_PAD2D2_X", Sys::Pad2X},
    {120, "OUT_PAD2D2_Y", Sys::Pad2Y},
    {121, "OUT_TRIGG_EXTERN1", Sys::TransportGate1},
    {122, "OUT_TRIGG_EXTERN2", Sys::TransportGate2},
    {123, "OUT_LFO1_TRIGG", MC::Lfo, 0, 71},
    {124, "OUT_LFO2_TRIGG", MC::Lfo, 1, 71},
    {125, "OUT_OSC1_TRIGG", MC::Oscillator, 0, 17},
    {126, "OUT_OSC2_TRIGG", MC::Oscillator, 1, 17},
    {127, "OUT_OSC3_TRIGG", MC::Oscillator, 2, 17},
    {128, "OUT_OSC4_TRIGG", MC::Oscillator, 3, 17},
    {129, "OUT_OSC5_TRIGG", MC::Oscillator, 4, 17},
    {130, "OUT_OSC6_TRIGG", MC::Oscillator, 5, 17},
    {131, "OUT_OSC7_TRIGG", MC::Oscillator, 6, 17},
    {132, "OUT_OSC8_TRIGG", MC::Oscillator, 7, 17},
    {133, "OUT_OSC9_TRIGG", MC::Oscillator, 8, 17},
    {134, "OUT_FIN1_TRIGG", Sys::EndOfSound1},
    {135, "OUT_FIN2_TRIGG", Sys::EndOfSound2},
    {136, "OUT_EXTERNE_LEFT", Sys::InputLeft},
    {137, "OUT_EXTERNE_RIGHT", Sys::InputRight},
    {138, "OUT_SUIVEUR1", MC::EnvelopeFollower, 0, 3},
    {139, "OUT_TRIGG_SUIVEUR1", MC::EnvelopeFollower, 0, 4},
    {140, "OUT_TRIGG_INV_SUIVEUR1", MC::EnvelopeFollower, 0, 5},
    {141, "OUT_SUIVEUR2", MC::EnvelopeFollower, 1, 3},
    {142, "OUT_TRIGG_SUIVEUR2", MC::EnvelopeFollower, 1, 4},
    {143, "OUT_TRIGG_INV_SUIVEUR2", MC::EnvelopeFollower, 1, 5},
    {144, "OUT_SUIVEUR3", MC::EnvelopeFollower, 2, 3},
    {145, "OUT_TRIGG_SUIVEUR3", MC::EnvelopeFollower, 2, 4},
    {146, "OUT_TRIGG_INV_SUIVEUR3", MC::EnvelopeFollower, 2, 5},
    {147, "OUT_SUIVEUR4", MC::EnvelopeFollower, 3, 3},
    {148, "OUT_TRIGG_SUIVEUR4", MC::EnvelopeFollower, 3, 4},
    {149, "OUT_TRIGG_INV_SUIVEUR4", MC::EnvelopeFollower, 3, 5},
    {150, "OUT_SAMPLE1", MC::SampleAndHold, 0, 4},
    {151, "OUT_SAMPLE2", MC::SampleAndHold, 1, 4},
    {152, "OUT_RINGMOD", MC::RingModulator, 0, 4},
    {153, "OUT_FORMANT", MC::FormantFilter, 0, 21},
    {154, "OUT_A_BOD_SHIFT", MC::FrequencyShifter, 0, 5},
    {155, "OUT_B_BOD_SHIFT", MC::FrequencyShifter, 0, 6},
    {156, "OUT_M_BOD_SHIFT", MC::FrequencyShifter, 0, 7},
    {157, "OUT_TWX_LEFT", Sys::OwnOutputLeft},
    {158, "OUT_TWX_RIGHT", Sys::OwnOutputRight},
};

// Holds the expected route of one input. It is a plain aggregate without constructors, so the rows
// must give all fields in declaration order. For IM::None the last three fields are fillers that
// no check compares.
struct InRow {
    int port;
    const char* id;
    // Tells inputSlot which accessor reads the input back. It also separates inputs that share
    // class and kind: ports 100 and 116 both name the VcaBank with kind 0, but one is IM::Kind and
    // the other IM::VcaCv.
    IM method;
    MC cls;
    int member;
    // Input kinds are numbered apart from output kinds: for an Lfo, 71 is an output on port 123
    // and an input on port 150. With IM::VcaCv the value is the channel, 0 to 15, that goes to
    // cvInputPort.
    int kind;
};

// Oscillators take eight inputs each, so a port there is 8 * member + (kind - 9): member 4 with
// kind 16 gives 8 * 4 + 7 = 39. Ports 72 to 79, 146 and 147 lead to no module but still have rows,
// because they are valid numbers that accept a cable.
const InRow kInputs[] = {
    {0, "IN_FM1_OSC1", IM::Kind, MC::Oscillator, 0, 9},
    {1, "IN_FM2_OSC1", IM::Kind, MC::Oscillator, 0, 10},
    {2, "IN_FM3_OSC1", IM::Kind, MC::Oscillator, 0, 11},
    {3, "IN_FM4_OSC1", IM::Kind, MC::Oscillator, 0, 12},
    {4, "IN_FM5_OSC1", IM::Kind, MC::Oscillator, 0, 13},
    {5, "IN_PWM1_OSC1", IM::Kind, MC::Oscillator, 0, 14},
    {6, "IN_PWM2_OSC1", IM::Kind, MC::Oscillator, 0, 15},
    {7, "IN_SYNC_OSC1", IM::Kind, MC::Oscillator, 0, 16},
    {8, "IN_FM1_OSC2", IM::Kind, MC::Oscillator, 1, 9},
    {9, "IN_FM2_OSC2", IM::Kind, MC::Oscillator, 1, 10},
    {10, "IN_FM3_OSC2", IM::Kind, MC::Oscillator, 1, 11},
    {11, "IN_FM4_OSC2", IM::Kind, MC::Oscillator, 1, 12},
    {12, "IN_FM5_OSC2", IM::Kind, MC::Oscillator, 1, 13},
    {13, "IN_PWM1_OSC2", IM::Kind, MC::Oscillator, 1, 14},
    {14, "IN_PWM2_OSC2", IM::Kind, MC::Oscillator, 1, 15},
    {15, "IN_SYNC_OSC2", IM::Kind, MC::Oscillator, 1, 16},
    {16, "IN_FM1_OSC3", IM::Kind, MC::Oscillator, 2, 9},
    {17, "IN_FM2_OSC3", IM::Kind, MC::Oscillator, 2, 10},
    {18, "IN_FM3_OSC3", IM::Kind, MC::Oscillator, 2, 11},
    {19, "IN_FM4_OSC3", IM::Kind, MC::Oscillator, 2, 12},
    {20, "IN_FM5_OSC3", IM::Kind, MC::Oscillator, 2, 13},
    {21, "IN_PWM1_OSC3", IM::Kind, MC::Oscillator, 2, 14},
    {22, "IN_PWM2_OSC3", IM::Kind, MC::Oscillator, 2, 15},
    {23, "IN_SYNC_OSC3", IM::Kind, MC::Oscillator, 2, 16},
    {24, "IN_FM1_OSC4", IM::Kind, MC::Oscillator, 3, 9},
    {25, "IN_FM2_OSC4", IM::Kind, MC::Oscillator, 3, 10},
    {26, "IN_FM3_OSC4", IM::Kind, MC::Oscillator, 3, 11},
    {27, "IN_FM4_OSC4", IM::Kind, MC::Oscillator, 3, 12},
    {28, "IN_FM5_OSC4", IM::Kind, MC::Oscillator, 3, 13},
    {29, "IN_PWM1_OSC4", IM::Kind, MC::Oscillator, 3, 14},
    {30, "IN_PWM2_OSC4", IM::Kind, MC::Oscillator, 3, 15},
    {31, "IN_SYNC_OSC4", IM::Kind, MC::Oscillator, 3, 16},
    {32, "IN_FM1_OSC5", IM::Kind, MC::Oscillator, 4, 9},
    {33, "IN_FM2_OSC5", IM::Kind, MC::Oscillator, 4, 10},
    {34, "IN_FM3_OSC5", IM::Kind, MC::Oscillator, 4, 11},
    {35, "IN_FM4_OSC5", IM::Kind, MC::Oscillator, 4, 12},
    {36, "IN_FM5_OSC5", IM::Kind, MC::Oscillator, 4, 13},
    {37, "IN_PWM1_OSC5", IM::Kind, MC::Oscillator, 4, 14},
    {38, "IN_PWM2_OSC5", IM::Kind, MC::Oscillator, 4, 15},
    {39, "IN_SYNC_OSC5", IM::Kind, MC::Oscillator, 4, 16},
    {40, "IN_FM1_OSC6", IM::Kind, MC::Oscillator, 5, 9},
    {41, "IN_FM2_OSC6", IM::Kind, MC::Oscillator, 5, 10},
    {42, "IN_FM3_OSC6", IM::Kind, MC::Oscillator, 5, 11},
    {43, "IN_FM4_OSC6", IM::Kind, MC::Oscillator, 5, 12},
    {44, "IN_FM5_OSC6", IM::Kind, MC::Oscillator, 5, 13},
    {45, "IN_PWM1_OSC6", IM::Kind, MC::Oscillator, 5, 14},
    {46, "IN_PWM2_OSC6", IM::Kind, MC::Oscillator, 5, 15},
    {47, "IN_SYNC_OSC6", IM::Kind, MC::Oscillator, 5, 16},
    {48, "IN_FM1_OSC7", IM::Kind, MC::Oscillator, 6, 9},
    {49, "IN_FM2_OSC7", IM::Kind, MC::Oscillator, 6, 10},
    {50, "IN_FM3_OSC7", IM::Kind, MC::Oscillator, 6, 11},
    {51, "IN_FM4_OSC7", IM::Kind, MC::Oscillator, 6, 12},
    {52, "IN_FM5_OSC7", IM::Kind, MC::Oscillator, 6, 13},
    {53, "IN_PWM1_OSC7", IM::Kind, MC::Oscillator, 6, 14},
    {54, "IN_PWM2_OSC7", IM::Kind, MC::Oscillator, 6, 15},
    {55, "IN_SYNC_OSC7", IM::Kind, MC::Oscillator, 6, 16},
    {56, "IN_FM1_OSC8", IM::Kind, MC::Oscillator, 7, 9},
    {57, "IN_FM2_OSC8", IM::Kind, MC::Oscillator, 7, 10},
    {58, "IN_FM3_OSC8", IM::Kind, MC::Oscillator, 7, 11},
    {59, "IN_FM4_OSC8", IM::Kind, MC::Oscillator, 7, 12},
    {60, "IN_FM5_OSC8", IM::Kind, MC::Oscillator, 7, 13},
    {61, "IN_PWM1_OSC8", IM::Kind, MC::Oscillator, 7, 14},
    {62, "IN_PWM2_OSC8", IM::Kind, MC::Oscillator, 7, 15},
    {63, "IN_SYNC_OSC8", IM::Kind, MC::Oscillator, 7, 16},
    {64, "IN_FM1_OSC9", IM::Kind, MC::Oscillator, 8, 9},
    {65, "IN_FM2_OSC9", IM::Kind, MC::Oscillator, 8, 10},
    {66, "IN_FM3_OSC9", IM::Kind, MC::Oscillator, 8, 11},
    {67, "IN_FM4_OSC9", IM::Kind, MC::Oscillator, 8, 12},
    {68, "IN_FM5_OSC9", IM::Kind, MC::Oscillator, 8, 13},
    {69, "IN_PWM1_OSC9", IM::Kind, MC::Oscillator, 8, 14},
    {70, "IN_PWM2_OSC9", IM::Kind, MC::Oscillator, 8, 15},
    {71, "IN_SYNC_OSC9", IM::Kind, MC::Oscillator, 8, 16},
    {72, "(none)", IM::None, MC::Oscillator, 0, 0},
    {73, "(none)", IM::None, MC::Oscillator, 0, 0},
    {74, "(none)", IM::None, MC::Oscillator, 0, 0},
    {75, "(none)", IM::None, MC::Oscillator, 0, 0},
    {76, "(none)", IM::None, MC::Oscillator, 0, 0},
    {77, "(none)", IM::None, MC::Oscillator, 0, 0},
    {78, "(none)", IM::None, MC::Oscillator, 0, 0},
    {79, "(none)", IM::None, MC::Oscillator, 0, 0},
    {80, "IN_FM1_FILTRE1", IM::Kind, MC::MultimodeFilter, 0, 13},
    {81, "IN_FM2_FILTRE1", IM::Kind, MC::MultimodeFilter, 0, 14},
    {82, "IN_FM3_FILTRE1", IM::Kind, MC::MultimodeFilter, 0, 15},
    {83, "IN_RM1_FILTRE1", IM::Kind, MC::MultimodeFilter, 0, 16},
    {84, "INPUT_FILTRE1", IM::FilterAudio, MC::MultimodeFilter, 0, 17},
    {85, "IN_FM1_FILTRE2", IM::Kind, MC::MultimodeFilter, 1, 13},
    {86, "IN_FM2_FILTRE2", IM::Kind, MC::MultimodeFilter, 1, 14},
    {87, "IN_FM3_FILTRE2", IM::Kind, MC::MultimodeFilter, 1, 15},
    {88, "IN_RM1_FILTRE2", IM::Kind, MC::MultimodeFilter, 1, 16},
    {89, "INPUT_FILTRE2", IM::FilterAudio, MC::MultimodeFilter, 1, 17},
    {90, "IN_FM1_FILTRE3", IM::Kind, MC::MultimodeFilter, 2, 13},
    {91, "IN_FM2_FILTRE3", IM::Kind, MC::MultimodeFilter, 2, 14},
    {92, "IN_FM3_FILTRE3", IM::Kind, MC::MultimodeFilter, 2, 15},
    {93, "IN_RM1_FILTRE3", IM::Kind, MC::MultimodeFilter, 2, 16},
    {94, "INPUT_FILTRE3", IM::FilterAudio, MC::MultimodeFilter, 2, 17},
    {95, "(filter 4)", IM::Kind, MC::MultimodeFilter, 3, 13},
    {96, "(filter 4)", IM::Kind, MC::MultimodeFilter, 3, 14},
    {97, "(filter 4)", IM::Kind, MC::MultimodeFilter, 3, 15},
    {98, "(filter 4)", IM::Kind, MC::MultimodeFilter, 3, 16},
    {99, "(filter 4)", IM::FilterAudio, MC::MultimodeFilter, 3, 17},
    {100, "INPUT1_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 0},
    {101, "INPUT2_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 1},
    {102, "INPUT3_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 2},
    {103, "INPUT4_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 3},
    {104, "INPUT5_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 4},
    {105, "INPUT6_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 5},
    {106, "INPUT7_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 6},
    {107, "INPUT8_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 7},
    {108, "INPUT9_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 8},
    {109, "INPUT10_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 9},
    {110, "INPUT11_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 10},
    {111, "INPUT12_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 11},
    {112, "INPUT13_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 12},
    {113, "INPUT14_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 13},
    {114, "INPUT15_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 14},
    {115, "INPUT16_SUPERMIXE", IM::Kind, MC::VcaBank, 0, 15},
    {116, "IN_AM1_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 0},
    {117, "IN_AM2_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 1},
    {118, "IN_AM3_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 2},
    {119, "IN_AM4_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 3},
    {120, "IN_AM5_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 4},
    {121, "IN_AM6_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 5},
    {122, "IN_AM7_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 6},
    {123, "IN_AM8_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 7},
    {124, "IN_AM9_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 8},
    {125, "IN_AM10_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 9},
    {126, "IN_AM11_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 10},
    {127, "IN_AM12_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 11},
    {128, "IN_AM13_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 12},
    {129, "IN_AM14_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 13},
    {130, "IN_AM15_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 14},
    {131, "IN_AM16_SUPERMIXE", IM::VcaCv, MC::VcaBank, 0, 15},
    {132, "INPUT_VCA1", IM::Kind, MC::OutputAmplifier, 0, 1},
    {133, "INPUT_VCA2", IM::Kind, MC::OutputAmplifier, 1, 1},
    {134, "INPUT_AM_VCA1", IM::Kind, MC::OutputAmplifier, 0, 6},
    {135, "INPUT_AM_VCA2", IM::Kind, MC::OutputAmplifier, 1, 6},
    {136, "IN_TRIGG_ADSR_VCA1", IM::Kind, MC::EnvelopeGenerator, 0, 0},
    {137, "IN_TRIGG_ADSR_VCA2", IM::Kind, MC::EnvelopeGenerator, 1, 0},
    {138, "IN_TRIGG_ADSR_AUX1", IM::Kind, MC::EnvelopeGenerator, 2, 0},
    {139, "IN_TRIGG_ADSR_AUX2", IM::Kind, MC::EnvelopeGenerator, 3, 0},
    {140, "IN_TRIGG_ADSR_AUX3", IM::Kind, MC::EnvelopeGenerator, 4, 0},
    {141, "IN_TRIGG_ADSR_AUX4", IM::Kind, MC::EnvelopeGenerator, 5, 0},
    {142, "IN_TRIGG_ADSR_AUX5", IM::Kind, MC::EnvelopeGenerator, 6, 0},
    {143, "IN_TRIGG_ADSR_AUX6", IM::Kind, MC::EnvelopeGenerator, 7, 0},
    {144, "INPUT1_TRIGG_DELAI1", IM::Kind, MC::TriggerDelay, 0, 1},
    {145, "INPUT2_TRIGG_DELAI1", IM::Kind, MC::TriggerDelay, 0, 2},
    {146, "(none)", IM::None, MC::Oscillator, 0, 0},
    {147, "(none)", IM::None, MC::Oscillator, 0, 0},
    {148, "INPUT_NOISE_PASSE_BAS", IM::Kind, MC::NoiseGenerator, 0, 2},
    {149, "INPUT_NOISE_PASSE_HAUT", IM::Kind, MC::NoiseGenerator, 0, 1},
    {150, "INPUT_FM_LFO1", IM::Kind, MC::Lfo, 0, 71},
    {151, "INPUT_PWM_LFO1", IM::Kind, MC::Lfo, 0, 72},
    {152, "INPUT_FM_LFO2", IM::Kind, MC::Lfo, 1, 71},
    {153, "INPUT_PWM_LFO2", IM::Kind, MC::Lfo, 1, 72},
    {154, "INPUT_FM_LFO_SEQUENCEUR", IM::SequencerRate, MC::StepSequencer, 0, 0},
    {155, "INPUT_TRIG_ON_LFO_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 32},
    {156, "INPUT_TRIG_OFF_LFO_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 33},
    {157, "INPUT_TRIG_NEXT_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 34},
    {158, "IN_TRIG_LIGNE1_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 49},
    {159, "IN_TRIG_LIGNE2_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 50},
    {160, "IN_TRIG_LIGNE3_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 51},
    {161, "INPUT_TRIG_SET1_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 35},
    {162, "INPUT_TRIG_SET2_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 36},
    {163, "INPUT_TRIG_SET3_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 37},
    {164, "INPUT_TRIG_SET4_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 38},
    {165, "INPUT_TRIG_SET5_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 39},
    {166, "INPUT_TRIG_SET6_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 40},
    {167, "INPUT_TRIG_SET7_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 41},
    {168, "INPUT_TRIG_SET8_SEQUENCEUR", IM::Kind, MC::StepSequencer, 0, 48},
    {169, "INPUT_SUIVEUR1", IM::Kind, MC::EnvelopeFollower, 0, 1},
    {170, "INPUT_CONTROL_SUIVEUR1", IM::Kind, MC::EnvelopeFollower, 0, 2},
    {171, "INPUT_SUIVEUR2", IM::Kind, MC::EnvelopeFollower, 1, 1},
    {172, "INPUT_CONTROL_SUIVEUR2", IM::Kind, MC::EnvelopeFollower, 1, 2},
    {173, "INPUT_SUIVEUR3", IM::Kind, MC::EnvelopeFollower, 2, 1},
    {174, "INPUT_CONTROL_SUIVEUR3", IM::Kind, MC::EnvelopeFollower, 2, 2},
    {175, "INPUT_SUIVEUR4", IM::Kind, MC::EnvelopeFollower, 3, 1},
    {176, "INPUT_CONTROL_SUIVEUR4", IM::Kind, MC::EnvelopeFollower, 3, 2},
    {177, "INPUT_SAMPLE1", IM::Kind, MC::SampleAndHold, 0, 1},
    {178, "INPUT_TRIGG_SAMPLE1", IM::Kind, MC::SampleAndHold, 0, 2},
    {179, "INPUT_FM_SAMPLE1", IM::Kind, MC::SampleAndHold, 0, 3},
    {180, "INPUT_SAMPLE2", IM::Kind, MC::SampleAndHold, 1, 1},
    {181, "INPUT_TRIGG_SAMPLE2", IM::Kind, MC::SampleAndHold, 1, 2},
    {182, "INPUT_FM_SAMPLE2", IM::Kind, MC::SampleAndHold, 1, 3},
    {183, "INPUT_AUDIO_RINGMOD", IM::Kind, MC::RingModulator, 0, 1},
    {184, "INPUT_MULT_RINGMOD", IM::Kind, MC::RingModulator, 0, 5},
    {185, "INPUT_FM_RINGMOD", IM::Kind, MC::RingModulator, 0, 2},
    {186, "INPUT_DEPTH_RINGMOD", IM::Kind, MC::RingModulator, 0, 3},
    {187, "INPUT_AUDIO_FORMANT", IM::Kind, MC::FormantFilter, 0, 1},
    {188, "INPUT_FMOD1_FORMANT", IM::Kind, MC::FormantFilter, 0, 2},
    {189, "INPUT_FMOD2_FORMANT", IM::Kind, MC::FormantFilter, 0, 3},
    {190, "INPUT_FMOD3_FORMANT", IM::Kind, MC::FormantFilter, 0, 4},
    {191, "INPUT_FMOD4_FORMANT", IM::Kind, MC::FormantFilter, 0, 5},
    {192, "INPUT_GMOD1_FORMANT", IM::Kind, MC::FormantFilter, 0, 6},
    {193, "INPUT_GMOD2_FORMANT", IM::Kind, MC::FormantFilter, 0, 7},
    {194, "INPUT_GMOD3_FORMANT", IM::Kind, MC::FormantFilter, 0, 8},
    {195, "INPUT_GMOD4_FORMANT", IM::Kind, MC::FormantFilter, 0, 9},
    {196, "INPUT_RMOD1_FORMANT", IM::Kind, MC::FormantFilter, 0, 16},
    {197, "INPUT_RMOD2_FORMANT", IM::Kind, MC::FormantFilter, 0, 17},
    {198, "INPUT_RMOD3_FORMANT", IM::Kind, MC::FormantFilter, 0, 18},
    {199, "INPUT_RMOD4_FORMANT", IM::Kind, MC::FormantFilter, 0, 19},
    {200, "INPUT_VM_FORMANT", IM::Kind, MC::FormantFilter, 0, 20},
    {201, "INPUT_BOD_SHIFT", IM::Kind, MC::FrequencyShifter, 0, 1},
    {202, "INPUT_FM1_BOD_SHIFT", IM::Kind, MC::FrequencyShifter, 0, 2},
    {203, "INPUT_FM2_BOD_SHIFT", IM::Kind, MC::FrequencyShifter, 0, 3},
    {204, "INPUT_FM3_BOD_SHIFT", IM::Kind, MC::FrequencyShifter, 0, 4},
};

// Compares the engine's route tables with the hand-typed ones entry by entry, without building an
// engine. The other tests rely on these rows to choose what they expect, so a failure here is the
// one to look at first.
TEST(EngineSwitchboard, PortMapsMatchTheTypedTables) {
    // The two size checks make sure that a port added to the engine also gets a row here. They
    // assert rather than expect, since comparing rows after a size mismatch would only add noise
    // or index past the end of a route table.
    ASSERT_EQ(std::size(kOutputs), static_cast<std::size_t>(kOutputPortCount));
    ASSERT_EQ(std::size(kInputs), static_cast<std::size_t>(kInputPortCount));
    for (const OutRow& row : kOutputs) {
        SCOPED_TRACE(testing::Message() << row.port << " " << row.id);
        const OutputRoute& r = kOutputRoutes[static_cast<std::size_t>(row.port)];
        // Stops the test on a mismatch, because the branch below reads fields that have meaning
        // only for the matching sort of route.
        ASSERT_EQ(r.system, row.system);
        if (row.system) {
            // A negative slot must not reach the cast in the next statement: -1 converted to
            // size_t becomes a huge index, far outside kSystemSources.
            ASSERT_GE(r.systemSlot, 0);
            const SystemSourceInfo& s = kSystemSources[static_cast<std::size_t>(r.systemSlot)];
            EXPECT_EQ(s.type, row.type);
            // Checks the way back as well: the system source must name the same port that led to
            // it. Two ports sharing one slot would therefore fail on at least one of them.
            EXPECT_EQ(s.outputPort, row.port);
        } else {
            EXPECT_EQ(r.cls, row.cls);
            EXPECT_EQ(r.member, row.member);
            EXPECT_EQ(r.kind, row.kind);
        }
    }
    for (const InRow& row : kInputs) {
        SCOPED_TRACE(testing::Message() << row.port << " " << row.id);
        const InputRoute& r = kInputRoutes[static_cast<std::size_t>(row.port)];
        // With a different method the kind would be read in another sense, so the comparisons
        // after this one would mean nothing; hence the assert.
        ASSERT_EQ(r.method, row.method);
        if (row.method == IM::None) continue;
        EXPECT_EQ(r.cls, row.cls);
        EXPECT_EQ(r.member, row.member);
        EXPECT_EQ(r.kind, row.kind);
    }
}

// The port that a module output of the given kind gives for a voice (taken and given back).
VoicePort* modulePort(SynthEngine& e, MC cls, int member, int kind, int voice) {
    // Stays null for a class that has no case below. OutputAmplifier is one of these, as no output
    // row names it; callers that need a port must check for null.
    VoicePort* port = nullptr;
    // The module classes are separate types, so a generic lambda is instantiated for each. A
    // module passed to it needs acquireOutput and releaseOutput, both taking kind and voice.
    auto take = [&](auto& m) {
        port = m.acquireOutput(kind, voice);
        // Balances the acquire, so that looking up a port leaves the module's use as it was. A
        // lookup that kept its hold would upset the checks that a module is inactive once its
        // cable is gone. The pointer is still compared after this release, which relies on the
        // port staying in place.
        m.releaseOutput(kind, voice);
    };
    switch (cls) {
    case MC::Oscillator:
        take(e.oscillator(member));
        break;
    case MC::MultimodeFilter:
        take(e.filter(member));
        break;
    case MC::EnvelopeGenerator:
        take(e.envelope(member));
        break;
    case MC::VcaBank:
        take(e.vcaBank());
        break;
    case MC::TriggerDelay:
        take(e.triggerDelay());
        break;
    case MC::NoiseGenerator:
        take(e.noise());
        break;
    case MC::Lfo:
        take(e.lfo(member));
        break;
    case MC::EnvelopeFollower:
        take(e.follower(member));
        break;
    case MC::FormantFilter:
        take(e.formantFilter());
        break;
    case MC::RingModulator:
        take(e.ringModulator());
        break;
    case MC::FrequencyShifter:
        take(e.frequencyShifter());
        break;
    case MC::SampleAndHold:
        take(e.sampleAndHold(member));
        break;
    case MC::StepSequencer:
        take(e.sequencer());
        break;
    // An output row with a class not listed above ends here and fails the null assert in
    // EveryOutputFeedsItsOwnPortToEveryVoice, so a new class of outputs needs its own case.
    default:
        break;
    }
    return port;
}

// Reports whether the addressed module is in use. The member is ignored for classes that the
// engine holds once, such as VcaBank or Lfo's neighbour NoiseGenerator. Unlike modulePort it also
// covers OutputAmplifier.
bool moduleActive(SynthEngine& e, MC cls, int member) {
    switch (cls) {
    case MC::Oscillator:
        return e.oscillator(member).isActive();
    case MC::MultimodeFilter:
        return e.filter(member).isActive();
    case MC::EnvelopeGenerator:
        return e.envelope(member).isActive();
    case MC::OutputAmplifier:
        return e.amplifier(member).isActive();
    case MC::VcaBank:
        return e.vcaBank().isActive();
    case MC::TriggerDelay:
        return e.triggerDelay().isActive();
    case MC::NoiseGenerator:
        return e.noise().isActive();
    case MC::Lfo:
        return e.lfo(member).isActive();
    case MC::EnvelopeFollower:
        return e.follower(member).isActive();
    case MC::FormantFilter:
        return e.formantFilter().isActive();
    case MC::RingModulator:
        return e.ringModulator().isActive();
    case MC::FrequencyShifter:
        return e.frequencyShifter().isActive();
    case MC::SampleAndHold:
        return e.sampleAndHold(member).isActive();
    case MC::StepSequencer:
        return e.sequencer().isActive();
    // An unlisted class counts as inactive. That would satisfy the checks before plugging and
    // after unplugging, but the one made while the cable is in would fail.
    default:
        return false;
    }
}

// Returns the port that an input currently holds for one voice, or null when nothing is plugged.
// The method is settled first, because some inputs have an accessor of their own; what remains is
// looked up by class, member and kind.
const VoicePort* inputSlot(SynthEngine& e, const InRow& row, int voice) {
    switch (row.method) {
    // Such an input has no module and so no slot to look at. Null is also what the test expects
    // for it, with the cable in or out.
    case IM::None:
        return nullptr;
    // The bank keeps its control inputs apart from its signal inputs, though both are numbered 0
    // to 15. Reading port 116 through inputPort would return the slot of port 100 instead.
    case IM::VcaCv:
        return e.vcaBank().cvInputPort(row.kind, voice);
    // The rate input is addressed by voice alone, so the row's kind of 0 is not used here.
    case IM::SequencerRate:
        return e.sequencer().rateInputPort(voice);
    // The filter's audio input differs in how it is routed, not in how it is read back: its kind
    // 17 goes through the same inputPort call as the other filter inputs.
    case IM::FilterAudio:
    case IM::Kind:
        break;
    }
    switch (row.cls) {
    case MC::Oscillator:
        return e.oscillator(row.member).inputPort(row.kind, voice);
    case MC::MultimodeFilter:
        return e.filter(row.member).inputPort(row.kind, voice);
    case MC::EnvelopeGenerator:
        return e.envelope(row.member).inputPort(row.kind, voice);
    case MC::OutputAmplifier:
        return e.amplifier(row.member).inputPort(row.kind, voice);
    case MC::VcaBank:
        return e.vcaBank().inputPort(row.kind, voice);
    case MC::TriggerDelay:
        return e.triggerDelay().inputPort(row.kind, voice);
    case MC::NoiseGenerator:
        return e.noise().inputPort(row.kind, voice);
    case MC::Lfo:
        return e.lfo(row.member).inputPort(row.kind, voice);
    case MC::EnvelopeFollower:
        return e.follower(row.member).inputPort(row.kind, voice);
    case MC::FormantFilter:
        return e.formantFilter().inputPort(row.kind, voice);
    case MC::RingModulator:
        return e.ringModulator().inputPort(row.kind, voice);
    case MC::FrequencyShifter:
        return e.frequencyShifter().inputPort(row.kind, voice);
    case MC::SampleAndHold:
        return e.sampleAndHold(row.member).inputPort(row.kind, voice);
    case MC::StepSequencer:
        return e.sequencer().inputPort(row.kind, voice);
    default:
        return nullptr;
    }
}

// Plugs one output after another into the same probe input and compares port addresses, not sound.
// A single engine serves all rows, so each pass has to leave the output unplugged and its module
// idle for the next one.
TEST(EngineSwitchboard, EveryOutputFeedsItsOwnPortToEveryVoice) {
    auto e = makeEngine();
    constexpr int kProbe = 100; // the VCA bank's first signal input
    for (const OutRow& row : kOutputs) {
        SCOPED_TRACE(testing::Message() << row.port << " " << row.id);
        // The module must be idle before the cable goes in; otherwise its being active afterwards
        // would prove nothing. It also catches an earlier row that left something in use.
        if (!row.system) {
            ASSERT_FALSE(moduleActive(*e, row.cls, row.member));
        }
        e->connect(row.port, kProbe);
        // No block is rendered in this test, so the ports and counts are read only after this call
        // has applied the cable change.
        e->applyPending();
        EXPECT_EQ(e->sourceOf(kProbe), row.port);
        // Samples the first voice, one in the middle and voice 31 instead of walking through all
        // of them. The indices need kMaxVoices to be at least 32.
        for (int v : {0, 13, 31}) {
            // The expected port is looked up while the cable is in. For a module this acquires the
            // output a second time and releases it again, which leaves the cable's own hold
            // untouched.
            const VoicePort* expected = row.system
                                            ? e->systemPort(row.type, v)
                                            : modulePort(*e, row.cls, row.member, row.kind, v);
            // Without this assert, a null on both sides would count as a match in the comparison
            // below.
            ASSERT_NE(expected, nullptr) << v;
            EXPECT_EQ(e->vcaBank().inputPort(0, v), expected) << v;
        }
        // A system source is counted once per voice, so a single cable adds kMaxVoices. Modules
        // are asked only whether they are active, not how often they are used.
        if (row.system)
            EXPECT_EQ(e->systemUseCount(row.type), kMaxVoices);
        else
            EXPECT_TRUE(moduleActive(*e, row.cls, row.member));
        // Unplugging names only the input, which is enough because an input holds at most one
        // source.
        e->disconnect(kProbe);
        e->applyPending();
        // Voice 0 stands for the rest here; EveryInputTakesTheCableForEveryVoice looks at a second
        // voice after unplugging.
        EXPECT_EQ(e->vcaBank().inputPort(0, 0), nullptr);
        if (row.system)
            EXPECT_EQ(e->systemUseCount(row.type), 0);
        else
            EXPECT_FALSE(moduleActive(*e, row.cls, row.member));
    }
}

// Plugs the wheel into each input in turn. The wheel suits this because it gives all voices the
// same port, so one pointer is the expected value for any voice of any input that accepts it.
TEST(EngineSwitchboard, EveryInputTakesTheCableForEveryVoice) {
    auto e = makeEngine();
    // Taken before any cable exists and compared through the whole loop, so the address must not
    // change as the wheel goes in and out of use.
    const VoicePort* wheel = e->systemPort(Sys::Wheel, 0);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(e->systemPort(Sys::Wheel, 31), wheel); // one shared port
    for (const InRow& row : kInputs) {
        SCOPED_TRACE(testing::Message() << row.port << " " << row.id);
        e->connect(83, row.port);
        e->applyPending();
        // The cable is recorded even where the module does not take it. For port 7, the sync input
        // of oscillator 0, the source reads 83 while the slot checked below stays null.
        EXPECT_EQ(e->sourceOf(row.port), 83);
        EXPECT_EQ(e->systemUseCount(Sys::Wheel), kMaxVoices); // also for inputs that lead nowhere
        // An oscillator's sync input takes only another oscillator's sync output.
        const bool refused =
            row.method == IM::None || (row.cls == MC::Oscillator && row.kind == 16);
        for (int v : {0, 7, 31})
            EXPECT_EQ(inputSlot(*e, row, v), refused ? nullptr : wheel) << v;
        e->disconnect(row.port);
        e->applyPending();
        EXPECT_EQ(e->sourceOf(row.port), kNoSource);
        // Refused slots must give their counts back as well. If unplugging released only the
        // voices whose slot was filled, the count would stay up after port 7 or port 72.
        EXPECT_EQ(e->systemUseCount(Sys::Wheel), 0);
        for (int v : {0, 31})
            EXPECT_EQ(inputSlot(*e, row, v), nullptr) << v;
    }
}

// Starts from one good cable and checks after each refused attempt that it is still the only one.
// All cases share the engine, so damage done by one case would also show in the later ones.
TEST(EngineSwitchboard, RefusedCablesChangeNothing) {
    auto e = makeEngine();
    // Output 0 is kind 1 of oscillator 0 and input 8 is kind 9 of oscillator 1; those are the
    // numbers used in the slot check below.
    e->connect(0, 8);
    e->applyPending();
    struct Case {
        int output, input;
    };
    // The first two cases aim at the occupied input, once from another output and once with the
    // cable that is already there. The next three have output numbers outside 0 to 158 and aim at
    // the free input 9, so only the output can be the reason. The last two pair a valid output
    // with input numbers just outside 0 to 204.
    const Case cases[] = {{5, 8}, {0, 8}, {-1, 9}, {159, 9}, {1000, 9}, {0, -1}, {0, 205}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.output << " -> " << c.input);
        // A result of 0 means that the cable was refused.
        EXPECT_EQ(e->connect(c.output, c.input), 0);
        e->applyPending();
        // Here 0 is a real answer, output number 0. An input without a cable gives kNoSource
        // instead.
        EXPECT_EQ(e->sourceOf(8), 0);
        EXPECT_EQ(e->sourceOf(9), kNoSource);
        // Oscillator 1 is fed by the good cable the whole time and still counts as inactive: an
        // oscillator comes into use through its outputs, not its inputs.
        EXPECT_FALSE(e->oscillator(1).isActive()); // output 5 was refused
        EXPECT_EQ(e->oscillator(1).inputPort(9, 0), modulePort(*e, MC::Oscillator, 0, 1, 0));
    }
    // The numbers lie on both sides of the valid range. Neither disconnect nor sourceOf may use
    // them as an index; the first ignores them and the second reports no source.
    for (int i : {-1, 205, 9999}) {
        e->disconnect(i);
        EXPECT_EQ(e->sourceOf(i), kNoSource);
    }
    e->applyPending();
    // The good cable and its oscillator have to survive the stray disconnect calls too.
    EXPECT_EQ(e->sourceOf(8), 0);
    EXPECT_TRUE(e->oscillator(0).isActive());
}

// Follows one source through several cables: it stays in use until the last of them is pulled, and
// each cable gives back exactly what it added.
TEST(EngineSwitchboard, UseCountsFollowTheCables) {
    auto e = makeEngine();
    // One output may feed many inputs, whereas an input takes one source. The two wheel cables
    // here are counted separately.
    e->connect(83, 0);
    e->connect(83, 1);
    e->connect(94, 75); // an input that leads to no module still keeps its source running
    e->applyPending();
    // Each of the two cables adds one use per voice, which makes 2 * kMaxVoices in total.
    EXPECT_EQ(e->systemUseCount(Sys::Wheel), 2 * kMaxVoices);
    EXPECT_EQ(e->sourceOf(75), 94);
    EXPECT_TRUE(e->lfo(0).isActive());
    e->disconnect(0);
    // This was the only cable from LFO 0, so the LFO goes idle, while the wheel loses just one of
    // its two cables in the same applyPending.
    e->disconnect(75);
    e->applyPending();
    EXPECT_EQ(e->systemUseCount(Sys::Wheel), kMaxVoices);
    EXPECT_FALSE(e->lfo(0).isActive());
    e->disconnect(1);
    // A repeated disconnect must not release a second time. With the cable already gone, another
    // release would take kMaxVoices off a count that is meant to end at exactly 0.
    e->disconnect(1); // nothing left to undo
    e->applyPending();
    EXPECT_EQ(e->systemUseCount(Sys::Wheel), 0);
}

// Leaves two cables plugged, releases the engine and initialises the same object again. The checks
// cover each place where a cable leaves a trace: the recorded source, the use count, the active
// modules and the input slot.
TEST(EngineSwitchboard, ASecondInitStartsWithNothingConnected) {
    auto e = makeEngine();
    e->connect(83, 0);
    // Input 132 belongs to amplifier 0, so this one cable brings three modules into use:
    // oscillator 0, the amplifier and envelope 0.
    e->connect(1, 132);
    e->applyPending();
    // The old state is released before the second init; this order is what the test covers, not an
    // init on top of a running engine.
    e->releaseAll();
    EngineMessage m;
    m.setI(1, 2);
    // A result of 0 means success. The checks that follow would say nothing about a fresh start if
    // init had failed, hence the assert.
    ASSERT_EQ(e->init(m), 0);
    EXPECT_EQ(e->sourceOf(0), kNoSource);
    EXPECT_EQ(e->sourceOf(132), kNoSource);
    EXPECT_EQ(e->systemUseCount(Sys::Wheel), 0);
    EXPECT_FALSE(e->oscillator(0).isActive());
    EXPECT_FALSE(e->amplifier(0).isActive());
    // No cable ran from the envelope itself; it was in use only through the amplifier's input.
    // That indirect use has to be cleared along with the cables.
    EXPECT_FALSE(e->envelope(0).isActive());
    EXPECT_EQ(e->oscillator(0).inputPort(9, 0), nullptr);
    // The same cable can be plugged again and works as before.
    e->connect(1, 132);
    e->applyPending();
    EXPECT_TRUE(e->amplifier(0).isActive());
    // Shows that the link from amplifier to envelope works again after the second init, and not
    // just the plain cable.
    EXPECT_TRUE(e->envelope(0).isActive());
}

// Plugging a signal into an output amplifier also makes the engine connect that amplifier's
// envelope to it, without a cable of its own. The test follows this hidden connection as it
// appears, is shared with a real cable and goes away.
TEST(EngineSwitchboard, AmplifierInputBringsItsEnvelopeIntoUse) {
    struct Case {
        int input;
        // Numbers both the amplifier and its envelope, as the two go in pairs: input 132 with
        // envelope 0, input 133 with envelope 1.
        int amp;
    };
    for (const Case c : {Case{132, 0}, Case{133, 1}}) {
        SCOPED_TRACE(c.input);
        // Each case gets a new engine, so the check that the other envelope is idle cannot be
        // upset by the case before.
        auto e = makeEngine();
        EnvelopeGenerator& env = e->envelope(c.amp);
        // Kind 80 is the envelope output of ports 49 to 56, taken here for voice 3. It is fetched
        // before anything is plugged, and the lookup must leave the envelope idle, as the first
        // check on env confirms.
        const VoicePort* envPort = modulePort(*e, MC::EnvelopeGenerator, c.amp, 80, 3);
        e->disconnect(c.input); // nothing plugged: nothing changes
        e->applyPending();
        // Unplugging an empty amplifier input must not release an envelope that was never taken.
        EXPECT_FALSE(env.isActive());
        e->connect(1, c.input);
        e->applyPending();
        EXPECT_TRUE(env.isActive());
        EXPECT_TRUE(e->amplifier(c.amp).isActive());
        // Kind 5 of the amplifier has no port number in kInputs, where only kinds 1 and 6 appear,
        // so no cable can reach it. A port found in this slot was put there by the engine itself.
        EXPECT_EQ(e->amplifier(c.amp).inputPort(5, 3), envPort);
        // With two amplifiers, 1 - amp is the other one: 0 gives 1 and 1 gives 0.
        EXPECT_FALSE(e->envelope(1 - c.amp).isActive());
        // Another cable from the same envelope keeps it in use after the amplifier's goes.
        e->connect(49 + c.amp, 100);
        // The new cable from port 49 or 50 and this removal are applied together by the next call,
        // so the envelope gains one user and loses another in one go.
        e->disconnect(c.input);
        e->applyPending();
        EXPECT_TRUE(env.isActive());
        EXPECT_FALSE(e->amplifier(c.amp).isActive());
        // The amplifier's slot is emptied although the envelope still runs for the other cable;
        // the slot follows the amplifier's input, not the envelope's state.
        EXPECT_EQ(e->amplifier(c.amp).inputPort(5, 3), nullptr);
        e->disconnect(100);
        e->applyPending();
        EXPECT_FALSE(env.isActive());
    }
}

// Recomputes the glide by hand and compares it with the samples in the wheel's port, including the
// history kept in front of each block.
TEST(EngineSwitchboard, WheelGlidesOncePerBlockTowardItsTarget) {
    auto e = makeEngine();
    // The cable puts the wheel in use, which the glide needs: the end of the test shows that an
    // unplugged wheel does not keep its value.
    e->connect(83, 0);
    EngineMessage m;
    m.setF(54, 1.0f);
    // Sets the wheel's target to the 1.0 stored in the message; the recurrence in the loop moves
    // toward that same 1.0.
    e->message(m, 37);
    // Read once and used for all blocks, so the test depends on the coefficient staying the same
    // while it renders.
    const float k = e->globalCoefficient();
    const VoicePort* wheel = e->systemPort(Sys::Wheel, 0);
    float expected = 0.0f;
    float previous = 0.0f;
    for (int b = 0; b < 5; ++b) {
        // There is no applyPending in this test; rendering a block is enough for the new cable to
        // take effect.
        renderOneBlock(*e);
        // Each block closes the fraction k of the remaining distance, so after n blocks the value
        // is 1 - (1 - k)^n. With k = 0.2, for example, that gives 0.2, 0.36, 0.488 and so on.
        expected -= (expected - 1.0f) * k;
        // The value moves once per block and not per sample, so the whole block holds one number.
        for (int i = 0; i < kBlockSize; ++i)
            ASSERT_FLOAT_EQ(wheel->data[i], expected) << b;
        // The kHistoryLength samples at negative indices must carry the end of the previous block,
        // so that code looking back across the block boundary sees the old value. For the first
        // block that is 0.
        for (int i = 1; i <= kHistoryLength; ++i)
            ASSERT_FLOAT_EQ(wheel->data[-i], previous) << b;
        // Updated only after the history check, which still needs the value of the block before.
        previous = expected;
    }
    // Guards against a glide that hardly moves: with k = 0 the loop would pass on zeros alone.
    // Five blocks get past 0.6 only if (1 - k)^5 is below 0.4, which means k above roughly 0.17.
    EXPECT_GT(expected, 0.6f);
    // Out of use, the wheel starts again from 0 when it is next plugged.
    e->disconnect(0);
    // A block has to pass with the cable out, so that the wheel is really out of use before it is
    // plugged again.
    renderOneBlock(*e);
    e->connect(83, 0);
    renderOneBlock(*e);
    // One step from 0 toward 1 gives 0 - (0 - 1) * k = k. Going on from the old value would give
    // more than 0.6 + 0.4 * k, and the result also shows that the target of 1 outlived the
    // unplugging.
    EXPECT_FLOAT_EQ(wheel->data[0], k);
}

} // namespace
} // namespace engine
