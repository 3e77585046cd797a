// SynthEngine: construction, init and release, shared tables, per-voice spread, coefficients,
// sample-rate change, reset, the hand-off between threads and the editor read-outs.
#include "engine/synth_engine.h"

#include "engine/message_limits.h"
#include "engine/synth_engine_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace engine {

namespace {

// A failed allocation gives a null pointer instead of an exception, which init counts as a
// failure. The trailing parentheses zero the samples.
std::unique_ptr<float[]> allocateZeroed(int count) {
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<std::size_t>(count)]());
}

// Glide coefficient 1 - exp(-1 / (samples per ms * t)) for a time constant of t ms.
float glideCoefficient(float samplesPerMs, float ms) noexcept {
    // Worked in double because the result can be tiny: at 44.1 samples per ms and 100 ms it is 1 -
    // exp(-1 / 4410), about 0.000227. A glide stepped once per sample by this share of the
    // remaining distance has about 37 % of it left after ms milliseconds.
    return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(samplesPerMs) * ms)));
}

} // namespace

SynthEngine::SynthEngine() noexcept {
    // The entries must be filled explicitly, since zero is a valid output number. source_ holds
    // the cables that are applied, requestedSource_ the cables that callers have asked for.
    for (auto& s : source_)
        s = kNoSource;
    for (auto& s : requestedSource_)
        s.store(kNoSource, std::memory_order_relaxed);
}

SynthEngine::~SynthEngine() {
    releaseAll();
}

// ---------------------------------------------------------------------------------------------
// Init and release

namespace {

// The read-only tables, one copy for every engine of the process: built on first use (the
// construction of a function-local static is guarded, so engines initialised on several host
// threads at once see it built once), never written afterwards, never freed.
struct TableData {
    // One point more than the cycle has, so a reader that interpolates from the last point finds a
    // neighbour.
    std::array<float, SynthEngine::kSineTablePoints + 1> sine{};
    std::array<std::array<float, SynthEngine::kExpTablePoints>, 5> exp{}; // 512, 8, 64, 10, 16
    std::array<float, SynthEngine::kSemitoneTablePoints> semitone{};
    std::array<float, SynthEngine::kTanTablePoints> tan{};

    TableData() {
        // The float value is widened on purpose: buildTables gives the same rounded number as the
        // end of the table's range, so points and range agree.
        const double twoPi = static_cast<double>(6.2831855f);
        for (int i = 0; i < SynthEngine::kSineTablePoints; ++i)
            sine[static_cast<std::size_t>(i)] =
                static_cast<float>(std::sin(twoPi * i / SynthEngine::kSineTablePoints));
        // Copies the exact zero of the first point, where computing the sine of the rounded full
        // turn would leave a small residue.
        sine.back() = sine.front();
        // This order must match the pointer list in buildTables, which pairs tables and views by
        // index.
        static constexpr double kBases[5] = {512.0, 8.0, 64.0, 10.0, 16.0};
        // The exponent runs from -3 up to just below 3. For base 10 the first entry is 0.001, and
        // the value 1.0 lies in the middle of the table.
        for (std::size_t e = 0; e < exp.size(); ++e)
            for (int i = 0; i < SynthEngine::kExpTablePoints; ++i)
                exp[e][static_cast<std::size_t>(i)] = static_cast<float>(std::pow(
                    kBases[e], -3.0 + 6.0 * static_cast<double>(i) / SynthEngine::kExpTablePoints));
        // Entry kSemitoneCentre is 1.0, and the entry twelve places above it is 2.0, one octave
        // up.
        const double ratio = std::pow(2.0, 1.0 / 12.0);
        for (int i = 0; i < SynthEngine::kSemitoneTablePoints; ++i)
            semitone[static_cast<std::size_t>(i)] =
                static_cast<float>(std::pow(ratio, i - SynthEngine::kSemitoneCentre));
        const double halfPi = static_cast<double>(1.5707964f);
        // The index stays below kTanTablePoints, so the angle never reaches a quarter turn, where
        // the tangent has its pole.
        for (int i = 0; i < SynthEngine::kTanTablePoints; ++i)
            tan[static_cast<std::size_t>(i)] =
                static_cast<float>(std::tan(halfPi * i / SynthEngine::kTanTablePoints));
    }
};

const TableData& tableData() {
    static const TableData data;
    return data;
}

} // namespace

