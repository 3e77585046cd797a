// SynthEngine's rendering: the output FIFO, the input FIFO and one internal block in the fixed
// module order, with the once-per-block activity snapshot.
#include "engine/synth_engine.h"

#include "engine/denormal_guard.h"
#include "engine/synth_engine_dispatch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace engine {

// ---------------------------------------------------------------------------------------------
// Output FIFO

int SynthEngine::renderReplacing(float* left, float* right, int& frames, int& more) noexcept {
    // Overwrites the delivered samples and leaves the host's buffer untouched beyond the returned
    // frame count.
    return render<false>(left, right, frames, more);
}

// Adds the delivered samples to what the host's buffers already hold, so the host must have filled
// or cleared them first.
int SynthEngine::renderAccumulating(float* left, float* right, int& frames, int& more) noexcept {
    return render<true>(left, right, frames, more);
}

// Renders at most one internal block per call and hands over what the FIFO then holds, which may
// be less than asked. With an empty FIFO, a block of 64 and 256 frames wanted, the call delivers
// 64 and sets `frames` to 64, so the caller must read `frames` back.
template <bool Accumulate>
int SynthEngine::render(float* left, float* right, int& frames, int& more) noexcept {
    renderThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    const int wanted = frames;
    frames = 0;
    more = 0;
    // `frames` and `more` are already zero here, so a refused call reports no frames; the return
    // value is 0 either way.
    if (!ready_ || !tryHold()) return 0;
    if (wanted > 0) {
        DenormalGuard guard;
        // A block is rendered when the FIFO is short and a whole block still fits behind the
        // waiting frames; renderBlock writes full blocks and would otherwise run past the buffer's
        // end.
        if (outFill_ < wanted && outFill_ + blockLength_ <= outCapacity_) {
            renderBlock(outLeft_.get() + outFill_, outRight_.get() + outFill_);
            outFill_ += blockLength_;
        }
        const int n = std::min(outFill_, wanted);
        if (n > 0) {
            auto deliver = [&](float* fifo, float* out) {
                if (out != nullptr) {
                    if constexpr (Accumulate) {
                        for (int i = 0; i < n; ++i)
                            out[i] += fifo[i];
                    } else {
                        std::memcpy(out, fifo, static_cast<std::size_t>(n) * sizeof(float));
                    }
                }
                // The rest slides to the front, so the oldest frame sits at index 0. The two
                // ranges can overlap, hence memmove. This also happens for a null host buffer,
                // which keeps both channels in step.
                std::memmove(fifo, fifo + n,
                             static_cast<std::size_t>(outFill_ - n) * sizeof(float));
            };
            deliver(outLeft_.get(), left);
            if (outputChannels_ == 2) deliver(outRight_.get(), right);
            // Lowered after both deliveries, because each one works out its remaining frames from
            // the old fill.
            outFill_ -= n;
        }
        frames = n;
    }
    more = outFill_ > 0 ? 1 : 0;
    unhold();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Input FIFO

int SynthEngine::feedInput(const float* left, const float* right, int frames) noexcept {
    if (!ready_ || frames <= 0 || !tryHold()) return 0;
    inFed_ = 1;
    // The read position can pass the write position, since feedAudioInputSources advances a whole
    // block even when fewer samples wait. Both then restart at 0.
    if (inRead_ > inWrite_) inRead_ = inWrite_ = 0;
    // Moves the unread samples to the front when the new ones would reach the end. With a capacity
    // of 1024, write at 900, read at 800 and 256 frames coming, 900 >= 768, so 100 samples move
    // down and writing goes on at 100.
    if (inWrite_ >= inCapacity_ - frames) {
        const std::size_t waiting = static_cast<std::size_t>(inWrite_ - inRead_);
        std::memmove(inLeft_.get(), inLeft_.get() + inRead_, waiting * sizeof(float));
        std::memmove(inRight_.get(), inRight_.get() + inRead_, waiting * sizeof(float));
        inWrite_ -= inRead_;
        inRead_ = 0;
    }
    // If the space is still too small after the move, the last of the host's frames are dropped.
    const int taken = std::min(frames, inCapacity_ - inWrite_);
    auto store = [&](const float* host, float* fifo) {
        float* to = fifo + inWrite_;
        if (host == nullptr) {
            std::fill_n(to, taken, 0.0f);
            return;
        }
        // A NaN or infinity would stay in every filter, delay and feedback path it reaches:
        // it enters as silence.
        for (int i = 0; i < taken; ++i)
            to[i] = std::isfinite(host[i]) ? host[i] : 0.0f;
    };
    store(left, inLeft_.get());
    store(right, inRight_.get());
    inWrite_ = std::min(inWrite_ + taken, inCapacity_);
    unhold();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// One internal block

void SynthEngine::fadeOut(float* outL, float* outR) noexcept {
    // A straight line from the level before the reset down to exactly 0 at the fade's last
    // sample.
    const float step = 1.0f / static_cast<float>(fadeLength_);
    // `fadeLeft_` is lowered before use and carries over between blocks. A fade of 4 samples gives
    // gains of 0.75, 0.5, 0.25 and 0.
    for (int i = 0; i < blockLength_ && fadeLeft_ > 0; ++i) {
        const float g = static_cast<float>(--fadeLeft_) * step;
        outL[i] *= g;
        outR[i] *= g;
    }
}

void SynthEngine::glideControllers() noexcept {
    static constexpr SystemSourceType kControllers[] = {
        SystemSourceType::Wheel, SystemSourceType::Pad1X, SystemSourceType::Pad1Y,
        SystemSourceType::Pad2X, SystemSourceType::Pad2Y};
    for (SystemSourceType type : kControllers) {
        SystemSource& s = system(type);
        // An unused controller falls to 0, so it glides up from 0 towards its target once
        // something uses it again.
        if (s.uses <= 0) {
            s.value = 0.0f;
            continue;
        }
        // One smoothing step per block, held constant across the block. With a coefficient of
        // 0.25, a move from 0 to 1 passes 0.25 and then 0.4375.
        s.value -= (s.value - s.target) * coeffs_.globalController;
        s.out.shiftHistory(0);
        std::fill_n(s.out.data(0), blockLength_, s.value);
    }
}

void SynthEngine::feedAudioInputSources() noexcept {
    static constexpr SystemSourceType kInputs[] = {SystemSourceType::InputLeft,
                                                   SystemSourceType::InputRight};
    for (int ch = 0; ch < 2; ++ch) {
        SystemSource& s = system(kInputs[ch]);
        if (s.uses <= 0) continue;
        float* block = s.out.data(0);
        if (inFed_ != 0) {
            s.out.shiftHistory(0);
            const float* fifo = ch == 0 ? inLeft_.get() : inRight_.get();
            if (inWrite_ - inRead_ >= blockLength_)
                std::memcpy(block, fifo + inRead_,
                            static_cast<std::size_t>(blockLength_) * sizeof(float));
            else
                std::fill_n(block, blockLength_, 0.0f); // ran short: silence, not the last block
        } else {
            std::fill_n(block, blockLength_, 0.0f);
        }
        // Tests the block's first sample alone; the flag is set here and not cleared.
        if (block[0] != 0.0f) inputSignal_[ch].store(1, std::memory_order_relaxed);
    }
    // Moves on after both channels have read from the same position. If 40 samples wait for a
    // block of 64, both channels get silence, the 40 are passed over and the read position ends 24
    // beyond the write position.
    if (inFed_ != 0) {
        inRead_ += blockLength_;
        // Reached when the host has stopped feeding: the input then counts as unfed, and the
        // sources stay silent until feedInput is called again.
        if (inRead_ > inCapacity_) {
            inFed_ = 0;
            inRead_ = inWrite_ = 0;
        }
    }
}

void SynthEngine::renderBlock(float* outL, float* outR) noexcept {
    if (!ready_) return;
    if (resetHeld_ && fadeLeft_ == 0) {
        // The fade has ended: the reset, then what waited behind it. The faded frames still in
        // the output FIFO play out.
        resetHeld_ = false;
        applyReset(outFill_);
    }
    // Drained after a held reset has been applied, so commands that waited behind it act on the
    // reset state and are not wiped by it.
    drainCommands();
    if (snapAfterReset_) {
        snapAfterReset_ = false;
        for (auto& a : amplifiers_)
            a.snapLevel();
    }

    // 1. Which modules run this block.
    ActiveModules& a = active_;
    // Taken after the commands, so a module they switch on runs in this block. voicePass,
    // voiceMessages and step 7 share this snapshot, which keeps the messages sent in agreement
    // with the modules that run.
    for (int k = 0; k < kAmplifiers; ++k)
        a.amplifier[k] = amplifiers_[static_cast<std::size_t>(k)].isActive();
    a.noise = noise_.isActive();
    a.formant = formant_.isActive();
    a.ringMod = ringMod_.isActive();
    a.shifter = shifter_.isActive();
    for (int k = 0; k < kSampleAndHolds; ++k)
        a.sampleHold[k] = sampleHolds_[static_cast<std::size_t>(k)].isActive();
    for (int k = 0; k < kFollowers; ++k)
        a.follower[k] = followers_[static_cast<std::size_t>(k)].isActive();
    for (int k = 0; k < kLfos; ++k)
        a.lfo[k] = lfos_[static_cast<std::size_t>(k)].isActive();
    for (int k = 0; k < kFilters; ++k)
        a.filter[k] = filters_[static_cast<std::size_t>(k)].isActive();
    for (int k = 0; k < kOscillators; ++k)
        a.oscillator[k] = oscillators_[static_cast<std::size_t>(k)].isActive();

    auto run = [&](auto& module, ModuleClass cls, int member) {
        if (trace_ != nullptr) trace_->record(cls, member);
        module.process();
    };

    // 2. Modules that run every block, ahead of the voice pass.
    for (int k = 0; k < kLfos; ++k)
        run(lfos_[static_cast<std::size_t>(k)], ModuleClass::Lfo, k);
    // Cleared before the sequencer runs, so that a note event raised from here on is still seen at
    // step 9.
    noteEvent_ = 0;
    run(sequencer_, ModuleClass::StepSequencer, 0);
    run(triggerDelay_, ModuleClass::TriggerDelay, 0);
    // The first two envelopes run ahead of the voice pass, which reads their stages to decide
    // whether a voice still plays. The others wait until step 7.
    run(envelopes_[0], ModuleClass::EnvelopeGenerator, 0);
    run(envelopes_[1], ModuleClass::EnvelopeGenerator, 1);

    // 3. Wheel and pads; 4. audio input.
    glideControllers();
    feedAudioInputSources();

    // 5. and 6. Untracked oscillators and the per-voice pass.
    voicePass();

    // 7. The rest of the patch in its fixed order; inactive modules are skipped.
    for (int k = 2; k < kEnvelopes; ++k)
        run(envelopes_[static_cast<std::size_t>(k)], ModuleClass::EnvelopeGenerator, k);
    for (int k = 0; k < kOscillators; ++k)
        if (a.oscillator[k])
            run(oscillators_[static_cast<std::size_t>(k)], ModuleClass::Oscillator, k);
    for (int k = 0; k < kFilters; ++k)
        if (a.filter[k])
            run(filters_[static_cast<std::size_t>(k)], ModuleClass::MultimodeFilter, k);
    // Has no entry in the activity snapshot: it runs unconditionally, and voicePass sends it voice
    // states in the same way.
    run(vcaBank_, ModuleClass::VcaBank, 0);
    if (a.noise) run(noise_, ModuleClass::NoiseGenerator, 0);
    if (a.formant) run(formant_, ModuleClass::FormantFilter, 0);
    if (a.ringMod) run(ringMod_, ModuleClass::RingModulator, 0);
    if (a.shifter) run(shifter_, ModuleClass::FrequencyShifter, 0);
    for (int k = 0; k < kSampleAndHolds; ++k)
        if (a.sampleHold[k])
            run(sampleHolds_[static_cast<std::size_t>(k)], ModuleClass::SampleAndHold, k);
    for (int k = 0; k < kFollowers; ++k)
        if (a.follower[k])
            run(followers_[static_cast<std::size_t>(k)], ModuleClass::EnvelopeFollower, k);
    for (int k = 0; k < kAmplifiers; ++k)
        if (a.amplifier[k])
            run(amplifiers_[static_cast<std::size_t>(k)], ModuleClass::OutputAmplifier, k);

    // 8. Voice buses, effects and master volume; a reset's fade.
    outputStage(outL, outR);
    // Comes after the output stage, so the engine's own output sources have already taken their
    // copy without the fade.
    if (fadeLeft_ > 0) fadeOut(outL, outR);
    std::uint32_t heard = 0;
    for (int i = 0; i < blockLength_; ++i)
        heard |= std::bit_cast<std::uint32_t>(outL[i]) | std::bit_cast<std::uint32_t>(outR[i]);
    // The shift drops the sign, so a block holding nothing but +0 and -0 counts as silent:
    // 0x80000000 shifted left by one is 0.
    lastBlockSounded_ = (heard << 1) != 0; // any bit but the sign

    // 9. Retriggers last one block, unless a note arrived while this block rendered.
    if (noteEvent_ == 0) {
        // When a note did arrive, the retriggers of all these sources stay for another block, so
        // modules that ran before the note can still see them.
        static constexpr SystemSourceType kGates[] = {
            SystemSourceType::KeyGate,        SystemSourceType::KeyOffTrigger,
            SystemSourceType::ZoneGate1,      SystemSourceType::ZoneGate2,
            SystemSourceType::ZoneGate3,      SystemSourceType::ZoneGate4,
            SystemSourceType::EndOfSound1,    SystemSourceType::EndOfSound2,
            SystemSourceType::TransportGate1, SystemSourceType::TransportGate2};
        for (SystemSourceType g : kGates)
            if (system(g).uses > 0) clearRetriggers(g);
    }
    publishReadouts();
}

} // namespace engine
