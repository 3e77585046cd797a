/*
 * Steps through a pattern of eight steps with three rows of values and turns it into glided
 * control signals, pitch ratios and gates, one decision per block. process gathers start, stop and
 * clock edges, lets the internal accumulator or the clock input cause a tick, applies row and step
 * jumps on top, and then writes the outputs. The tick moves the current step, which selects the
 * values and the step gate. Messages change the stored steps and settings directly, but start and
 * stop wait as requests for the next rendered block. Rendering needs a successful init and at
 * least one use held through acquireOutput or retain.
 */
#include "engine/modules/step_sequencer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Sizes of a sequencer initialised with a foreign code.
constexpr int kForeignBlock = 44;
constexpr int kForeignHistory = 12;

// Floors in Hz that keep the period finite; 1e-6 Hz is a period of 1e9 ms.
constexpr double kMinRate = 1e-6;
constexpr double kMinSyncedRate = 1e-5;
// Above the block rate every rate ticks once per block; the cap only keeps the period positive.
constexpr double kMaxRate = 1e9;
constexpr int kMinTriggerBlocks = 3;
// Bounds the length before it is converted to int, where a huge value would overflow.
constexpr int kMaxTriggerBlocks = 1 << 24;
// Lies just above the smallest normal float, so a decaying glide ends at 0 instead of running on
// in slow denormal numbers.
constexpr float kFlush = 1e-37f;

// How each row mode changes the selected row at a step change.
enum class RowOp : std::uint8_t { Next, Previous, Between, Random };
struct RowRule {
    // When set, the rule acts only as step 0 is entered, so the row changes once per pass;
    // otherwise it acts on each step change.
    bool firstStepOnly;
    RowOp op;
    std::int8_t a; // Between: the pair (a, b); from the third row the move goes to a
    std::int8_t b;
};
constexpr std::array<RowRule, StepSequencer::kRowModes> kRowRules{{
    {true, RowOp::Next, 0, 0},
    {true, RowOp::Previous, 0, 0},
    {true, RowOp::Between, 0, 1},
    {true, RowOp::Between, 0, 2},
    {true, RowOp::Between, 1, 2},
    {false, RowOp::Next, 0, 0},
    {false, RowOp::Previous, 0, 0},
    {false, RowOp::Between, 0, 1},
    {false, RowOp::Between, 0, 2},
    {false, RowOp::Between, 1, 2},
    {false, RowOp::Random, 0, 0},
}};
// Row selected by a start, per row mode (-1 keeps the row).
constexpr std::array<std::int8_t, StepSequencer::kRowModes> kStartRow{2, 0, 1, 2, 2, 0,
                                                                      2, 0, 0, 1, -1};

// Input kinds in slot order: start, stop, clock, steps 1..8, rows 1..3.
constexpr std::array<std::int32_t, StepSequencer::kGateInputs> kInputKinds{
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 48, 49, 50, 51};
// Positions in kInputKinds; the two must be changed together. Steps fill slots 3 to 10, so the
// rows begin at 11.
constexpr int kSlotStart = 0;
constexpr int kSlotStop = 1;
constexpr int kSlotClock = 2;
constexpr int kSlotStep1 = 3;
constexpr int kSlotRow1 = 11;

int clampVoices(int n) noexcept {
    return std::clamp(n, 0, kMaxVoices);
}

} // namespace

// Lays the outputs out as value signals, then the trigger, then the step gates. Subtracting
// kValueOutputs from a gate's slot gives its index in gate_: 0 for the trigger, 1 + s for step s.
int StepSequencer::outputIndex(int kind) noexcept {
    if (kind >= kOutRow1 && kind < kOutRow1 + kValueOutputs) return kind - kOutRow1;
    if (kind == kOutTrigger) return kValueOutputs;
    if (kind >= kOutStep1 && kind < kOutStep1 + kSteps) return kValueOutputs + 1 + kind - kOutStep1;
    return -1;
}

