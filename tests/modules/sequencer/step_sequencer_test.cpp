/*
 * Drives a StepSequencer block by block and checks its steps, rows, triggers, clock, glides, gates
 * and messages. Most tests build a Rig, which initialises the sequencer, acquires its outputs on
 * voice 0 and turns Settings and StepSetup into messages; clocked() then patches the clock input.
 * Rig::tick renders a block with a clock tick and Rig::block one in which only time passes, and
 * both keep the trigger count up to date. Results are read through the port pointers taken at
 * construction or through the sequencer's accessors.
 */
#include "engine/modules/step_sequencer.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using engine::GateState;
using engine::kBlockSize;
using engine::kMaxVoices;
using engine::ModuleConfig;
using engine::ModuleMessage;
using engine::StepSequencer;
using engine::VoicePort;

constexpr double kMsPerBlock = 1000.0 * kBlockSize / 44100.0;

// A gate source the rig feeds into one of the sequencer's inputs (every voice's slot).
struct GateSource {
    GateState state;
    VoicePort port;
    // The port points at this object's own state, so a GateSource must not be copied or moved
    // while it is connected. Tests switch it by writing anyGate or anyRetrigger between blocks.
    GateSource() {
        port.kind = engine::kPortGate;
        port.controlRate = 1;
        port.mono = 1;
        port.gate = &state;
    }
};

// One full settings message. The defaults keep the internal clock still, with no glide and no row
// mode, so a test changes only what it is about.
struct Settings {
    float rate = 0.0f; // Hz; 0 keeps the clock still (raised to 1e-6 Hz)
    // Depth of the rate input: the rate is multiplied by 64^(amount * input), so 0.5 with an input
    // of 1/3 doubles it.
    float amount = 0.0f;
    int tempoSync = 0;
    float tempo = 120.0f;
    // With tempoSync on, a positive factor multiplies the beat rate, a negative one divides it and
    // 0 stops the clock: at 120 bpm, 4 gives 8 steps a second and -4 gives 0.5.
    int factor = 1;
    float glideMs[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float triggerMs = 0.0f; // 3 blocks at least
    int rowMode = 11;       // none
    // 0 follows the successors; 1 goes back and forth, taking predecessors on the way back.
    int order = 0;
};

struct StepSetup {
    float rows[3] = {0.0f, 0.0f, 0.0f};
    // Ticks spent on the step; 0 counts as 1.
    int wait = 0;
    // 0 to 7 name a step, 8 picks one at random and -1 ends the run. -99 never reaches the
    // sequencer: Rig::step replaces it with the next step, and 7 wraps to 0.
    int successor = -99; // default map
    // 1 drops the trigger of the tick that leaves the step; 2 leaves it in place.
    int tie = 0;
    // 1 adds a trigger at each tick that repeats the step.
    int repeat = 0;
};

// A sequencer with every output acquired on voice 0 and a gate source on each gate input.
class Rig {
public:
    // Leaves the clock input open; clocked() patches it. The check on init is an EXPECT because a
    // fatal assertion cannot be used in a constructor.
    explicit Rig(int voices = 16) {
        ModuleConfig c;
        c.voices = voices;
        EXPECT_EQ(seq.init(c, StepSequencer::kCodeInit, 44100), 0);
        for (int k = 0; k < 4; ++k)
            rows[k] = seq.acquireOutput(StepSequencer::kOutRow1 + k, 0);
        trigger = seq.acquireOutput(StepSequencer::kOutTrigger, 0);
        for (int s = 0; s < 8; ++s)
            stepGate[s] = seq.acquireOutput(StepSequencer::kOutStep1 + s, 0);
        set(Settings{});
    }
    void connect(int kind, GateSource& g) {
        for (int v = 0; v < kMaxVoices; ++v)
            seq.connectInput(kind, &g.port, v);
    }
    // Every field goes out in one message, so a later call overwrites all earlier settings, not
    // just the changed ones.
    void set(const Settings& s) {
        ModuleMessage m;
        m.setF(13, s.rate).setF(14, s.amount).setI(16, s.tempoSync).setF(17, s.tempo);
        m.setI(18, s.factor);
        for (int k = 0; k < 4; ++k)
            m.setF(19 + k, s.glideMs[k]);
        m.setF(23, s.triggerMs).setI(24, s.rowMode).setI(25, s.order);
        seq.message(m, StepSequencer::kCodeSettings);
    }
    void step(int s, const StepSetup& setup) {
        ModuleMessage m;
        m.setI(4, s).setF(6, setup.rows[0]).setF(7, setup.rows[1]).setF(8, setup.rows[2]);
        m.setI(9, setup.wait).setI(10, setup.successor == -99 ? (s + 1) % 8 : setup.successor);
        m.setI(11, setup.tie).setI(12, setup.repeat);
        seq.message(m, StepSequencer::kCodeStep);
    }
    // Row values that name step and row: step s row r holds (s + 1) / 10 + r / 100.
    void numberedRows() {
        // This also resets wait, successor, tie and repeat of every step, so a test that needs a
        // special step sets it after this call.
        for (int s = 0; s < 8; ++s)
            step(s, StepSetup{{(s + 1) / 10.0f, (s + 1) / 10.0f + 0.01f, (s + 1) / 10.0f + 0.02f}});
    }
    void send(int code, int word4 = 0) { seq.message(ModuleMessage{}.setI(4, word4), code); }
    // One block; a clock tick arrives through the clock input's retrigger word when `clock`.
    void block(bool clock = false) {
        // The word is up for this one process call and cleared straight after, so a tick lasts one
        // block and a following block(false) does not see it.
        clockIn.state.anyRetrigger = clock ? 1 : 0;
        seq.process();
        clockIn.state.anyRetrigger = 0;
        const GateState& t = *trigger->gate;
        // Counts a trigger when the gate comes on or is retriggered while on; a gate that merely
        // stays on adds nothing. This needs the previous block's state, so the count is right only
        // if blocks are rendered through here and not through seq.process().
        if (t.anyGate == 1 && (!triggerWasOn || t.anyRetrigger == 1)) ++triggers;
        triggerWasOn = t.anyGate == 1;
    }
    void tick() { block(true); }
    // Reads the row back from the values numberedRows sets: 0.32 becomes 32 and then 2, the
    // 0-based row. Rounding first absorbs the float error of 0.32f * 100. During a glide the value
    // would lie in between and name no row.
    int row4() const { return static_cast<int>(std::lround(rows[3]->data[0] * 100.0f)) % 10; }
    int onSteps() const {
        int n = 0;
        for (const VoicePort* p : stepGate)
            n += p->gate->gate;
        return n;
    }

