// SynthEngine's output stage, the last step of every block: the two voice buses mixed from the
// output amplifiers' voice outputs (only voices below the polyphony, weighted by the per-voice
// spread), the 440 Hz reference tone, the end-of-sound detectors that drive their gate sources,
// each bus's effect chain (filter bank in place, gains, chorus or phaser, stereo delay; the
// effects add into their outputs), the engine's own output sources and the master volume; a voice
// or a block that is not finite or beyond the output bound is left out and cleared.
#include "engine/synth_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace engine {

namespace {
constexpr float kFlush = 1e-37f;
constexpr float kRampEpsilon = 0.0001f;
constexpr float kReferencePitch = 440.0f;
constexpr float kReferenceLevel = 0.25f;

// True when every sample of x[0, n) is within +-kOutputBound: a NaN, an infinity or a finite
// runaway fails. The magnitude's bits order like the magnitudes themselves, NaN and infinity
// above every finite value; integer operations, which the compiler vectorises.
bool withinBound(const float* x, int n) noexcept {
    std::uint32_t largest = 0;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, std::bit_cast<std::uint32_t>(x[i]) & 0x7fffffffu);
    return largest <= std::bit_cast<std::uint32_t>(SynthEngine::kOutputBound);
}
} // namespace

void SynthEngine::referenceTone() noexcept {
    const Lfo& lfo = lfos_[0];
    const int points = lfo.tableLength();
    const LookupTable& table = lfo.table();
    const bool toBus1 = envelopes_[0].isActive();
    const bool toBus2 = envelopes_[1].isActive();
    if (points <= 0 || table.data == nullptr) return;
    const float length = static_cast<float>(points);
    const float increment = samplePeriod_ * length * kReferencePitch;
    float phase = stage_.referencePhase;
    float* bus1 = bus_[0].get();
    float* bus2 = bus_[1].get();
    for (int i = 0; i < blockLength_; ++i) {
        phase += increment;
        while (phase >= length)
            phase -= length;
        // The table's guard point (entry `points`) closes the last interval.
        int n = static_cast<int>(phase);
        n = std::clamp(n, 0, points - 1);
        const float frac = phase - static_cast<float>(n);
        const float s =
            (table.data[n] + frac * (table.data[n + 1] - table.data[n])) * kReferenceLevel;
        if (toBus1) bus1[i] = s;
        if (toBus2) bus2[i] = s;
    }
    stage_.referencePhase = phase;
}

void SynthEngine::endOfSound(int bus, const float* samples) noexcept {
    EndOfSoundDetector& d = endOfSound_;
    const auto b = static_cast<std::size_t>(bus);
    enum { kNone, kOff, kOn } result = kNone;
    float level = d.level[b];
    std::int32_t armed = d.armed[b];
    for (int i = 0; i < blockLength_; ++i) {
        level -= (level - std::fabs(samples[i])) * d.levelCoefficient;
        if (level < d.resetThreshold) {
            armed = 0;
            result = kOff;
        }
        if (level < d.fallThreshold && armed != 0) result = kOn;
        if (level >= d.fallThreshold && level > d.riseThreshold) {
            armed = 1;
            result = kOff;
        }
    }
    d.level[b] = std::fabs(level) < kFlush ? 0.0f : level;
    d.armed[b] = armed;
    const SystemSourceType gate =
        bus == 0 ? SystemSourceType::EndOfSound1 : SystemSourceType::EndOfSound2;
    if (result == kOff && d.gate[b] != 0) {
        d.gate[b] = 0;
        setGate(gate, 0, 0);
    } else if (result == kOn && d.gate[b] == 0) {
        d.gate[b] = 1;
        setGate(gate, 1, 0);
    }
}