int StepSequencer::inputIndex(int kind) noexcept {
    for (int k = 0; k < kGateInputs; ++k)
        if (kInputKinds[static_cast<std::size_t>(k)] == kind) return k;
    return -1;
}

int StepSequencer::init(const ModuleConfig& config, int code, int sampleRate) {
    release();
    voices_ = 1;
    block_ = kForeignBlock;
    history_ = kForeignHistory;
    if (code == kCodeInit) {
        voices_ = clampVoices(config.voices);
        block_ = config.blockLength > 0 ? config.blockLength : kBlockSize;
        history_ = std::clamp(config.historyLength, 0, block_);
    }
    for (int k = 0; k < kOutputs; ++k) {
        const VoiceOutputFlags flags{1, 1, k < kValueOutputs ? kPortSignal : kPortGate};
        if (!out_[static_cast<std::size_t>(k)].allocate(flags, history_, block_)) {
            release();
            return 1;
        }
    }
    // One signal serves every voice: each voice's port reads voice 0's buffer.
    for (int k = 0; k < kValueOutputs; ++k) {
        VoiceOutput& o = out_[static_cast<std::size_t>(k)];
        for (int v = 1; v < kMaxVoices; ++v)
            o.port(v).data = o.data(0);
    }

    for (auto& slots : inputs_)
        slots.fill(nullptr);
    rateInputs_.fill(nullptr);
    lastSeen_.fill(0);
    jumpInputs_ = 0;

    sampleRate_ = sampleRate > 0 ? sampleRate : static_cast<double>(config.sampleRate);
    settings_ = Settings{};
    running_ = false;
    startRequest_ = false;
    stopRequest_ = false;
    tickNow_ = false;
    accumulator_ = 0.0;
    rateAmount_ = 0.0f;
    for (int s = 0; s < kSteps; ++s) {
        Step& st = steps_[static_cast<std::size_t>(s)];
        st = Step{};
        // The steps start out linked in a ring: step 7 leads to step 0, and step 0's predecessor
        // is 7.
        st.successor = (s + 1) % kSteps;
        st.predecessor = (s + kSteps - 1) % kSteps;
    }
    // Resting on step 7 makes the first advance land on step 0.
    current_ = 7;
    direction_ = 1;
    order_ = 0;
    rowMode_ = 0;
    row_ = 0;
    values_.fill(0.0f);
    glided_.fill(0.0f);
    ratios_.fill(1.0f);
    glideCoeff_.fill(1.0f);
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    // Entry 12 is the ratio 1, and each entry up or down is one semitone.
    for (int k = 0; k < static_cast<int>(ratioTable_.size()); ++k)
        ratioTable_[static_cast<std::size_t>(k)] = static_cast<float>(std::pow(semitone, k - 12));
    triggerLength_ = 10;
    triggerCounter_ = 0;
    gate_.fill(0);
    gateOnEvent_.fill(0);
    gateShown_.fill(0);
    // The seed must not be 0, a value the chaos formula would not leave by itself.
    x_ = 0.0001;
    allVoices_ = 0;
    uses_ = 0;
    needsClear_ = false;
    // Needs block_, sampleRate_ and the fresh settings_, so it comes after all three.
    computeRateValues();
    return 0;
}

void StepSequencer::release() noexcept {
    for (VoiceOutput& o : out_)
        o.release();
}

void StepSequencer::computeRateValues() noexcept {
    samplesPerMs_ = sampleRate_ / 1000.0;
    // Milliseconds per block, the amount the accumulator gains each time; 48 samples at 48 kHz
    // make 1 ms.
    msPerBlock_ = static_cast<double>(block_) / samplesPerMs_;
    applySettings();
}

void StepSequencer::setSampleRate(float rate) noexcept {
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    sampleRate_ = rate;
    computeRateValues();
}