    StepSequencer seq;
    GateSource clockIn;
    VoicePort* rows[4] = {};
    VoicePort* trigger = nullptr;
    VoicePort* stepGate[8] = {};
    int triggers = 0;
    bool triggerWasOn = false;
};

Rig& clocked(Rig& rig) {
    rig.connect(StepSequencer::kInClock, rig.clockIn);
    return rig;
}

TEST(StepSequencer, PlayOrders) {
    struct Case {
        const char* name;
        int order;
        std::vector<std::pair<int, StepSetup>> steps;
        bool start;
        std::vector<int> expected; // step after each tick (the start block is the first tick)
    };
    const StepSetup skip2{{}, 0, 2};
    const StepSetup skip4{{}, 0, 4};
    const StepSetup skip6{{}, 0, 6};
    const StepSetup to0{{}, 0, 0};
    const StepSetup end{{}, 0, -1};
    // In the shortened map the odd steps end the run so that they name no successor. With the
    // default map step 1 would also name step 2, and since a later step wins, step 2's predecessor
    // would be 1 and the way back would leave the even steps. The waits case holds step 1 for
    // three ticks and step 3 for two.
    const Case cases[] = {
        {"forward", 0, {}, true, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2}},
        {"forward without a start", 0, {}, false, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}},
        {"back and forth", 1, {}, true, {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}},
        {"back and forth on a shortened map",
         1,
         {{0, skip2}, {2, skip4}, {4, skip6}, {6, to0}, {1, end}, {3, end}, {5, end}, {7, end}},
         true,
         {0, 2, 4, 6, 4, 2, 0, 2, 4, 6, 4}},
        {"waits",
         0,
         {{1, StepSetup{{}, 3}}, {3, StepSetup{{}, 2}}},
         true,
         {0, 1, 1, 1, 2, 3, 3, 4}},
        {"forward skips", 0, {{0, skip2}, {2, skip6}}, true, {0, 2, 6, 7, 0, 2}},
    };
    for (const Case& c : cases) {
        Rig rig;
        clocked(rig);
        Settings s;
        s.order = c.order;
        rig.set(s);
        for (const auto& [step, setup] : c.steps)
            rig.step(step, setup);
        std::vector<int> got;
        // A new sequencer rests on step index 7, so both the start block and a bare clock tick
        // land on index 0. Only the start sets running.
        if (c.start) {
            rig.send(StepSequencer::kCodeStart);
            rig.block();
        } else {
            rig.tick();
        }
        got.push_back(rig.seq.currentStep());
        while (got.size() < c.expected.size()) {
            rig.tick();
            got.push_back(rig.seq.currentStep());
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(rig.seq.running(), c.start) << c.name;
    }
}

TEST(StepSequencer, NegativeSuccessorEndsTheRunAndTheClockInputRestartsFromStepOne) {
    Rig rig;
    clocked(rig);
    rig.numberedRows();
    rig.step(2, StepSetup{{0.3f, 0.31f, 0.32f}, 0, -1});
    rig.send(StepSequencer::kCodeStart);
    rig.block();
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.seq.currentStep(), 2);
    EXPECT_TRUE(rig.seq.running());
    const int before = rig.triggers;
    rig.tick(); // leaves step 3 for "no step"
    EXPECT_FALSE(rig.seq.running());
    // Ending the run parks the position on step index 7, so the next tick goes to 0. In this block
    // the row and the step gates read 0; later blocks show the values of step 8 again.
    EXPECT_EQ(rig.seq.currentStep(), 7);
    EXPECT_EQ(rig.onSteps(), 0);
    EXPECT_EQ(rig.rows[0]->data[0], 0.0f);
    EXPECT_EQ(rig.triggers, before + 1);
    // Stopped: the clock keeps still, the values follow step 8.
    for (int b = 0; b < 2000; ++b)
        rig.block();
    EXPECT_EQ(rig.seq.currentStep(), 7);
    EXPECT_FLOAT_EQ(rig.rows[0]->data[0], 0.8f);
    rig.tick();
    EXPECT_EQ(rig.seq.currentStep(), 0);
    EXPECT_FALSE(rig.seq.running());
}

