// An offline render host: loads a VST 2.4 instrument, tells it that processing is offline
// (audioMasterGetCurrentProcessLevel answers 4), opens and resumes it, then renders a fixed
// length in blocks of 512 frames as fast as it can, never waiting between calls, with MIDI
// events at their own frames. The stereo output is written as a 32-bit float WAV file.
//
//   offline_render_host PLUGIN OUT.wav SECONDS [EVENT...]
//   EVENT: SECONDS:STATUS:DATA1[:DATA2], the bytes in hex, e.g. 0.3:90:3c:64
//
// Exit status 0 when the file was written, 2 on bad arguments, 1 when the plug-in failed.
#include "tests/support/signal/wav_writer.h"
#include "tests/support/vsthost/vst_test_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr VstIntPtr kProcessLevelOffline = 4;

struct TimedEvent {
    long frame = 0;
    VstMidiEvent midi{};
};

bool parseEvent(const std::string& text, TimedEvent& out) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');)
        parts.push_back(part);
    if (parts.size() < 3 || parts.size() > 4) return false;
    char* end = nullptr;
    const double seconds = std::strtod(parts[0].c_str(), &end);
    if (end == parts[0].c_str() || *end != '\0' || !(seconds >= 0.0)) return false;
    unsigned char bytes[3] = {};
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const unsigned long v = std::strtoul(parts[i].c_str(), &end, 16);
        if (end == parts[i].c_str() || *end != '\0' || v > 0xff) return false;
        bytes[i - 1] = static_cast<unsigned char>(v);
    }
    out.frame = std::lround(seconds * kRate);
    out.midi = tw::test::VstTestHost::midi(bytes[0], bytes[1], bytes[2]);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PLUGIN OUT.wav SECONDS [SECONDS:STATUS:DATA1[:DATA2]...]\n",
                     argv[0]);
        return 2;
    }
    const double seconds = std::strtod(argv[3], nullptr);
    if (!(seconds > 0.0 && seconds < 600.0)) {
        std::fprintf(stderr, "bad length: %s\n", argv[3]);
        return 2;
    }
    std::vector<TimedEvent> events;
    for (int a = 4; a < argc; ++a) {
        TimedEvent e;
        if (!parseEvent(argv[a], e)) {
            std::fprintf(stderr, "bad event: %s\n", argv[a]);
            return 2;
        }
        events.push_back(e);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });

    tw::test::HostAnswers answers;
    answers.sampleRate = kRate;
    answers.blockSize = kBlock;
    answers.fixed[audioMasterGetCurrentProcessLevel] = kProcessLevelOffline;
    tw::test::VstTestHost host(answers);
    const std::string plugin = std::filesystem::absolute(argv[1]).string();
    if (!host.load(plugin) || host.instantiate() == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", plugin.c_str(), host.error().c_str());
        return 1;
    }
    AEffect* effect = host.effect();
    if (effect->numOutputs < 2) {
        std::fprintf(stderr, "the plug-in has %d outputs\n", effect->numOutputs);
        return 1;
    }
    host.dispatch(effOpen);
    host.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    host.dispatch(effSetBlockSize, 0, kBlock);
    host.dispatch(effMainsChanged, 0, 1);
    host.dispatch(effStartProcess);

    const long total = std::lround(seconds * kRate);
    std::vector<float> left, right;
    left.reserve(static_cast<std::size_t>(total));
    right.reserve(static_cast<std::size_t>(total));
    tw::test::AudioBlock block(effect->numInputs, effect->numOutputs, kBlock);
    std::size_t next = 0;
    for (long start = 0; start < total; start += kBlock) {
        std::vector<VstMidiEvent> due;
        for (; next < events.size() && events[next].frame < start + kBlock; ++next) {
            VstMidiEvent m = events[next].midi;
            m.deltaFrames = static_cast<VstInt32>(std::max(0L, events[next].frame - start));
            due.push_back(m);
        }
        if (!due.empty()) host.sendMidi(due);
        host.processReplacing(block);
        const long frames = std::min<long>(kBlock, total - start);
        left.insert(left.end(), block.out[0].begin(), block.out[0].begin() + frames);
        right.insert(right.end(), block.out[1].begin(), block.out[1].begin() + frames);
        host.clearCalls();
    }

    host.dispatch(effStopProcess);
    host.dispatch(effMainsChanged, 0, 0);
    host.close();
    // Written beside the target and renamed: the file is there whole or not at all.
    const std::string part = std::string(argv[2]) + ".part";
    if (!test_signal::writeStereoWav(part, left, right, kRate) ||
        std::rename(part.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