// Sums bus b (0 or 1) from its amplifier, runs its detector and filter bank, and writes (or adds)
// it with its gains into outL/outR.
void SynthEngine::mixBus(int b, float* outL, float* outR, bool add) noexcept {
    const auto k = static_cast<std::size_t>(b);
    const int n = blockLength_;
    float* bus = bus_[k].get();
    const auto& weights = b == 0 ? spread_.bus1Weight : spread_.bus2Weight;
    const int voices = std::min(keys_.polyphony, kMaxVoices);
    for (int v = 0; v < voices; ++v) {
        const float* voice = ampVoiceData_[k][static_cast<std::size_t>(v)];
        if (keys_.voiceState[static_cast<std::size_t>(v)] != kVoicePlaying || voice == nullptr)
            continue;
        if (!withinBound(voice, n)) {
            // Left out of the bus, and cleared so that it starts again from silence.
            resetVoice(v);
            continue;
        }
        const float w = weights[static_cast<std::size_t>(v)];
        for (int i = 0; i < n; ++i) {
            const float s = bus[i] + voice[i] * w;
            bus[i] = std::fabs(s) < kFlush ? 0.0f : s;
        }
    }
    if (system(b == 0 ? SystemSourceType::EndOfSound1 : SystemSourceType::EndOfSound2).uses > 0)
        endOfSound(b, bus);
    if (stage_.filterBankOn[k] != 0) {
        if (trace_ != nullptr) trace_->record(ModuleClass::FixedFilterBank, b);
        filterBanks_[k].process(bus, n);
    }

    float gL = stage_.leftTarget[k];
    float gR = stage_.rightTarget[k];
    if (stage_.filterBankOn[k] != 0) {
        gL *= 2.0f;
        gR *= 2.0f;
    }
    if (stage_.delayOn[k] != 0) {
        gL *= stage_.delayDry;
        gR *= stage_.delayDry;
    }
    if (stage_.chorusOrPhaserOn[k] != 0) {
        gL *= stage_.chorusDry;
        gR *= stage_.chorusDry;
    }
    float& cL = stage_.leftGain[k];
    float& cR = stage_.rightGain[k];
    const float c = coeffs_.outputGain;
    if (std::fabs(cL - gL) > kRampEpsilon || std::fabs(cR - gR) > kRampEpsilon) {
        for (int i = 0; i < n; ++i) {
            cL -= c * (cL - gL);
            cR -= c * (cR - gR);
            const float l = bus[i] * cL;
            const float r = bus[i] * cR;
            outL[i] = add ? outL[i] + l : l;
            outR[i] = add ? outR[i] + r : r;
        }
    } else {
        cL = gL;
        cR = gR;
        for (int i = 0; i < n; ++i) {
            const float l = bus[i] * gL;
            const float r = bus[i] * gR;
            outL[i] = add ? outL[i] + l : l;
            outR[i] = add ? outR[i] + r : r;
        }
    }
}

void SynthEngine::resetVoice(int v) noexcept {
    for (auto& f : filters_)
        f.resetVoice(v);
    formant_.resetVoice(v);
    for (auto& a : amplifiers_)
        a.resetVoice(v);
}

void SynthEngine::silenceRunaway(float* outL, float* outR) noexcept {
    if (withinBound(outL, blockLength_) && withinBound(outR, blockLength_)) return;
    std::fill_n(outL, blockLength_, 0.0f);
    std::fill_n(outR, blockLength_, 0.0f);
    clearEffects();
}