TEST(StepSequencer, RandomSuccessorsStayWithinTheEightSteps) {
    Rig rig;
    clocked(rig);
    for (int s = 0; s < 8; ++s)
        rig.step(s, StepSetup{{}, 0, 8});
    std::set<int> seen;
    int changes = 0;
    int last = rig.seq.currentStep();
    for (int t = 0; t < 400; ++t) {
        rig.tick();
        const int s = rig.seq.currentStep();
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 7);
        EXPECT_EQ(rig.onSteps(), 1);
        EXPECT_EQ(rig.stepGate[s]->gate->gate, 1);
        seen.insert(s);
        changes += s != last;
        last = s;
    }
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_GT(changes, 200);
}

// Triggers of a step with a wait count of 3: two repeating ticks, then the tick that leaves it.
TEST(StepSequencer, TriggerTieRepeatMatrix) {
    struct Case {
        int tie;
        int repeat;
        std::vector<int> triggers; // per tick while on step 1: repeat, repeat, leave
    };
    const Case cases[] = {
        {0, 0, {0, 0, 1}}, {0, 1, {1, 1, 1}}, {1, 0, {0, 0, 0}},
        {1, 1, {1, 1, 0}}, {2, 0, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Rig rig;
        clocked(rig);
        rig.step(0, StepSetup{{}, 3, 1, c.tie, c.repeat});
        rig.tick(); // step 8 -> step 1: a trigger (step 8 is not tied)
        EXPECT_EQ(rig.triggers, 1);
        std::vector<int> got;
        for (int t = 0; t < 3; ++t) {
            for (int b = 0; b < 5; ++b) // the 3-block trigger falls between ticks
                rig.block();
            const int before = rig.triggers;
            rig.tick();
            got.push_back(rig.triggers - before);
        }
        EXPECT_EQ(got, c.triggers) << "tie " << c.tie << " repeat " << c.repeat;
        EXPECT_EQ(rig.seq.currentStep(), 1);
    }
}

TEST(StepSequencer, TriggerLengthAndRetrigger) {
    struct Case {
        float ms;
        int blocks;
    };
    // The length is rounded to whole blocks and is at least 3: 2 ms is 2.004 blocks and becomes 3,
    // 10 ms is 10.02 and becomes 10.
    for (const Case& c : {Case{0.0f, 3}, Case{2.0f, 3}, Case{10.0f, 10}, Case{100.0f, 100}}) {
        Rig rig;
        clocked(rig);
        Settings s;
        s.triggerMs = c.ms;
        rig.set(s);
        EXPECT_EQ(rig.seq.triggerBlocks(), c.blocks) << c.ms;
        rig.tick();
        int on = 1;
        while (rig.trigger->gate->gate == 1 && on < 1000) {
            rig.block();
            on += rig.trigger->gate->gate;
        }
        EXPECT_EQ(on, c.blocks) << c.ms;
    }
    // A tick while the trigger is still on raises the retrigger words for one block.
    Rig rig;
    clocked(rig);
    Settings s;
    s.triggerMs = 100.0f;
    rig.set(s);
    rig.tick();
    EXPECT_EQ(rig.trigger->gate->anyRetrigger, 0);
    rig.block();
    rig.tick();
    EXPECT_EQ(rig.trigger->gate->gate, 1);
    EXPECT_EQ(rig.trigger->gate->anyRetrigger, 1);
    EXPECT_EQ(rig.trigger->gate->retrigger, 1);
    rig.block();
    EXPECT_EQ(rig.trigger->gate->anyRetrigger, 0);
    EXPECT_EQ(rig.triggers, 2);
}

// Selected row (1..3) after each of 16 ticks from a start, per row mode.
TEST(StepSequencer, RowModesOverSixteenTicks) {
    // Indexed by row mode, with rows counted from 1. Modes 0 to 4 change the row once per cycle of
    // eight steps, modes 5 to 9 at each step: mode 5 reads 2, 3, 1 and so on, mode 6 reads 2, 1,
    // 3.
    const std::vector<int> twoCycles[] = {
        {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
        {3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2},
        {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
        {1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3},
        {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3},
        {2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2},
        {2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2},
        {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
        {3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1},
        {3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2},
    };
    for (int mode = 0; mode <= 11; ++mode) {
        Rig rig;
        clocked(rig);
        rig.numberedRows();
        Settings s;
        s.rowMode = mode;
        rig.set(s);
        rig.send(StepSequencer::kCodeSelectRow, 1);
        rig.send(StepSequencer::kCodeStart);
        std::vector<int> got;
        for (int t = 0; t < 16; ++t) {
            if (t == 0)
                rig.block();
            else
                rig.tick();
            got.push_back(rig.seq.selectedRow() + 1);
            // Output 4 carries the selected row of the current step.
            EXPECT_EQ(rig.row4(), rig.seq.selectedRow()) << "mode " << mode << " tick " << t;
            EXPECT_EQ(static_cast<int>(std::lround(rig.rows[3]->data[0] * 100.0f)) / 10,
                      rig.seq.currentStep() + 1);
        }
        if (mode < 10) {
            EXPECT_EQ(got, twoCycles[mode]) << "mode " << mode;
        } else if (mode == 10) { // a random row at every step
            EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), 3u);
        } else { // no row mode: the row stays
            EXPECT_EQ(got, std::vector<int>(16, 2));
        }
    }
}

// From the row outside the pair, a "between" mode moves to the pair's first row.
TEST(StepSequencer, BetweenModesFromTheThirdRow) {
    struct Case {
        int mode;
        int from; // 0-based
        int to;
    };
    // Modes 2 and 7 use rows 1 and 2, modes 3 and 8 rows 1 and 3, modes 4 and 9 rows 2 and 3;
    // `from` is the row left out of the pair.
    for (const Case& c : {Case{7, 2, 0}, Case{8, 1, 0}, Case{9, 0, 1}, Case{2, 2, 0}, Case{3, 1, 0},
                          Case{4, 0, 1}}) {
        Rig rig;
        clocked(rig);
        Settings s;
        s.rowMode = c.mode;
        rig.set(s);
        rig.send(StepSequencer::kCodeSelectRow, c.from);
        // One tick is enough for both groups, as it enters step 1, where modes 2 to 4 make their
        // change.
        rig.tick(); // step 8 -> step 1
        EXPECT_EQ(rig.seq.selectedRow(), c.to) << "mode " << c.mode;
    }
}

TEST(StepSequencer, ClockRates) {
    struct Case {
        const char* name;
        Settings settings;
        float rateInput;
        double stepsPerSecond;
    };
    Settings free8;
    free8.rate = 8.0f;
    Settings sync4;
    sync4.tempoSync = 1;
    sync4.tempo = 120.0f;
    sync4.factor = 4;
    Settings syncQuarter = sync4;
    syncQuarter.factor = -4;
    Settings syncZero = sync4;
    syncZero.factor = 0;
    Settings modulated = free8;
    modulated.amount = 0.5f;
    // With amount 0.5 and input 1/3 the factor is 64^(1/6) = 2. However high the rate input, a
    // block makes one step at most, so the last case gives 44100 / 44, about 1002 steps a second.
    const Case cases[] = {
        {"8 Hz", free8, 0.0f, 8.0},
        {"120 bpm x 4", sync4, 0.0f, 8.0},
        {"120 bpm / 4", syncQuarter, 0.0f, 0.5},
        {"synced to nothing", syncZero, 0.0f, 0.0},
        {"8 Hz x 64^(1/6)", modulated, 1.0f / 3.0f, 16.0},
        {"8 Hz x 64^(-1/6)", modulated, -1.0f / 3.0f, 4.0},
        {"8 Hz, huge rate input", modulated, 1e30f, 44100.0 / kBlockSize},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::array<float, engine::kBufferLength> mod{};
        mod.fill(c.rateInput);
        VoicePort modPort;
        modPort.data = mod.data() + engine::kHistoryLength;
        modPort.controlRate = 1;
        if (c.rateInput != 0.0f)
            for (int v = 0; v < kMaxVoices; ++v)
                rig.seq.setRateInput(&modPort, v);
        rig.set(c.settings);
        rig.send(StepSequencer::kCodeStart);
        const int blocks = static_cast<int>(std::lround(10.0 * 44100.0 / kBlockSize));
        int changes = 0;
        // Step index 7 is where a new sequencer rests, so the step made by the start counts as the
        // first change.
        int last = 7;
        for (int b = 0; b < blocks; ++b) {
            rig.block();
            changes += rig.seq.currentStep() != last;
            last = rig.seq.currentStep();
        }
        EXPECT_NEAR(changes, c.stepsPerSecond * 10.0, 1.0 + c.stepsPerSecond * 0.001) << c.name;
    }
}

// A clock far above the block rate ticks once per block and builds no backlog: after it slows
// down, the next tick waits a whole new period.
TEST(StepSequencer, FastClockLeavesNoBacklog) {
    Rig rig;
    Settings fast;
    // A period of 0.001 ms fits about 998 times into a block, so ticks that were saved up would
    // show as extra steps right after the change to 2 Hz.
    fast.rate = 1e6f;
    rig.set(fast);
    rig.send(StepSequencer::kCodeStart);
    int last = 7;
    for (int b = 0; b < 1000; ++b) {
        rig.block();
        ASSERT_EQ(rig.seq.currentStep(), (last + 1) % 8) << b;
        last = rig.seq.currentStep();
    }
    Settings slow;
    slow.rate = 2.0f;
    rig.set(slow);
    int waited = 0;
    while (rig.seq.currentStep() == last && waited < 2000) {
        rig.block();
        ++waited;
    }
    EXPECT_NEAR(waited * kMsPerBlock, 500.0, 2.0 * kMsPerBlock);
}

TEST(StepSequencer, PitchRatios) {
    struct Case {
        float value;
        float ratio;
    };
    // The ratio is 2^value, so 1 is an octave and 1/12 a semitone. It is held between 0.5 and 2,
    // which is why 3 and -3 read the same as 1 and -1.
    const Case cases[] = {
        {1.0f, 2.0f},
        {-1.0f, 0.5f},
        {0.0f, 1.0f},
        {0.5f, static_cast<float>(std::pow(2.0, 6.0 / 12.0))},
        {1.0f / 12.0f, static_cast<float>(std::pow(2.0, 1.0 / 12.0))},
        {-0.25f, static_cast<float>(std::pow(2.0, -3.0 / 12.0))},
        {3.0f, 2.0f},
        {-3.0f, 0.5f},
    };
    for (const Case& c : cases) {
        Rig rig;
        clocked(rig);
        rig.step(0, StepSetup{{c.value, -c.value, c.value}});
        EXPECT_EQ(rig.seq.pitchRatio(1), 1.0f);
        rig.tick();
        EXPECT_NEAR(rig.seq.pitchRatio(1), c.ratio, 1e-6f * c.ratio) << c.value;
        EXPECT_NEAR(rig.seq.pitchRatio(2), std::clamp(1.0f / c.ratio, 0.5f, 2.0f), 1e-5f)
            << c.value;
        EXPECT_NEAR(rig.seq.pitchRatio(4), c.ratio, 1e-6f * c.ratio) << c.value; // row 1
        // Rows are numbered 1 to 4 here; 0 and 5 fall outside and answer with the neutral ratio 1.
        EXPECT_EQ(rig.seq.pitchRatio(0), 1.0f);
        EXPECT_EQ(rig.seq.pitchRatio(5), 1.0f);
    }
}

// Outputs and pitch ratios glide once per block with 1 - exp(-1 / (t x samples per block)).
TEST(StepSequencer, GlidesPerBlock) {
    for (float ms : {5.0f, 50.0f, 500.0f}) {
        Rig rig;
        clocked(rig);
        Settings s;
        s.glideMs[0] = ms;
        s.glideMs[2] = ms * 2.0f;
        rig.set(s);
        rig.step(0, StepSetup{{1.0f, 1.0f, -1.0f}});
        rig.tick();
        // Rows move once per block, so the glide time is counted in blocks: 5 ms is 220.5 samples
        // or 5.01 blocks, and k is about 0.181.
        const double k = 1.0 - std::exp(-1.0 / (ms * 44.1 / kBlockSize));
        const double k2 = 1.0 - std::exp(-1.0 / (2.0 * ms * 44.1 / kBlockSize));
        // The block of the tick has already made the first glide step, so pass b looks at b steps
        // and renders the next block at its end.
        for (int b = 1; b <= 20; ++b) {
            const double expected = 1.0 - std::pow(1.0 - k, b);
            EXPECT_NEAR(rig.rows[0]->data[0], expected, 1e-5) << ms << " ms, block " << b;
            EXPECT_EQ(rig.rows[0]->data[kBlockSize - 1], rig.rows[0]->data[0]);
            // The target value 1 is the ratio 2 and the ratio starts at 1, so it covers the same
            // distance as the row and can be checked with the same curve.
            EXPECT_NEAR(rig.seq.pitchRatio(1), 1.0 + expected, 1e-5);
            EXPECT_FLOAT_EQ(rig.rows[1]->data[0], 1.0f); // no glide
            EXPECT_NEAR(rig.rows[2]->data[0], -(1.0 - std::pow(1.0 - k2, b)), 1e-5);
            rig.block();
        }
    }
}

TEST(StepSequencer, StartStopAndClockInputs) {
    Rig rig;
    GateSource start;
    GateSource stop;
    clocked(rig);
    rig.connect(StepSequencer::kInStart, start);
    rig.connect(StepSequencer::kInStop, stop);
    Settings s;
    s.rate = 100.0f;
    rig.set(s);
    rig.numberedRows();

    // Stopped: the clock input alone moves, and the values follow the step.
    for (int b = 0; b < 50; ++b)
        rig.block();
    EXPECT_EQ(rig.seq.currentStep(), 7);
    EXPECT_FLOAT_EQ(rig.rows[0]->data[0], 0.8f);
    for (int t = 0; t < 3; ++t)
        rig.tick();
    EXPECT_EQ(rig.seq.currentStep(), 2);
    EXPECT_FLOAT_EQ(rig.rows[0]->data[0], 0.3f);
    EXPECT_FLOAT_EQ(rig.rows[2]->data[0], 0.32f);

    // A rising start gate starts from step 1; holding it on does not start again.
    start.state.anyGate = 1;
    rig.block();
    EXPECT_TRUE(rig.seq.running());
    EXPECT_EQ(rig.seq.currentStep(), 0);
    // 45 blocks are 44.9 ms, four whole periods of 10 ms, so the step goes from 0 to 4. Starting
    // again from the held gate would have put it back to 0.
    for (int b = 0; b < 45; ++b)
        rig.block();
    EXPECT_EQ(rig.seq.currentStep(), 4); // 100 Hz: every 10 ms
    // The stop gate stops; the start gate's retrigger word starts again.
    stop.state.anyGate = 1;
    rig.block();
    EXPECT_FALSE(rig.seq.running());
    const int held = rig.seq.currentStep();
    for (int b = 0; b < 50; ++b)
        rig.block();
    EXPECT_EQ(rig.seq.currentStep(), held);
    // The stop gate is still high from before. The sequencer starts all the same, because a stop
    // comes from the rise of that gate and not from its level.
    start.state.anyRetrigger = 1;
    rig.block();
    start.state.anyRetrigger = 0;
    EXPECT_TRUE(rig.seq.running());
    EXPECT_EQ(rig.seq.currentStep(), 0);
    // Start and stop in one block: stopped.
    rig.send(StepSequencer::kCodeStart);
    rig.send(StepSequencer::kCodeStop);
    rig.block();
    EXPECT_FALSE(rig.seq.running());
}

TEST(StepSequencer, StepAndRowJumps) {
    struct Case {
        const char* name;
        int rowMode;
        int rowInput; // 0-based, -1 none
        int stepInput;
        int row;  // selected afterwards
        int step; // current afterwards
    };
    // In mode 5 the input for row index 0 ends on index 1, as the mode moves the row on once more
    // in the same block. Mode 3 leaves the chosen row alone, since the current step is not the
    // first.
    const Case cases[] = {
        {"row 3, no mode", 11, 2, -1, 2, 2},
        {"row 1, next row every step", 5, 0, -1, 1, 2},
        {"row 2, between 1 and 3 at step 1 only", 3, 1, -1, 1, 2},
        {"step 6", 11, -1, 5, 0, 5},
        {"step 8", 11, -1, 7, 0, 7},
        {"row 2 and step 1", 11, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        clocked(rig);
        std::array<GateSource, 8> steps;
        std::array<GateSource, 3> rowIns;
        for (int s = 0; s < 7; ++s)
            rig.connect(StepSequencer::kInSetStep1 + s, steps[static_cast<std::size_t>(s)]);
        rig.connect(StepSequencer::kInSetStep8, steps[7]);
        for (int r = 0; r < 3; ++r)
            rig.connect(StepSequencer::kInRow1 + r, rowIns[static_cast<std::size_t>(r)]);
        rig.numberedRows();
        // Comes after numberedRows, which would reset the wait. Staying four ticks here keeps step
        // 3 current until the jump.
        rig.step(2, StepSetup{{0.3f, 0.31f, 0.32f}, 4});
        Settings s;
        s.rowMode = c.rowMode;
        rig.set(s);
        for (int t = 0; t < 4; ++t) // to step 3, first of its four ticks
            rig.tick();
        for (int b = 0; b < 5; ++b)
            rig.block();
        ASSERT_EQ(rig.seq.currentStep(), 2);
        const int counter = rig.seq.step(2).counter;
        const int triggers = rig.triggers;
        if (c.rowInput >= 0) rowIns[static_cast<std::size_t>(c.rowInput)].state.anyGate = 1;
        if (c.stepInput >= 0) steps[static_cast<std::size_t>(c.stepInput)].state.anyGate = 1;
        rig.block();
        EXPECT_EQ(rig.seq.selectedRow(), c.row) << c.name;
        EXPECT_EQ(rig.seq.currentStep(), c.step) << c.name;
        EXPECT_EQ(rig.row4(), c.row) << c.name;
        EXPECT_EQ(static_cast<int>(std::lround(rig.rows[0]->data[0] * 10.0f)), c.step + 1)
            << c.name;
        EXPECT_EQ(rig.onSteps(), 1) << c.name;
        EXPECT_EQ(rig.stepGate[c.step]->gate->gate, 1) << c.name;
        EXPECT_EQ(rig.triggers, triggers) << c.name;           // no trigger
        EXPECT_EQ(rig.seq.step(2).counter, counter) << c.name; // counters unchanged
        // Held gates do not jump again.
        rig.block();
        EXPECT_EQ(rig.seq.currentStep(), c.step) << c.name;
    }
}

TEST(StepSequencer, CurrentStepAndRowMessages) {
    Rig rig;
    clocked(rig);
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.seq.currentStep(), 1);
    struct Case {
        int code;
        int word;
        int step;
        int row;
    };
    // The cases run in order on one rig. A step outside 0 to 7 or a row outside 0 to 2 is refused,
    // so the cases after 5 and after 2 still expect the value accepted before them.
    const Case cases[] = {
        {StepSequencer::kCodeCurrentStep, 5, 5, 0},  {StepSequencer::kCodeCurrentStep, 8, 5, 0},
        {StepSequencer::kCodeCurrentStep, -1, 5, 0}, {StepSequencer::kCodeSelectRow, 2, 5, 2},
        {StepSequencer::kCodeSelectRow, 3, 5, 2},    {StepSequencer::kCodeSelectRow, -1, 5, 2},
    };
    for (const Case& c : cases) {
        rig.send(c.code, c.word);
        rig.block();
        EXPECT_EQ(rig.seq.currentStep(), c.step) << c.code << " " << c.word;
        EXPECT_EQ(rig.seq.selectedRow(), c.row) << c.code << " " << c.word;
        EXPECT_EQ(rig.onSteps(), 1);
        EXPECT_EQ(rig.stepGate[c.step]->gate->gate, 1);
    }
    rig.tick();
    EXPECT_EQ(rig.seq.currentStep(), 6);
}

TEST(StepSequencer, StepMessagesKeepTheirLimits) {
    Rig rig;
    // Step numbers outside 0 to 7 drop the whole message; the loop below finds the default waits
    // and links in all eight steps.
    for (int s : {-1, 8, 100})
        rig.step(s, StepSetup{{0.9f, 0.9f, 0.9f}, 5, 3, 1, 1});
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(rig.seq.step(s).wait, 0);
        EXPECT_EQ(rig.seq.step(s).successor, (s + 1) % 8);
        EXPECT_EQ(rig.seq.step(s).predecessor, (s + 7) % 8);
    }
    rig.step(3, StepSetup{{0.1f, 0.2f, 0.3f}, 0, 9});
    EXPECT_EQ(rig.seq.step(3).successor, 4); // 9 is not a successor
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row value is judged on its own: NaN and infinity leave the old 0.1 and 0.3, while 0.5
    // is taken.
    rig.step(3, StepSetup{{nan, 0.5f, std::numeric_limits<float>::infinity()}, 0, 8});
    EXPECT_EQ(rig.seq.step(3).successor, 8);
    EXPECT_EQ(rig.seq.step(3).rows[0], 0.1f);
    EXPECT_EQ(rig.seq.step(3).rows[1], 0.5f);
    EXPECT_EQ(rig.seq.step(3).rows[2], 0.3f);
    // Predecessors: later steps win, unnamed entries keep theirs.
    rig.step(5, StepSetup{{}, 0, 1});
    rig.step(6, StepSetup{{}, 0, 1});
    // Steps 0, 5 and 6 all name step 1 now, and the last of them in step order counts.
    EXPECT_EQ(rig.seq.step(1).predecessor, 6);
    EXPECT_EQ(rig.seq.step(6).predecessor, 5);
    EXPECT_EQ(rig.seq.step(7).predecessor, 6); // nothing names step 8 now
}

TEST(StepSequencer, SettingsOutsideTheNumbersStayUsable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float rate;
        float glide;
        float trigger;
        double period;
    };
    // The clock rate is held between 1e-6 and 1e9 Hz, so the period lies between 1e9 and 1e-6 ms.
    // NaN and negative rates take the slow end.
    for (const Case& c : {Case{0.0f, -5.0f, -10.0f, 1e9}, Case{nan, nan, nan, 1e9},
                          Case{-3.0f, inf, inf, 1e9}, Case{inf, 0.0f, 1e30f, 1e-6}}) {
        Rig rig;
        Settings s;
        s.rate = c.rate;
        s.glideMs[0] = c.glide;
        s.triggerMs = c.trigger;
        rig.set(s);
        EXPECT_DOUBLE_EQ(rig.seq.periodMs(), c.period) << c.rate;
        EXPECT_GE(rig.seq.triggerBlocks(), 3);
        rig.numberedRows();
        rig.send(StepSequencer::kCodeStart);
        for (int b = 0; b < 50; ++b) {
            rig.block();
            for (VoicePort* p : rig.rows)
                ASSERT_TRUE(std::isfinite(p->data[0]));
        }
    }
}