// Fills the engine's views with pointers into the shared data, the point counts and the argument
// ranges. It copies no samples, so it is cheap to repeat on every init.
bool SynthEngine::buildTables() {
    const TableData& d = tableData();
    SharedTables& t = tables_;
    t.sine = {d.sine.data(), kSineTablePoints, 0.0f, 6.2831855f};
    LookupTable* exps[5] = {&t.exp512, &t.exp8, &t.exp64, &t.exp10, &t.exp16};
    for (std::size_t e = 0; e < 5; ++e)
        *exps[e] = {d.exp[e].data(), kExpTablePoints, -3.0f, 3.0f};
    // The argument of this table is the index itself, not a semitone offset: unity lies at
    // kSemitoneCentre, not at 0.
    t.semitone = {d.semitone.data(), kSemitoneTablePoints, 0.0f,
                  static_cast<float>(kSemitoneTablePoints)};
    t.tan = {d.tan.data(), kTanTablePoints, 0.0f, 1.5707964f};
    return true;
}

// Builds the config from the engine's current polyphony, lengths and tables, so these must be set
// before the first call. A later change to them does not reach a config already handed out.
ModuleConfig SynthEngine::configFor(ModuleClass cls, int member) const noexcept {
    const ModuleClassInfo& info = moduleClassInfo(cls);
    ModuleConfig c;
    // The sequencer gets a fixed 16 here, independent of the polyphony.
    c.voices = cls == ModuleClass::StepSequencer ? 16 : keys_.polyphony;
    c.blockLength = blockLength_;
    c.historyLength = historyLength_;
    c.number = member + 1;
    // Envelopes 0 and 1, the pair that applyConnect ties to the amplifiers, get mode 2 and the
    // other envelopes mode 1. Every other class gets 0.
    c.mode = cls == ModuleClass::EnvelopeGenerator ? (member < 2 ? 2 : 1) : 0;
    c.sampleRate = static_cast<float>(kInitSampleRate);
    // A table is passed on when the class asks for it by flag; the other table fields keep their
    // defaults.
    if (info.tables & kTableSine) c.sine = tables_.sine;
    if (info.tables & kTableExp512) c.exp512 = tables_.exp512;
    if (info.tables & kTableExp8) c.exp8 = tables_.exp8;
    if (info.tables & kTableExp64) c.exp64 = tables_.exp64;
    if (info.tables & kTableExp10) c.exp10 = tables_.exp10;
    if (info.tables & kTableExp16) c.exp16 = tables_.exp16;
    if (info.tables & kTableTan) c.tan = tables_.tan;
    return c;
}

