// What the renders of the factory presets share: a throw-away install with the factory banks
// added, an instance of either build at a sample rate (44.1 kHz unless told) in host blocks of
// 512, presets chosen and notes played by MIDI, and its stereo output rendered with both inputs
// fed from one signal.
#pragma once

#include "presets/factory/factory_banks.h"
#include "tests/plugin/weaver_fixture.h"
#include "tests/support/signal/signal_measure.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace factory_render {

using namespace weaver_test;

inline constexpr double kRate = 44100.0;

struct Stereo {
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
    void append(const Stereo& s) {
        left.insert(left.end(), s.left.begin(), s.left.end());
        right.insert(right.end(), s.right.begin(), s.right.end());
    }
    // Both channels summed, frames from..to.
    std::vector<float> mono(std::size_t from, std::size_t to) const {
        std::vector<float> m;
        for (std::size_t i = from; i < std::min(to, size()); ++i)
            m.push_back(left[i] + right[i]);
        return m;
    }
    // Frames from..to of both channels.
    Stereo part(std::size_t from, std::size_t to) const {
        to = std::min(to, size());
        from = std::min(from, to);
        const auto at = [](std::size_t i) { return static_cast<std::ptrdiff_t>(i); };
        return {{left.begin() + at(from), left.begin() + at(to)},
                {right.begin() + at(from), right.begin() + at(to)}};
    }
    // One channel's frames from the given one on.
    static std::vector<float> from(const std::vector<float>& channel, std::size_t first) {
        return {channel.begin() + static_cast<std::ptrdiff_t>(std::min(first, channel.size())),
                channel.end()};
    }
};

// Renders n frames onto out, both inputs given by a signal (or silent).
inline void render(CWeaver& w, Stereo& out, int n, const test_signal::Signal& input = nullptr) {
    const std::size_t start = out.size();
    out.left.resize(start + static_cast<std::size_t>(n));
    out.right.resize(out.left.size());
    std::vector<float> in(512);
    for (int at = 0; at < n; at += 512) {
        const int m = std::min(512, n - at);
        for (int i = 0; i < m; ++i)
            in[static_cast<std::size_t>(i)] = input ? input(at + i) : 0.0f;
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.left.data() + start + at, out.right.data() + start + at};
        w.processReplacing(inputs, outputs, m);
    }
}

// A recorded signal played once, then silence.
inline test_signal::Signal playback(const std::vector<float>& x) {
    return [&x](int n) {
        return n >= 0 && static_cast<std::size_t>(n) < x.size() ? x[static_cast<std::size_t>(n)]
                                                                : 0.0f;
    };
}

class FactoryRenderFixture : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        std::vector<std::string> added;
        std::string error;
        const auto banks = presets::readFactoryFolder(TW_FACTORY_BANKS_DIR, error);
        ASSERT_FALSE(banks.empty()) << error;
        ASSERT_EQ(presets::addFactoryBanks(install.string(), banks, added, error), 0) << error;
    }
    std::unique_ptr<CWeaver> start(const tw::plugin::PluginIdentity& identity,
                                   double rate = kRate) {
        auto w = make(identity);
        w->setSampleRate(static_cast<float>(rate));
        w->setBlockSize(512);
        w->resume();
        return w;
    }
    static int bankIndex(CWeaver& w, const std::string& name) {
        for (int i = 0; i < w.getBankCount(); ++i)
            if (w.getBankName(i) == name) return i;
        ADD_FAILURE() << "no bank " << name;
        return -1;
    }
    // Chooses a preset as a MIDI controller does, at a frame of the next block: bank select
    // (controller 0 = bank position + 1, controller 32 = sub-bank position + 1) and a program
    // change (the preset's number in its sub-bank).
    static void choose(CWeaver& w, int bank, int subBank, int preset, int offset = 0) {
        sendEvents(w,
                   {midiEvent(0xB0, 0, bank + 1, offset), midiEvent(0xB0, 32, subBank + 1, offset),
                    midiEvent(0xC0, preset, 0, offset)});
    }
};

} // namespace factory_render
