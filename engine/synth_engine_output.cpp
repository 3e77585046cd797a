// SynthEngine's output stage: the two voice buses mixed from the output amplifiers, their gains,
// the engine's own output sources and the master volume.
#include "engine/synth_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {
constexpr float kFlush = 1e-37f;
constexpr float kRampEpsilon = 0.0001f;
} // namespace

void SynthEngine::outputStage(float* outL, float* outR) noexcept {
    const int n = blockLength_;
    for (auto& b : bus_)
        std::fill_n(b.get(), n, 0.0f);
    busPending_ = {1, 1};
    bool written = false;
    for (int b = 0; b < 2; ++b) {
        if (!envelopes_[static_cast<std::size_t>(b)].isActive()) continue;
        float* bus = bus_[static_cast<std::size_t>(b)].get();
        const auto& weights = b == 0 ? spread_.bus1Weight : spread_.bus2Weight;
        for (int v = 0; v < kMaxVoices; ++v) {
            const float* voice =
                ampVoiceData_[static_cast<std::size_t>(b)][static_cast<std::size_t>(v)];
            if (keys_.voiceState[static_cast<std::size_t>(v)] != kVoicePlaying || voice == nullptr)
                continue;
            const float w = weights[static_cast<std::size_t>(v)];
            for (int i = 0; i < n; ++i) {
                const float s = bus[i] + voice[i] * w;
                bus[i] = std::fabs(s) < kFlush ? 0.0f : s;
            }
        }
        const float gL = stage_.leftTarget[static_cast<std::size_t>(b)];
        const float gR = stage_.rightTarget[static_cast<std::size_t>(b)];
        float& cL = stage_.leftGain[static_cast<std::size_t>(b)];
        float& cR = stage_.rightGain[static_cast<std::size_t>(b)];
        const bool add = written;
        const bool ramp = std::fabs(cL - gL) > kRampEpsilon || std::fabs(cR - gR) > kRampEpsilon;
        for (int i = 0; i < n; ++i) {
            if (ramp) {
                cL -= coeffs_.outputGain * (cL - gL);
                cR -= coeffs_.outputGain * (cR - gR);
            }
            const float l = bus[i] * (ramp ? cL : gL);
            const float r = bus[i] * (ramp ? cR : gR);
            outL[i] = add ? outL[i] + l : l;
            outR[i] = add ? outR[i] + r : r;
        }
        if (!ramp) {
            cL = gL;
            cR = gR;
        }
        written = true;
        busPending_[static_cast<std::size_t>(b)] = 0;
    }
    if (!written) {
        std::fill_n(outL, n, 0.0f);
        std::fill_n(outR, n, 0.0f);
    }

    // The engine's own output, heard by the patch one block later.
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

    // Master volume.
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
        for (int i = 0; i < n; ++i) {
            outL[i] *= masterCurrent_;
            outR[i] *= masterCurrent_;
        }
    }
}

} // namespace engine