// Brings the engine from any state to a freshly built one. It returns 0 when everything succeeded,
// or 1 with everything released again. Modules start at kInitSampleRate, so another rate has to be
// set afterwards.
int SynthEngine::init(const EngineMessage& m) {
    releaseAll();

    // 1. Rate, sizes, voice defaults.
    samplesPerMs_ = 44.1f;
    sampleRate_ = 44100.0f;
    samplePeriod_ = 1.0f / 44100.0f;
    outputChannels_ = m.i(1);
    keys_ = KeyboardState{};
    // Must be set before the first module init, because configFor takes the voice count from it.
    keys_.polyphony = 3;
    keys_.stealThreshold = 1;
    tuneFactor_ = 1.0f;
    masterTarget_ = 1.0f;
    masterCurrent_ = 1.0f;
    coeffs_.semitoneRatio = static_cast<float>(std::pow(2.0, 1.0 / 12.0));
    blockLength_ = kBlockSize;
    historyLength_ = kHistoryLength;

    // 2. Shared tables.
    if (!buildTables()) {
        releaseAll();
        return 1;
    }

    // 3. Oscillators; 4. sizes from the first one.
    auto initAll = [&](ModuleClass cls, auto& members, int code, int first, int last) {
        // Goes on after a failed member and returns the number of failures. The range includes
        // both first and last.
        int failures = 0;
        for (int k = first; k <= last; ++k) {
            // One record serves the whole class, so after the loop it holds the config of the last
            // member.
            ModuleRecord& rec = records_[static_cast<std::size_t>(cls)];
            rec.config = configFor(cls, k);
            failures +=
                members[static_cast<std::size_t>(k)].init(rec.config, code, kInitSampleRate);
        }
        return failures;
    };
    // Checked at once, unlike the later failures, because the sizes of everything that follows are
    // read from oscillator 0.
    if (initAll(ModuleClass::Oscillator, oscillators_, 2, 0, kOscillators - 1) != 0) {
        releaseAll();
        return 1;
    }
    // From here on the lengths reported by the oscillator replace the constants, and each later
    // configFor call and buffer uses them.
    blockLength_ = oscillators_[0].blockLength();
    historyLength_ = oscillators_[0].historyLength();
    bufferLength_ = blockLength_ + historyLength_;
    outCapacity_ = 2 * blockLength_;

    // 5. Filters, VCA envelopes, buses, amplifiers (and their voice outputs), other envelopes.
    int failures = initAll(ModuleClass::MultimodeFilter, filters_, 2, 0, kFilters - 1);
    // Only the two VCA envelopes are set up here; the others follow after the amplifiers.
    failures += initAll(ModuleClass::EnvelopeGenerator, envelopes_, 52, 0, 1);
    for (auto& b : bus_) {
        b = allocateZeroed(blockLength_);
        failures += b ? 0 : 1;
    }
    for (auto& b : effectPair_) {
        b = allocateZeroed(blockLength_);
        failures += b ? 0 : 1;
    }
    failures += initAll(ModuleClass::OutputAmplifier, amplifiers_, 100, 0, kAmplifiers - 1);
    for (int a = 0; a < kAmplifiers; ++a)
        for (int v = 0; v < kMaxVoices; ++v) {
            // Acquired once for every voice and not given back before release, so these outputs
            // count as in use for as long as the engine lives. The cached data pointers belong to
            // the amplifiers.
            VoicePort* p =
                amplifiers_[static_cast<std::size_t>(a)].acquireOutput(kAmpVoiceOutputKind, v);
            ampVoiceData_[static_cast<std::size_t>(a)][static_cast<std::size_t>(v)] =
                p != nullptr ? p->data : nullptr;
            failures += p != nullptr && p->data != nullptr ? 0 : 1;
        }
    failures += initAll(ModuleClass::EnvelopeGenerator, envelopes_, 52, 2, kEnvelopes - 1);

    // 6. Input and output FIFOs.
    inWrite_ = kInputDelay;
    // Reading starts kInputDelay samples behind writing, so the first samples read are the zeros
    // of the fresh buffer and the input arrives that much later.
    inRead_ = 0;
    inCapacity_ = kInputFifoCapacity;
    inFed_ = 0;
    inLeft_ = allocateZeroed(inCapacity_);
    inRight_ = allocateZeroed(inCapacity_);
    busPending_ = {0, 0};
    outFill_ = 0;
    outLeft_ = allocateZeroed(outCapacity_);
    outRight_ = allocateZeroed(outCapacity_);
    failures += (inLeft_ && inRight_ && outLeft_ && outRight_) ? 0 : 1;

    // 7. Effects.
    for (auto& b : filterBanks_)
        failures += b.init(kInitSampleRate);
    for (auto& d : delays_)
        failures += d.init(kInitSampleRate);
    {
        // The effects get rate and lengths only: no voice count, member number or tables are set
        // for them.
        ModuleConfig fx;
        fx.sampleRate = 44100.0f;
        fx.blockLength = blockLength_;
        fx.historyLength = historyLength_;
        for (auto& c : choruses_)
            failures += c.init(fx);
        for (auto& p : phasers_)
            failures += p.init(fx);
    }

    // 8. The remaining modules.
    auto initOne = [&](ModuleClass cls, auto& module, int code) {
        // Same steps as initAll for a class with one member. The module's own result is added to
        // the failure count, so it must be 0 on success.
        ModuleRecord& rec = records_[static_cast<std::size_t>(cls)];
        rec.config = configFor(cls, 0);
        return module.init(rec.config, code, kInitSampleRate);
    };
    failures += initOne(ModuleClass::VcaBank, vcaBank_, 116);
    failures += initOne(ModuleClass::TriggerDelay, triggerDelay_, 128);
    failures += initOne(ModuleClass::NoiseGenerator, noise_, 36);
    failures += initOne(ModuleClass::RingModulator, ringMod_, 35);
    failures += initOne(ModuleClass::FrequencyShifter, shifter_, 35);
    failures += initOne(ModuleClass::FormantFilter, formant_, 132);
    failures += initAll(ModuleClass::SampleAndHold, sampleHolds_, 52, 0, kSampleAndHolds - 1);
    failures += initAll(ModuleClass::EnvelopeFollower, followers_, 36, 0, kFollowers - 1);
    failures += initAll(ModuleClass::Lfo, lfos_, 5, 0, kLfos - 1);
    failures += initOne(ModuleClass::StepSequencer, sequencer_, 18);

    // 9. System sources.
    for (int s = 0; s < kSystemSourceCount; ++s) {
        const SystemSourceInfo& info = kSystemSources[static_cast<std::size_t>(s)];
        SystemSource& src = systemSources_[static_cast<std::size_t>(s)];
        // The flags come from the source table: a gate source gets a gate port, the others a
        // signal port.
        const VoiceOutputFlags flags{info.controlRate, info.mono,
                                     info.gate ? kPortGate : kPortSignal};
        failures += src.out.allocate(flags, historyLength_, blockLength_) ? 0 : 1;
        src.uses = 0;
        src.value = 0.0f;
        src.target = 0.0f;
    }

    // 10. Output stage, switchboard, keyboard, detectors, coefficients.
    stage_ = OutputStage{};
    stage_.leftTarget = {1.0f, 0.0f};
    stage_.rightTarget = {1.0f, 0.0f};
    // The modules were rebuilt, so no cable of an earlier patch exists any more. Both source
    // tables must be emptied together, or connect would refuse inputs that are in fact free.
    for (auto& s : source_)
        s = kNoSource;
    for (auto& s : requestedSource_)
        s.store(kNoSource, std::memory_order_relaxed);
    initKeyboard();
    endOfSound_ = EndOfSoundDetector{};
    // The three levels are 0.001, about 0.00032 and about 0.00018. The fall threshold lies below
    // the rise threshold, so a level hovering around one of them does not cross both.
    endOfSound_.riseThreshold = static_cast<float>(std::pow(10.0, -3.0));
    endOfSound_.fallThreshold = static_cast<float>(std::pow(10.0, -3.5));
    endOfSound_.resetThreshold = static_cast<float>(std::pow(10.0, -3.75));
    // With 0.005 ms, about 0.22 samples at this rate, the output gain coefficient is about 0.99,
    // so the gain gets to its target almost at once. applySampleRate later replaces it with a 10
    // ms ramp.
    computeCoefficients(0.005f);
    // The detector holds its own copy, which has to be renewed after each computeCoefficients
    // call.
    endOfSound_.levelCoefficient = coeffs_.level;

    // 11. Per-voice spread.
    buildSpread();

    // The command queue of the hand-off between threads.
    failures += commands_.allocate(kCommandQueueCapacity) ? 0 : 1;

    // 12.
    if (failures != 0) {
        // Failures were only counted up to here. A single one undoes the whole init, so the engine
        // is never left half built.
        releaseAll();
        return 1;
    }
    noteEvent_ = 0;
    sustainHeld_ = 0;
    fadeLeft_ = 0;
    fadeLength_ = 0;
    resetHeld_ = false;
    lastBlockSounded_ = false;
    // Set after all parts exist: apply drops every command while this is 0.
    ready_ = 1;
    publishReadouts();
    return 0;
}