TEST(StepSequencer, GatesReachEveryVoiceInUnison) {
    Rig rig(6);
    clocked(rig);
    rig.tick();
    const VoicePort* step1 = rig.stepGate[0];
    // Every voice's port reads the one signal of voice 0; the gates have a record per voice.
    VoicePort* row1v3 = rig.seq.acquireOutput(StepSequencer::kOutRow1, 3);
    EXPECT_EQ(row1v3->data, rig.rows[0]->data);
    EXPECT_EQ(row1v3->mono, 1);
    EXPECT_EQ(row1v3->controlRate, 1);
    VoicePort* step1v4 = rig.seq.acquireOutput(StepSequencer::kOutStep1, 4);
    EXPECT_EQ(step1->gate->gate, 1);
    EXPECT_EQ(step1->gate->anyGate, 1);
    EXPECT_EQ(step1v4->gate->gate, 0);
    rig.seq.setAllVoices(1);
    rig.block();
    EXPECT_EQ(step1v4->gate->gate, 1);
    EXPECT_EQ(rig.seq.acquireOutput(StepSequencer::kOutStep1, 6)->gate->gate, 0); // above 6
    rig.seq.setAllVoices(0);
    rig.block();
    EXPECT_EQ(step1v4->gate->gate, 0);
    EXPECT_EQ(step1->gate->gate, 1);
}