void SynthEngine::outputStage(float* outL, float* outR) noexcept {
    const int n = blockLength_;
    // 1., 2.
    for (auto& b : bus_)
        std::fill_n(b.get(), n, 0.0f);
    if (stage_.referenceTone == 1) referenceTone();

    const bool chorus = stage_.chorusSelected != 0;
    auto chorusOrPhaser = [&](int k, const float* in, float* l, float* r) {
        if (trace_ != nullptr)
            trace_->record(chorus ? ModuleClass::StereoChorus : ModuleClass::Phaser, k);
        if (chorus)
            choruses_[static_cast<std::size_t>(k)].process(in, l, r, n);
        else
            phasers_[static_cast<std::size_t>(k)].process(in, l, r, n);
    };
    auto traceDelay = [&](int k) {
        if (trace_ != nullptr) trace_->record(ModuleClass::StereoDelay, k);
    };

    // 3. Bus 1.
    busPending_[0] = 1;
    if (envelopes_[0].isActive()) {
        mixBus(0, outL, outR, false);
        const float* bus = bus_[0].get();
        if (stage_.chorusOrPhaserOn[0] != 0) {
            chorusOrPhaser(0, bus, outL, outR);
            if (stage_.delayOn[0] != 0) {
                traceDelay(0);
                delays_[0].processStereo(outL, outR, outL, outR, n);
            }
        } else if (stage_.delayOn[0] != 0) {
            traceDelay(0);
            delays_[0].processMono(bus, outL, outR, n);
        }
        busPending_[0] = 0;
    }

    // 4. Bus 2: adds to bus 1 when bus 1 was written this block.
    busPending_[1] = 1;
    if (envelopes_[1].isActive()) {
        mixBus(1, outL, outR, busPending_[0] == 0);
        const float* bus = bus_[1].get();
        const bool fx = stage_.chorusOrPhaserOn[1] != 0;
        const bool delay = stage_.delayOn[1] != 0;
        if (fx && delay) {
            // The chorus or phaser adds into a silent pair that feeds delay 2.
            float* pairL = effectPair_[0].get();
            float* pairR = effectPair_[1].get();
            std::fill_n(pairL, n, 0.0f);
            std::fill_n(pairR, n, 0.0f);
            chorusOrPhaser(1, bus, pairL, pairR);
            traceDelay(1);
            delays_[1].processStereo(pairL, pairR, outL, outR, n);
        } else if (fx) {
            chorusOrPhaser(1, bus, outL, outR);
        } else if (delay) {
            traceDelay(1);
            delays_[1].processMono(bus, outL, outR, n);
        }
        busPending_[1] = 0;
    }

    // 5.
    if (busPending_[0] != 0 && busPending_[1] != 0) {
        std::fill_n(outL, n, 0.0f);
        std::fill_n(outR, n, 0.0f);
    }

    silenceRunaway(outL, outR);

    // 6. The engine's own output, heard by the patch one block later.
    SystemSource& ownL = system(SystemSourceType::OwnOutputLeft);
    SystemSource& ownR = system(SystemSourceType::OwnOutputRight);
    if (ownL.uses > 0) {
        ownL.out.shiftHistory(0);
        std::memcpy(ownL.out.data(0), outL, static_cast<std::size_t>(n) * sizeof(float));
    }
    if (ownR.uses > 0) {
        ownR.out.shiftHistory(0);
        std::memcpy(ownR.out.data(0), outR, static_cast<std::size_t>(n) * sizeof(float));
    }

    // 7. Master volume, then held to the bound (only a volume above 0 dB can lift a sample
    // beyond it).
    masterVolume(outL, outR);
    if (std::max(masterCurrent_, masterTarget_) > 1.0f)
        for (int i = 0; i < n; ++i) {
            outL[i] = std::clamp(outL[i], -kOutputBound, kOutputBound);
            outR[i] = std::clamp(outR[i], -kOutputBound, kOutputBound);
        }
}

void SynthEngine::masterVolume(float* outL, float* outR) noexcept {
    const int n = blockLength_;
    if (std::fabs(masterCurrent_ - masterTarget_) > kRampEpsilon) {
        for (int i = 0; i < n; ++i) {
            masterCurrent_ -= coeffs_.outputGain * (masterCurrent_ - masterTarget_);
            if (std::fabs(masterCurrent_) < kFlush) masterCurrent_ = 0.0f;
            const float l = outL[i] * masterCurrent_;
            const float r = outR[i] * masterCurrent_;
            outL[i] = std::fabs(l) < kFlush ? 0.0f : l;
            outR[i] = std::fabs(r) < kFlush ? 0.0f : r;
        }
    } else {
        masterCurrent_ = masterTarget_;
        // A silent block (every sample +0) stays as it is: 0 times the volume is flushed to +0.
        std::uint32_t bits = 0;
        for (int i = 0; i < n; ++i)
            bits |= std::bit_cast<std::uint32_t>(outL[i]) | std::bit_cast<std::uint32_t>(outR[i]);
        if (bits == 0) return;
        for (int i = 0; i < n; ++i) {
            const float l = outL[i] * masterCurrent_;
            const float r = outR[i] * masterCurrent_;
            outL[i] = std::fabs(l) < kFlush ? 0.0f : l;
            outR[i] = std::fabs(r) < kFlush ? 0.0f : r;
        }
    }
}

} // namespace engine