void SynthEngine::releaseAll() noexcept {
    // Cleared before anything is freed, so that apply refuses commands from here on. The function
    // also runs on an engine that was never initialised, as both the destructor and init call it.
    ready_ = 0;
    for (auto& o : oscillators_)
        o.release();
    for (auto& f : filters_)
        f.release();
    for (auto& e : envelopes_)
        e.release();
    for (auto& a : amplifiers_)
        a.release();
    vcaBank_.release();
    triggerDelay_.release();
    noise_.release();
    for (auto& l : lfos_)
        l.release();
    for (auto& f : followers_)
        f.release();
    formant_.release();
    ringMod_.release();
    shifter_.release();
    for (auto& s : sampleHolds_)
        s.release();
    for (auto& d : delays_)
        d.release();
    for (auto& c : choruses_)
        c.release();
    for (auto& p : phasers_)
        p.release();
    sequencer_.release();
    outLeft_.reset();
    outRight_.reset();
    for (auto& b : bus_)
        b.reset();
    for (auto& b : effectPair_)
        b.reset();
    // These pointers lead into buffers of the amplifiers released above and must not outlive them.
    for (auto& a : ampVoiceData_)
        a.fill(nullptr);
    for (auto& s : systemSources_)
        s.out.release();
    inLeft_.reset();
    inRight_.reset();
    // Drops the views only; the table data belongs to the process and stays for other engines.
    tables_ = SharedTables{};
    // After this, post finds the queue unallocated and gives up instead of waiting for room.
    commands_.release();
    outFill_ = 0;
}

void SynthEngine::computeCoefficients(float outputGainMs) noexcept {
    // All four depend on samplesPerMs_, so that value must be updated first. Only the output gain
    // time is chosen by the caller.
    coeffs_.perVoiceController = glideCoefficient(samplesPerMs_, 3.0f);
    coeffs_.globalController = glideCoefficient(samplesPerMs_, 0.1f);
    coeffs_.outputGain = glideCoefficient(samplesPerMs_, outputGainMs);
    coeffs_.level = glideCoefficient(samplesPerMs_, 100.0f);
}

// ---------------------------------------------------------------------------------------------
// Per-voice spread