// Rate, period, glide coefficients and trigger length from the stored settings.
void StepSequencer::applySettings() noexcept {
    const Settings& s = settings_;
    double rate = s.rate;
    double floor = kMinRate;
    if (s.tempoSync) {
        // A negative factor divides and a positive one multiplies. At tempo 120, factor -4 gives 2
        // / 4 = 0.5 Hz and a period of 2000 ms, while 4 gives 8 Hz and 125 ms. Factor 0 gives rate
        // 0, which the floor below lifts.
        const double factor = s.syncFactor < 0 ? 1.0 / std::fabs(static_cast<double>(s.syncFactor))
                                               : static_cast<double>(s.syncFactor);
        rate = static_cast<double>(s.tempo) / 60.0 * factor;
        floor = kMinSyncedRate;
    }
    if (!(rate >= floor)) rate = floor; // also NaN
    rate = std::min(rate, kMaxRate);
    period_ = 1000.0 / rate;

    if (!s.triggerSet) return; // defaults until the first settings message
    const double blocksPerMs = samplesPerMs_ / block_;
    // Rounds to the nearest block. With 1 ms blocks 20 ms gives 20 blocks, and 1 ms is raised to
    // the minimum of 3.
    double blocks = static_cast<double>(s.triggerMs) * blocksPerMs + 0.5;
    if (!(blocks > 0.0)) blocks = 0.0; // also NaN
    blocks = std::min(blocks, static_cast<double>(kMaxTriggerBlocks));
    triggerLength_ = std::max(kMinTriggerBlocks, static_cast<int>(blocks));
    for (int k = 0; k < kValueOutputs; ++k) {
        const double t = s.glideMs[static_cast<std::size_t>(k)];
        // The glide runs once per block, so its time is counted in blocks: 10 ms with 1 ms blocks
        // gives 1 - exp(-1/10), about 0.095. A time of 0, below 0 or NaN gives 1, an immediate
        // jump.
        glideCoeff_[static_cast<std::size_t>(k)] =
            t > 0.0 ? static_cast<float>(1.0 - std::exp(-1.0 / (t * samplesPerMs_ / block_)))
                    : 1.0f;
    }
}

// Derives the backward links from the forward ones. If several steps lead to the same one, the
// highest-numbered becomes its predecessor, and a step that nothing leads to keeps its old
// predecessor. Successors outside 0..7 have no target to update.
void StepSequencer::rebuildPredecessors() noexcept {
    for (int s = 0; s < kSteps; ++s) {
        const int p = steps_[static_cast<std::size_t>(s)].successor;
        if (p >= 0 && p < kSteps) steps_[static_cast<std::size_t>(p)].predecessor = s;
    }
}