TEST(StepSequencer, LifecycleAndUseCounts) {
    StepSequencer seq;
    ModuleConfig c;
    c.voices = 40;
    c.historyLength = 9;
    ASSERT_EQ(seq.init(c, StepSequencer::kCodeInit, 44100), 0);
    EXPECT_EQ(seq.voices(), kMaxVoices);
    // Kinds that are no outputs give null and add no use, so the sequencer is still inactive
    // below.
    EXPECT_EQ(seq.acquireOutput(52, 0), nullptr);
    EXPECT_EQ(seq.acquireOutput(72, 0), nullptr);
    EXPECT_FALSE(seq.isActive());
    VoicePort* row = seq.acquireOutput(StepSequencer::kOutRow1, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->historyLength, 9);
    seq.message(ModuleMessage{}.setI(4, 0).setF(6, 0.7f).setI(10, 1), StepSequencer::kCodeStep);
    seq.message(ModuleMessage{}.setF(13, 1000.0f), StepSequencer::kCodeSettings);
    seq.message(ModuleMessage{}, StepSequencer::kCodeStart);
    seq.process();
    EXPECT_FLOAT_EQ(row->data[0], 0.7f);
    // 0.7 of an octave is 8.4 semitones, and the ratio uses the nearest whole one, 8.
    EXPECT_FLOAT_EQ(seq.pitchRatio(1), static_cast<float>(std::pow(2.0, 8.0 / 12.0)));
    // The engine's hold and the acquired outputs share one count: output and retain make 2,
    // releaseOutput returns the 1 that is left, and the first unretain brings it to 0.
    seq.retain();
    EXPECT_EQ(seq.releaseOutput(StepSequencer::kOutRow1, 0), 1);
    EXPECT_TRUE(seq.isActive()); // retained by the engine
    seq.process();
    seq.unretain();
    seq.unretain(); // not below 0
    EXPECT_FALSE(seq.isActive());
    const int step = seq.currentStep();
    seq.process(); // zeroed once, does not advance
    seq.process();
    EXPECT_EQ(seq.currentStep(), step);
    EXPECT_TRUE(std::all_of(row->data - 9, row->data + kBlockSize, [](float x) { return x == 0; }));
    seq.retain();
    // Takes away the use that retain added, as the count does not tell them apart; the next
    // release stays at 0.
    EXPECT_EQ(seq.releaseOutput(StepSequencer::kOutRow1, 0), 0);
    EXPECT_EQ(seq.releaseOutput(StepSequencer::kOutRow1, 0), 0);

    // A foreign init code keeps the default sizes.
    ASSERT_EQ(seq.init(c, 2, 48000), 0);
    // The config asks for 40 voices and a history of 9; neither is taken over, so these are the
    // built-in 1 and 12.
    EXPECT_EQ(seq.voices(), 1);
    EXPECT_EQ(seq.acquireOutput(StepSequencer::kOutTrigger, 0)->historyLength, 12);
    seq.message(ModuleMessage{}.setI(0, 99), StepSequencer::kCodeVoiceCount);
    EXPECT_EQ(seq.voices(), kMaxVoices);
    seq.release();
    seq.release();
    seq.process();
}