void SynthEngine::buildSpread() noexcept {
    // The fixed start value makes the sequence, and so the spread, the same after every init.
    spread_.x = 0.1;
    spread_.r = 0.9999999;
    for (int v = 0; v < kMaxVoices; ++v) {
        double& x = spread_.x;
        // A logistic map used as a repeatable source of scattered values; with r just below 1 it
        // stays between 0 and 1. The first step gives 4 x 0.1 x 0.9, about 0.36.
        x = 4.0 * spread_.r * x * (1.0 - x);
        // With x = 0.36 this is (0.036 + 0.01) x 0.36, about 0.0166, so the voice gets bus weights
        // of about 0.517 and 0.483. The two add up to 1 apart from rounding, and w cannot exceed
        // 0.11.
        const double w = (static_cast<double>(0.1f) * x + static_cast<double>(0.01f)) * x;
        // A ratio between 1 and 1.0001.
        spread_.detune[static_cast<std::size_t>(v)] =
            static_cast<float>(1.0 + static_cast<double>(static_cast<float>(x * 0.0001f)));
        spread_.bus1Weight[static_cast<std::size_t>(v)] = static_cast<float>(0.5 + w);
        spread_.bus2Weight[static_cast<std::size_t>(v)] = static_cast<float>(0.5 - w);
    }
}

void SynthEngine::respread(float d) noexcept {
    // Here d sets the width that buildSpread derives from x itself: 0.01 at d = 0 and 0.11 at d =
    // 1.
    const float w = 0.1f * d + 0.01f;
    for (int i = 0; i < kMaxVoices; ++i) {
        // Continues the sequence where the last call left it, so two calls with the same d give
        // slightly different values.
        double& x = spread_.x;
        x = 4.0 * spread_.r * x * (1.0 - x);
        // A regular ramp over the voices plus the small scatter. With d = 1, voice 16 gets 1 + 16
        // / 32 x 0.22 = 1.11, while voice 0 gets the scatter alone.
        spread_.detune[static_cast<std::size_t>(i)] =
            static_cast<float>(1.0 + i * (1.0 / 32.0) * d * static_cast<double>(0.22f) +
                               static_cast<double>(static_cast<float>(x * 0.0001f)));
        spread_.bus1Weight[static_cast<std::size_t>(i)] = static_cast<float>(0.5 + x * w);
        spread_.bus2Weight[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - x * w);
    }
}

// ---------------------------------------------------------------------------------------------
// Sample rate and reset

void SynthEngine::applySampleRate(float rate) noexcept {
    // A rate that is not finite or not positive leaves the engine as it was; any other is brought
    // into the supported range.
    if (!std::isfinite(rate) || !(rate > 0.0f)) return;
    rate = std::clamp(rate, kMinSampleRate, kMaxSampleRate);
    // 1.
    samplesPerMs_ = rate / 1000.0f;
    sampleRate_ = rate;
    samplePeriod_ = 1.0f / rate;
    // 2. Every voice idle everywhere.
    for (int v = 0; v < kMaxVoices; ++v) {
        // Envelopes are told first and on their own, which is why the list below does not name
        // them.
        for (int e = 0; e < kEnvelopes; ++e)
            sendVoiceState(ModuleClass::EnvelopeGenerator, e, v, 0);
        // The keyboard's own record has to agree with what the modules are told.
        keys_.voiceState[static_cast<std::size_t>(v)] = kVoiceIdle;
        // The second value is the number of members of the class and must follow the sizes of the
        // member arrays. The sequencer and the trigger delay are not in the list.
        static constexpr std::pair<ModuleClass, int> kIdleOrder[] = {
            {ModuleClass::OutputAmplifier, 2},
            {ModuleClass::VcaBank, 1},
            {ModuleClass::NoiseGenerator, 1},
            {ModuleClass::RingModulator, 1},
            {ModuleClass::FrequencyShifter, 1},
            {ModuleClass::FormantFilter, 1},
            {ModuleClass::SampleAndHold, 2},
            {ModuleClass::EnvelopeFollower, 4},
            {ModuleClass::Lfo, 2},
            {ModuleClass::MultimodeFilter, 4},
            {ModuleClass::Oscillator, 9}};
        for (const auto& [cls, count] : kIdleOrder)
            for (int k = 0; k < count; ++k)
                sendVoiceState(cls, k, v, kVoiceIdle);
    }
    // A key held across the change would keep its gate on over a dead voice: released quietly.
    releaseKeyboard(false);
    // 3. One process pass over everything.
    sequencer_.process();
    // The pass lets the modules act on the idle states and fallen gates while the old coefficients
    // still hold. The block it renders is not passed on to the output.
    triggerDelay_.process();
    for (auto& e : envelopes_)
        e.process();
    for (auto& o : oscillators_)
        o.process();
    for (auto& f : filters_)
        f.process();
    // The VCA bank zeroes the voices that stopped playing during this call, unless its process-all
    // flag is set.
    vcaBank_.process();
    noise_.process();
    for (auto& f : followers_)
        f.process();
    ringMod_.process();
    shifter_.process();
    formant_.process();
    for (auto& s : sampleHolds_)
        s.process();
    for (auto& l : lfos_)
        l.process();
    // The amplifiers come last, after the envelopes and the audio modules that can feed them.
    for (auto& a : amplifiers_)
        a.process();
    // 4. Rate-dependent coefficients of every module.
    for (auto& f : filters_)
        f.setSampleRate(rate);
    for (auto& o : oscillators_)
        o.setSampleRate(rate);
    for (auto& e : envelopes_)
        e.setSampleRate(rate);
    for (auto& a : amplifiers_)
        a.setSampleRate(rate);
    vcaBank_.setSampleRate(rate);
    triggerDelay_.setSampleRate(rate);
    noise_.setSampleRate(rate);
    for (auto& f : followers_)
        f.setSampleRate(rate);
    ringMod_.setSampleRate(rate);
    shifter_.setSampleRate(rate);
    formant_.setSampleRate(rate);
    for (auto& s : sampleHolds_)
        s.setSampleRate(rate);
    for (auto& l : lfos_)
        l.setSampleRate(rate);
    for (auto& b : filterBanks_)
        b.setSampleRate(rate);
    // The lines work within the memory they already hold; growing them for a higher rate is done
    // in postRateChange, before this runs.
    for (auto& d : delays_)
        d.setSampleRate(rate);
    for (auto& c : choruses_)
        c.setSampleRate(rate);
    for (auto& p : phasers_)
        p.setSampleRate(rate);
    sequencer_.setSampleRate(rate);
    // 5. The engine's own coefficients; the output-gain ramp takes its 10 ms value from now on.
    computeCoefficients(10.0f);
    endOfSound_.levelCoefficient = coeffs_.level;
}