int StepSequencer::message(const ModuleMessage& msg, int code) noexcept {
    switch (code) {
    case kCodeStart:
        // Only a rendered block consumes the request, so one sent while no use is held stays
        // pending.
        startRequest_ = true;
        break;
    case kCodeStop:
        stopRequest_ = true;
        break;
    case kCodeVoiceCount:
        voices_ = clampVoices(msg.i(0));
        break;
    case kCodeSettings: {
        Settings& s = settings_;
        s.rate = msg.f(13);
        if (std::isfinite(msg.f(14))) rateAmount_ = msg.f(14);
        s.tempoSync = msg.i(16) != 0;
        s.tempo = msg.f(17);
        s.syncFactor = msg.i(18);
        for (int k = 0; k < kValueOutputs; ++k)
            s.glideMs[static_cast<std::size_t>(k)] = msg.f(19 + k);
        s.triggerMs = msg.f(23);
        s.triggerSet = true;
        // Stored unchecked; start and applyRowMode test the range before they index a table with
        // it.
        rowMode_ = msg.i(24);
        order_ = msg.i(25) != 0 ? 1 : 0;
        applySettings();
        break;
    }
    case kCodeStep: {
        const int s = msg.i(4);
        if (s < 0 || s >= kSteps) break;
        Step& st = steps_[static_cast<std::size_t>(s)];
        for (int r = 0; r < kRows; ++r)
            if (std::isfinite(msg.f(6 + r))) st.rows[static_cast<std::size_t>(r)] = msg.f(6 + r);
        st.wait = msg.i(9);
        // A negative successor ends the run and kSteps itself picks a random step; anything larger
        // is ignored and the old link stays.
        if (msg.i(10) <= kSteps) st.successor = msg.i(10);
        st.tie = msg.i(11);
        st.repeat = msg.i(12);
        rebuildPredecessors();
        break;
    }
    case kCodeCurrentStep: {
        const int s = msg.i(4);
        if (s < 0 || s >= kSteps) break;
        // The step gate follows the current step (only one step gate is ever on).
        if (gate_[static_cast<std::size_t>(1 + current_)] != 0) {
            setGate(1 + current_, false);
            setGate(1 + s, true);
        }
        // The step counters and the values stay as they are; the next block either refreshes from
        // this step or ticks away from it.
        current_ = s;
        break;
    }
    case kCodeSelectRow: {
        const int r = msg.i(4);
        if (r >= 0 && r < kRows) row_ = r;
        break;
    }
    default: // kCodeAccepted and foreign codes
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Ports

void StepSequencer::connectInput(int kind, const VoicePort* port, int voice) noexcept {
    const int k = inputIndex(kind);
    if (k < 0 || !validVoice(voice)) return;
    const VoicePort*& slot = inputs_[static_cast<std::size_t>(k)][static_cast<std::size_t>(voice)];
    // Counts the occupied step and row slots so that process can skip the jump scan when there are
    // none. Replacing one port by another adds 1 - 1 = 0, and clearing an empty slot changes
    // nothing.
    if (k >= kSlotStep1) jumpInputs_ += (port != nullptr ? 1 : 0) - (slot != nullptr ? 1 : 0);
    slot = port;
}

void StepSequencer::disconnectInput(int kind, int voice) noexcept {
    connectInput(kind, nullptr, voice);
}

const VoicePort* StepSequencer::inputPort(int kind, int voice) const noexcept {
    const int k = inputIndex(kind);
    if (k < 0 || !validVoice(voice)) return nullptr;
    return inputs_[static_cast<std::size_t>(k)][static_cast<std::size_t>(voice)];
}

void StepSequencer::setRateInput(const VoicePort* port, int voice) noexcept {
    if (validVoice(voice)) rateInputs_[static_cast<std::size_t>(voice)] = port;
}

void StepSequencer::clearRateInput(int voice) noexcept {
    setRateInput(nullptr, voice);
}

const VoicePort* StepSequencer::rateInputPort(int voice) const noexcept {
    return validVoice(voice) ? rateInputs_[static_cast<std::size_t>(voice)] : nullptr;
}

VoicePort* StepSequencer::acquireOutput(int kind, int voice) noexcept {
    const int k = outputIndex(kind);
    if (k < 0 || !validVoice(voice) || !out_[static_cast<std::size_t>(k)].allocated())
        return nullptr;
    ++uses_;
    needsClear_ = true;
    return &out_[static_cast<std::size_t>(k)].port(voice);
}

int StepSequencer::releaseOutput(int kind, int voice) noexcept {
    // Uses are one total over all outputs and voices, floored at 0, not a count per port.
    if (outputIndex(kind) >= 0 && validVoice(voice)) uses_ = std::max(0, uses_ - 1);
    return uses_;
}

// Holds a use without an output, so process keeps stepping for a reader of pitchRatio or the like.
void StepSequencer::retain() noexcept {
    ++uses_;
    needsClear_ = true;
}

void StepSequencer::unretain() noexcept {
    uses_ = std::max(0, uses_ - 1);
}

float StepSequencer::pitchRatio(int row) const noexcept {
    // Rows count from 1 here, and a row out of range reads as the neutral ratio 1.
    if (row < 1 || row > kValueOutputs) return 1.0f;
    return ratios_[static_cast<std::size_t>(row - 1)];
}

// ---------------------------------------------------------------------------------------------
// Rendering

double StepSequencer::chaos() noexcept {
    // The logistic map at its chaotic setting: 0.0001 becomes 0.00039996, and so on within 0..1.
    // The value 0 maps to itself and 1 maps to 0, so both are nudged inward to keep the sequence
    // alive.
    x_ = 4.0 * 1.0 * x_ * (1.0 - x_);
    if (x_ == 0.0) x_ = 1e-11;
    if (x_ == 1.0) x_ = 0.99999999999;
    return x_;
}

// A rising any-voice gate, or the any-voice retrigger, on voice 0's slot of the input.
bool StepSequencer::rising(int input) noexcept {
    const VoicePort* p = inputs_[static_cast<std::size_t>(input)][0];
    if (p == nullptr || p->gate == nullptr) return false;
    const GateState& g = *p->gate;
    std::int32_t& last = lastSeen_[static_cast<std::size_t>(input)];
    const bool edge = (g.anyGate != last && g.anyGate == 1) || g.anyRetrigger == 1;
    // The gate must be stored on each call, since the next edge is judged against it.
    last = g.anyGate;
    return edge;
}

void StepSequencer::setGate(int gate, bool on) noexcept {
    gate_[static_cast<std::size_t>(gate)] = on ? 1 : 0;
    // The on is noted apart from the level, so switching off and on within one block can still be
    // published as a retrigger.
    if (on) gateOnEvent_[static_cast<std::size_t>(gate)] = 1;
}

void StepSequencer::start() noexcept {
    running_ = true;
    // Adding one block in process brings this to exactly one period, which makes the tick due at
    // once and leaves no remainder.
    accumulator_ = period_ - msPerBlock_;
    tickNow_ = true; // the first tick comes with this block whatever the rounding
    // Places the sequencer one move before step 0 with the default links: forward from 7, or
    // backward from 1, as direction_ starts at 1.
    current_ = order_ == 0 ? 7 : 1;
    Step& st = steps_[static_cast<std::size_t>(current_)];
    // A counter already past the wait makes the first tick leave this step instead of repeating
    // it.
    st.counter = st.wait + 1;
    direction_ = 1;
    if (rowMode_ >= 0 && rowMode_ < kRowModes) {
        const int r = kStartRow[static_cast<std::size_t>(rowMode_)];
        // The first tick still applies the row mode on entering step 0. Mode 0 starts on row 2,
        // and its Next move then gives (2 + 1) % 3 = 0.
        if (r >= 0) row_ = r;
    }
    values_.fill(0.0f);
}

void StepSequencer::applyRowMode() noexcept {
    if (rowMode_ < 0 || rowMode_ >= kRowModes) return;
    const RowRule& rule = kRowRules[static_cast<std::size_t>(rowMode_)];
    // Relies on current_ already being the step just entered.
    if (rule.firstStepOnly && current_ != 0) return;
    switch (rule.op) {
    case RowOp::Next:
        row_ = (row_ + 1) % kRows;
        break;
    case RowOp::Previous:
        row_ = (row_ + kRows - 1) % kRows;
        break;
    case RowOp::Between:
        row_ = row_ == rule.a ? rule.b : rule.a;
        break;
    case RowOp::Random:
        // Uses the value that chaos left for this tick. Below 0.25 it gives row 0, below 0.75 row
        // 1, otherwise row 2.
        row_ = std::clamp(static_cast<int>(2.0 * x_ + 0.5), 0, kRows - 1);
        break;
    }
}

void StepSequencer::refreshValues() noexcept {
    const Step& st = steps_[static_cast<std::size_t>(current_)];
    for (int r = 0; r < kRows; ++r)
        values_[static_cast<std::size_t>(r)] = st.rows[static_cast<std::size_t>(r)];
    // The fourth value follows the selected row, while the first three follow their own rows.
    values_[3] = st.rows[static_cast<std::size_t>(row_)];
}

void StepSequencer::tick(bool& trigger) noexcept {
    // Drawn on every tick, even one that repeats, so the random sequence moves on with the ticks
    // rather than with the step changes.
    const double x = chaos();
    Step& st = steps_[static_cast<std::size_t>(current_)];
    trigger = st.repeat != 0;
    ++st.counter;
    // The counter was zeroed when the step was last left, so a wait of 4 repeats for three ticks
    // and moves on at the fourth. A wait of 1 or less moves on at the first.
    if (st.counter < st.wait) return; // the step repeats
    st.counter = 0;
    // The step being left decides this: a tie of 1 moves to the next step without a new trigger.
    trigger = st.tie != 1;
    setGate(1 + current_, false);

    int next = st.successor;
    // Walks back and forth, turning where a link would go the wrong way. With the default ring,
    // step 7's successor 0 is lower, so the walk turns to 6; at step 0 the predecessor 7 is
    // higher, so it turns to 1. The end steps are therefore not played twice. A negative successor
    // met on the way up also turns the walk.
    if (order_ != 0) {
        if (direction_ == 0) {
            if (next < current_) {
                next = st.predecessor;
                direction_ = 1;
            }
        } else {
            next = st.predecessor;
            if (next > current_) {
                next = st.successor;
                direction_ = 0;
            }
        }
    }
    if (next < 0) { // the run ends
        running_ = false;
        current_ = 7;
        // Lets the next tick, from a start or the clock input, leave step 7 without waiting.
        steps_[7].counter = steps_[7].wait + 1;
        values_.fill(0.0f);
        return;
    }
    // Rounds 7x to a step, so x = 0.6 gives 4.7 and step 4.
    if (next >= kSteps) next = std::clamp(static_cast<int>(7.0 * x + 0.5), 0, kSteps - 1);
    current_ = next;
    // Comes after current_ is set, because the rule tests the new step, and before refreshValues,
    // which reads the new row.
    applyRowMode();
    refreshValues();
    setGate(1 + current_, true);
}

void StepSequencer::process() noexcept {
    if (!out_[0].allocated()) return;
    if (uses_ <= 0) {
        if (needsClear_) {
            needsClear_ = false;
            for (VoiceOutput& o : out_)
                o.zero();
            // The records now show every gate off, so the next on must count as a plain gate and
            // not as a retrigger.
            gateShown_.fill(0);
        }
        return;
    }

    // 1. Start and stop.
    const bool startIn = rising(kSlotStart);
    const bool stopIn = rising(kSlotStop);
    const bool clockIn = rising(kSlotClock);
    // All three inputs were read beforehand, because a rising call skipped by the short-circuit
    // would leave its stored gate out of date.
    if (startRequest_ || startIn) start();
    // Stop is handled after start, so it wins when both arrive in the same block.
    if (stopRequest_ || stopIn) running_ = false;
    startRequest_ = false;
    stopRequest_ = false;

    // 2. Tick sources. The accumulator keeps less than one period: at most one tick per block.
    bool doTick = false;
    if (running_) {
        double period = period_;
        const VoicePort* rp = rateInputs_[0];
        if (rp != nullptr && rp->data != nullptr) {
            float e = rateAmount_ * rp->data[0];
            if (!(e == e)) e = 0.0f;
            e = std::clamp(e, -kMaxRateExponent, kMaxRateExponent);
            // The period shrinks by 64^e, so e = 0.5 makes the sequencer run 8 times as fast. The
            // exponent is limited above to bound the change.
            if (e != 0.0f) period /= std::pow(64.0, static_cast<double>(e));
        }
        accumulator_ += msPerBlock_;
        if (accumulator_ >= period || tickNow_) {
            doTick = true;
            // Drops whole periods that do not fit in the block. With a period of 0.3 ms and 1 ms
            // blocks, 1 - 0.3 = 0.7 leaves 0.1 after one tick. The max covers a forced first tick
            // that comes before the period is full.
            accumulator_ = std::fmod(std::max(0.0, accumulator_ - period), period);
        }
    }
    tickNow_ = false;
    // The clock input also ticks a stopped sequencer. If it coincides with the internal tick there
    // is still one tick, and the accumulator is not touched.
    if (clockIn) doTick = true;

    // 3. and 4.
    bool trigger = false;
    // Without a tick the values are read again from the current step, so edits sent by message are
    // heard in the next block.
    if (doTick)
        tick(trigger);
    else
        refreshValues();

    // 6. Jumps.
    if (jumpInputs_ > 0) {
        // Jumps come after the tick and override its result. If several rows rise together, the
        // highest-numbered is applied last.
        for (int r = 0; r < kRows; ++r)
            if (rising(kSlotRow1 + r)) {
                row_ = r;
                // The row mode acts on the row just chosen, so a mode that moves on every step
                // carries it one move further.
                applyRowMode();
                values_[3] =
                    steps_[static_cast<std::size_t>(current_)].rows[static_cast<std::size_t>(row_)];
            }
        for (int s = 0; s < kSteps; ++s)
            if (rising(kSlotStep1 + s)) {
                // A step jump moves the step gate but neither fires the trigger nor resets a step
                // counter.
                setGate(1 + current_, false);
                current_ = s;
                refreshValues();
                setGate(1 + s, true);
            }
    }

    // 7. Outputs.
    writeOutputs(trigger);
}

void StepSequencer::writeOutputs(bool trigger) noexcept {
    for (int k = 0; k < kValueOutputs; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // One glide step per block, written below as a constant over the whole block.
        float g = glided_[i] + (values_[i] - glided_[i]) * glideCoeff_[i];
        if (std::fabs(g) < kFlush) g = 0.0f;
        glided_[i] = g;
        // Rounds the value to the nearest semitone, with 1.0 as one octave: 0 gives 12.5 and entry
        // 12, ratio 1, and 0.5 gives 18.5 and entry 18, six semitones up. The ratio glides with
        // the same coefficient as the value.
        const float target = ratioTable_[static_cast<std::size_t>(
            clampIndex(12.0f * values_[i] + 12.5f, static_cast<int>(ratioTable_.size())))];
        ratios_[i] += (target - ratios_[i]) * glideCoeff_[i];
        VoiceOutput& o = out_[i];
        o.shiftHistory(0);
        std::fill_n(o.data(0), block_, g);
    }

    if (trigger) {
        setGate(0, true);
        triggerCounter_ = 0;
    }
    // Keeps the trigger on for exactly triggerLength_ blocks. With a length of 3 the counter reads
    // 1, 2 and 3 while it is on, and 4 switches it off; there the count stops until the next
    // trigger.
    if (triggerCounter_ <= triggerLength_) ++triggerCounter_;
    if (triggerCounter_ > triggerLength_) setGate(0, false);
    publishGates();
}

// Writes the gate values to the records: voice 0 with its any-voice words, the other voices
// below the count while the all-voices flag is set (0 otherwise). An on that came while the
// record already showed on is a retrigger for this block.
void StepSequencer::publishGates() noexcept {
    const int reach = allVoices_ != 0 ? voices_ : 1;
    for (int k = 0; k < kGateOutputs; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const std::int32_t value = gate_[i];
        // Evaluated before gateShown_ is updated, since it needs the level published in the
        // previous block. A trigger that fires while the last one is still on becomes a retrigger.
        const std::int32_t retrig = (gateOnEvent_[i] != 0 && gateShown_[i] != 0 && value != 0);
        VoiceOutput& o = out_[static_cast<std::size_t>(kValueOutputs + k)];
        GateState& g0 = *o.gate(0);
        g0.gate = value;
        g0.anyGate = value;
        g0.retrigger = retrig;
        g0.anyRetrigger = retrig;
        // Goes through all voices, not just those within reach, so that a lowered voice count or a
        // cleared flag switches the rest off.
        for (int v = 1; v < kMaxVoices; ++v) {
            GateState& g = *o.gate(v);
            g.gate = v < reach ? value : 0;
            g.retrigger = v < reach ? retrig : 0;
        }
        gateShown_[i] = static_cast<std::uint8_t>(value);
        gateOnEvent_[i] = 0;
    }
}

} // namespace engine
