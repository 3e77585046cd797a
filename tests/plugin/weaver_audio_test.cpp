// The audio path of in-process instances around a preset change and for long host blocks: the
// audio input reaches the patch whatever the host's block length, and a load does not let the
// old sound blast through the new one.
#include "plugin/cable_ports.h"
#include "plugin/parameter_dictionary.h"
#include "tests/plugin/sine_patch.h"
#include "tests/plugin/weaver_fixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace weaver_test;

tw::plugin::ParameterIndex parameter(const char* identifier) {
    tw::plugin::ParameterIndex index = -1;
    tw::plugin::findParameter(identifier, index);
    EXPECT_GE(index, 0) << identifier;
    return index;
}

float outputPort(const char* name) {
    return static_cast<float>(tw::plugin::outputPortFromName(name));
}

void sendMidi(CWeaver& w, int status, int d1, int d2) {
    VstMidiEvent e = midiEvent(status, d1, d2);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&e);
    w.processEvents(&events);
}

class WeaverAudioTest : public InstallFixture {
protected:
    std::unique_ptr<CWeaver> start(int hostBlock = 512) {
        auto w = make();
        w->setSampleRate(44100.0f);
        w->setBlockSize(hostBlock);
        w->resume();
        return w;
    }
    static void play(CWeaver& w, const std::vector<Setting>& settings) {
        for (const auto& [identifier, value] : settings)
            w.setParameter(parameter(identifier), value);
    }
    // Renders the input (or silence past its end) in host blocks; returns the left output.
    static std::vector<float> render(CWeaver& w, int frames, int hostBlock,
                                     const std::vector<float>& input = {}) {
        std::vector<float> out(static_cast<std::size_t>(frames));
        std::vector<float> in(static_cast<std::size_t>(hostBlock)), right(in.size());
        for (int at = 0; at < frames; at += hostBlock) {
            const int n = std::min(hostBlock, frames - at);
            for (int i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(at + i);
                in[static_cast<std::size_t>(i)] = k < input.size() ? input[k] : 0.0f;
            }
            float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {out.data() + at, right.data()};
            w.processReplacing(inputs, outputs, n);
        }
        return out;
    }
};

TEST_F(WeaverAudioTest, TheAudioInputReachesThePatchWhateverTheHostBlock) {
    // The left input through the first amplifier, opened by a held key.
    std::vector<Setting> settings = sinePatchSettings();
    settings.push_back({"INPUT_VCA1", outputPort("OUT_EXTERNE_LEFT")});
    const int frames = 3 * 16384;
    std::vector<float> input(static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < input.size(); ++k)
        input[k] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 441.0 *
                                                      static_cast<double>(k) / 44100.0));
    std::vector<float> reference;
    for (int hostBlock : {512, 441, 4096, 4410, 8192, 16384}) {
        SCOPED_TRACE(hostBlock);
        auto w = start(hostBlock);
        play(*w, settings);
        sendMidi(*w, 0x90, 60, 100);
        (void)w->takeLeftInputActivity();
        const std::vector<float> out = render(*w, frames, hostBlock, input);
        EXPECT_EQ(w->takeLeftInputActivity(), 1);
        if (reference.empty()) {
            reference = out;
            // The input is heard: past the first tenth of a second every host-size stretch
            // holds it at full level.
            for (int at = 4410; at + 441 <= frames; at += 441) {
                float peak = 0.0f;
                for (int i = at; i < at + 441; ++i)
                    peak = std::max(peak, std::fabs(out[static_cast<std::size_t>(i)]));
                ASSERT_GT(peak, 0.4f) << at;
            }
            continue;
        }
        // Every host block length gives the same samples, none lost or moved.
        for (std::size_t k = 0; k < out.size(); ++k)
            ASSERT_NEAR(out[k], reference[k], 1e-6f) << k;
    }
}

} // namespace