void SynthEngine::clearEffects() noexcept {
    for (auto& c : choruses_)
        c.clear();
    for (auto& p : phasers_)
        p.clear();
    for (auto& b : filterBanks_)
        b.clear();
    for (auto& d : delays_)
        d.clear();
}

void SynthEngine::takeReset() noexcept {
    // After a silent block there is nothing to fade, so the reset is applied directly.
    if (!lastBlockSounded_) {
        applyReset();
        return;
    }
    // The fade is rounded to whole blocks and lasts at least one, even if a block is longer than
    // the fade time.
    const int blocks = std::max(1, static_cast<int>(std::lround(kResetFadeMs * samplesPerMs_ /
                                                                static_cast<float>(blockLength_))));
    fadeLength_ = fadeLeft_ = blocks * blockLength_;
    // While this is set, drainCommands takes nothing from the queue, so commands sent after the
    // reset cannot overtake it.
    resetHeld_ = true;
}

void SynthEngine::cutFade() noexcept {
    // Ends a running fade early and applies its reset now. Callers that cannot wait use it before
    // drainCommands, which would otherwise return without taking a command. With no reset held it
    // does nothing.
    if (!resetHeld_) return;
    resetHeld_ = false;
    fadeLeft_ = 0;
    applyReset();
}

void SynthEngine::applyReset(int keepFrames) noexcept {
    // A key held across the reset is released quietly, and the envelopes see its gate fall
    // before they are reset, so a note struck before the next block starts afresh.
    releaseKeyboard(false);
    for (auto& e : envelopes_)
        e.process();
    for (int v = 0; v < kMaxVoices; ++v)
        for (int e = 0; e < kEnvelopes; ++e)
            sendVoiceState(ModuleClass::EnvelopeGenerator, e, v, 0);
    clearEffects();
    // The first keepFrames frames of the output buffers are left untouched, so the value must lie
    // within 0 and outCapacity_.
    std::fill(outLeft_.get() + keepFrames, outLeft_.get() + outCapacity_, 0.0f);
    std::fill(outRight_.get() + keepFrames, outRight_.get() + outCapacity_, 0.0f);
    // The samples are cleared but the read and write positions stay, so the input delay is
    // unchanged.
    std::fill_n(inLeft_.get(), inCapacity_, 0.0f);
    std::fill_n(inRight_.get(), inCapacity_, 0.0f);
    // A second reset that comes before the next sounding block is therefore applied without a
    // fade.
    lastBlockSounded_ = false;
    snapAfterReset_ = true;
}