TEST(StepSequencer, SampleRateKeepsTheClockInMilliseconds) {
    for (float rate : {48000.0f, 96000.0f}) {
        Rig rig;
        rig.seq.setSampleRate(rate);
        Settings s;
        s.rate = 8.0f;
        s.triggerMs = 100.0f;
        rig.set(s);
        // At 48000 Hz 100 ms is 109.09 blocks and gives 109, at 96000 Hz 218.18 and gives 218;
        // adding 0.5 before the cast rounds to the nearest block.
        EXPECT_EQ(rig.seq.triggerBlocks(), static_cast<int>(100.0 * rate / 1000.0 / 44 + 0.5));
        rig.send(StepSequencer::kCodeStart);
        const int blocks = static_cast<int>(std::lround(10.0 * rate / kBlockSize));
        int changes = 0;
        int last = 7;
        for (int b = 0; b < blocks; ++b) {
            rig.block();
            changes += rig.seq.currentStep() != last;
            last = rig.seq.currentStep();
        }
        EXPECT_NEAR(changes, 80, 1) << rate;
    }
}

TEST(StepSequencer, RendersAndTakesMessagesWithoutAllocatingOrLocking) {
    // If the counter were not watching, the zeros at the end would prove nothing.
    ASSERT_TRUE(rtcheck::allocationsObserved());
    Rig rig;
    clocked(rig);
    GateSource jump;
    rig.connect(StepSequencer::kInSetStep1 + 3, jump);
    rtcheck::Scope scope;
    Settings s;
    s.rate = 30.0f;
    s.rowMode = 10;
    s.order = 1;
    s.glideMs[0] = 20.0f;
    rig.set(s);
    rig.numberedRows();
    rig.seq.setAllVoices(1);
    rig.send(StepSequencer::kCodeStart);
    for (int b = 0; b < 500; ++b) {
        // The gate changes every 7 blocks and so jumps to step 4 again and again, while clock
        // ticks come every 5 blocks on top of the 30 Hz clock. That brings jumps, ticks and random
        // rows together in one run.
        jump.state.anyGate = (b / 7) % 2;
        rig.block(b % 5 == 0);
        if (b % 50 == 0) rig.send(StepSequencer::kCodeCurrentStep, b % 8);
    }
    rig.seq.setSampleRate(48000.0f);
    rig.block();
    const rtcheck::Counts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.locks, 0u);
}

} // namespace