void SynthEngine::sendVoiceState(ModuleClass cls, int member, int voice, int state) noexcept {
    const ModuleClassInfo& info = moduleClassInfo(cls);
    // A negative code marks a class that takes no voice states; the call then does nothing.
    if (info.voiceStateCode < 0) return;
    // The class's stored record is reused, so words not set here keep their last values. The word
    // positions come from the class info; the VCA bank's message, for instance, has the voice in
    // word 3 and the state in word 5.
    ModuleMessage& rec = record(cls);
    rec.setI(info.voiceWord, voice);
    if (info.stateWord >= 0) rec.setI(info.stateWord, state);
    sendModule(cls, member, info.voiceStateCode);
}

// ---------------------------------------------------------------------------------------------
// Hand-off between threads

int SynthEngine::message(const EngineMessage& m, int code) noexcept {
    EngineCommand c;
    c.type = EngineCommand::Type::Message;
    c.a = code;
    c.message = m;
    // The limits are applied to the copy before it is queued, so the caller's message stays as it
    // was.
    limitMessageWords(c.message, code);
    // The parameter does not hide the namespace here: a name in front of :: is looked up among
    // namespaces and types only.
    if (code == code::kSampleRate)
        postRateChange(c);
    else
        post(c);
    return 0;
}

void SynthEngine::postRateChange(const EngineCommand& command) noexcept {
    const float rate = command.message.f(0);
    const bool renderThread =
        renderThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    // On the render thread the rate change must not allocate, and without a ready engine or a
    // usable rate there is nothing to size. A bad rate is still posted, and applySampleRate then
    // ignores it.
    if (renderThread || !ready_ || !std::isfinite(rate) || !(rate > 0.0f)) {
        post(command); // nothing is allocated here: the lines keep the memory they hold
        return;
    }
    // The host changes the rate while processing is suspended: the lines are sized for the new
    // rate here, with the engine taken (a render call meanwhile delivers nothing), after what
    // was queued and before the change itself.
    while (!tryHold())
        std::this_thread::yield();
    cutFade();
    drainCommands();
    // The same limits as in applySampleRate, so the lines are sized for the rate that will really
    // be set.
    const float limited = std::clamp(rate, kMinSampleRate, kMaxSampleRate);
    for (auto& d : delays_)
        d.resize(limited);
    for (auto& c : choruses_)
        c.resize(limited);
    // Applied directly, since the engine is already held and the new line sizes must not wait for
    // a queued command.
    apply(command);
    unhold();
}

int SynthEngine::connect(int output, int input) noexcept {
    if (output < 0 || output >= kOutputPortCount || input < 0 || input >= kInputPortCount) return 0;
    std::int16_t expected = kNoSource;
    // The input is claimed in one atomic step before the command is queued, so of two threads that
    // connect the same input one wins. The function returns 0 either way; sourceOf tells which
    // output holds the input.
    if (!requestedSource_[static_cast<std::size_t>(input)].compare_exchange_strong(
            expected, static_cast<std::int16_t>(output), std::memory_order_acq_rel))
        return 0; // the input has a source: refused
    EngineCommand c;
    c.type = EngineCommand::Type::Connect;
    c.a = output;
    c.b = input;
    post(c);
    return 0;
}

void SynthEngine::disconnect(int input) noexcept {
    if (input < 0 || input >= kInputPortCount) return;
    // The exchange hands the cable to one caller. A second disconnect finds no source and queues
    // nothing.
    if (requestedSource_[static_cast<std::size_t>(input)].exchange(
            kNoSource, std::memory_order_acq_rel) == kNoSource)
        return;
    EngineCommand c;
    c.type = EngineCommand::Type::Disconnect;
    // The output is not needed: applyDisconnect reads it from source_.
    c.a = input;
    post(c);
}

int SynthEngine::sourceOf(int input) const noexcept {
    if (input < 0 || input >= kInputPortCount) return kNoSource;
    // Reports what was requested, so a new cable shows here while its command may still be waiting
    // in the queue.
    return requestedSource_[static_cast<std::size_t>(input)].load(std::memory_order_acquire);
}

void SynthEngine::reset() noexcept {
    EngineCommand c;
    c.type = EngineCommand::Type::Reset;
    post(c);
}

void SynthEngine::setSampleRate(float rate) noexcept {
    EngineMessage m;
    // The rate travels in word 0, where postRateChange reads it, so this call and a sent rate
    // message follow the same path.
    m.setF(0, rate);
    message(m, code::kSampleRate);
}

void SynthEngine::post(const EngineCommand& command) noexcept {
    // On the render thread the command can take effect within this call, after everything queued
    // before it. If the engine is held elsewhere, it goes through the queue like a command from
    // any other thread.
    if (renderThread_.load(std::memory_order_relaxed) == std::this_thread::get_id() && tryHold()) {
        drainCommands();
        // Behind a fading reset the command waits its turn in the queue.
        if (!resetHeld_ || !commands_.tryPush(command)) {
            cutFade();
            drainCommands();
            apply(command);
        }
        unhold();
        return;
    }
    while (!commands_.tryPush(command)) {
        // An unallocated queue never takes a command, so without this exit the loop would not end.
        if (!commands_.allocated()) return; // no engine to change
        if (tryHold()) {
            // A full queue cannot wait for a fade: the reset is applied now.
            cutFade();
            drainCommands();
            apply(command);
            unhold();
            return;
        }
        // The queue is full and another thread holds the engine, so that thread gets time before
        // the next try.
        std::this_thread::yield();
    }
}

bool SynthEngine::applyPending() noexcept {
    // False means that the engine was held elsewhere and nothing was applied; the caller may try
    // again.
    if (!tryHold()) return false;
    cutFade();
    drainCommands();
    unhold();
    return true;
}

void SynthEngine::drainCommands() noexcept {
    EngineCommand c;
    bool any = false;
    // The test is repeated before every pop, so a reset that starts a fade stops the loop and
    // leaves the rest in the queue. It must stand in front of the pop: the other way round, a
    // command would be taken out and lost.
    while (!resetHeld_ && commands_.tryPop(c)) {
        apply(c);
        any = true;
    }
    if (any) publishReadouts();
}

void SynthEngine::apply(const EngineCommand& c) noexcept {
    // A command that reaches an engine that is not ready is dropped, not kept for later.
    if (!ready_) return;
    if (commandTrace_ != nullptr) commandTrace_->record(c);
    // The meaning of a depends on the type: the message code, the output of a new cable or the
    // input to disconnect.
    switch (c.type) {
    case EngineCommand::Type::Message:
        applyMessage(c.message, c.a);
        break;
    case EngineCommand::Type::Connect:
        applyConnect(c.a, c.b);
        break;
    case EngineCommand::Type::Disconnect:
        applyDisconnect(c.a);
        break;
    case EngineCommand::Type::Reset:
        takeReset();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Editor read-outs

void SynthEngine::publishReadouts() noexcept {
    // The flag is set here but never cleared, so a cycle is not missed between two looks by the
    // editor. Several cycles in that time count as one.
    for (int k = 0; k < kLfos; ++k)
        if (lfos_[static_cast<std::size_t>(k)].takeCycle() != 0)
            lfoCycle_[k].store(1, std::memory_order_relaxed);
    sequencerStep_.store(sequencer_.currentStep(), std::memory_order_relaxed);
    for (int k = 0; k < kFollowers; ++k)
        followerGate_[k].store(followers_[static_cast<std::size_t>(k)].gateState(),
                               std::memory_order_relaxed);
    for (int n = 0; n < 4; ++n) {
        float f = 0.0f, g = 0.0f, q = 0.0f;
        formant_.getFormant(n, f, g, q);
        // Each value is stored on its own, so a reader may briefly see a new frequency beside an
        // old gain.
        formantDisplay_[n][0].store(f, std::memory_order_relaxed);
        formantDisplay_[n][1].store(g, std::memory_order_relaxed);
        formantDisplay_[n][2].store(q, std::memory_order_relaxed);
    }
}

void SynthEngine::getFormantDisplay(int formant, float& frequency, float& gain,
                                    float& q) const noexcept {
    // A number outside 0..3 reads the nearest formant instead of running past the table.
    const int n = std::clamp(formant, 0, 3);
    frequency = formantDisplay_[n][0].load(std::memory_order_relaxed);
    gain = formantDisplay_[n][1].load(std::memory_order_relaxed);
    q = formantDisplay_[n][2].load(std::memory_order_relaxed);
}

int SynthEngine::takeLfoCycle(int lfo) noexcept {
    // Reads and clears in one step, so a cycle reported at the same moment is kept for the next
    // call. Any number other than 0 means the second LFO.
    return lfoCycle_[lfo == 0 ? 0 : 1].exchange(0, std::memory_order_relaxed);
}

int SynthEngine::getSequencerStep() const noexcept {
    return sequencerStep_.load(std::memory_order_relaxed);
}

int SynthEngine::getFollowerGate(int follower) const noexcept {
    // An unknown follower reads as 0.
    if (follower < 0 || follower >= kFollowers) return 0;
    return followerGate_[follower].load(std::memory_order_relaxed);
}

int SynthEngine::takeRightInputSignal() noexcept {
    // Index 1 is the right input and index 0 the left. Taking the flag clears it, so each side
    // should have a single reader.
    return inputSignal_[1].exchange(0, std::memory_order_relaxed);
}

int SynthEngine::takeLeftInputSignal() noexcept {
    return inputSignal_[0].exchange(0, std::memory_order_relaxed);
}

} // namespace engine
