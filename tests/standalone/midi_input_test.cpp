// MIDI input: bytes sent through the fake back end reach the layer's callback as packed short
// messages with their port; opening every port; the ALSA back end on a machine without a
// sequencer.
#include "standalone/alsa_midi_system.h"
#include "standalone/midi_input.h"
#include "standalone/standalone_error.h"
#include "tests/standalone/fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using namespace standalone_test;

// Bytes go in through the fake system's send, and record appends whatever MidiDirectX delivers to
// gReceived, which the tests compare with what they expect. The fixture keeps a raw pointer to the
// system it hands over, so a test can inject bytes and make chosen devices fail. The vector is
// shared by the tests, so SetUp empties it. The last test builds the ALSA system instead and lets
// the presence of /dev/snd/seq decide what to expect.
std::vector<std::pair<int, std::int32_t>> gReceived;
int record(int port, std::int32_t message, void*) {
    gReceived.emplace_back(port, message);
    return 0;
}

class MidiInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        gReceived.clear();
        auto system = std::make_unique<FakeMidiSystem>(
            std::initializer_list<std::string>{"Keys", "Pads", "Clock"});
        // Read before the move empties `system`. The pointer owns nothing and is good only while
        // the system handed to midi lives.
        fake = system.get();
        midi = std::make_unique<MidiDirectX>(std::move(system));
        midi->setCallback(&record, nullptr);
    }
    FakeMidiSystem* fake = nullptr;
    std::unique_ptr<MidiDirectX> midi;
};

TEST_F(MidiInputTest, BytesBecomePackedMessagesWithTheirPort) {
    ASSERT_EQ(midi->openAll(), 0);
    struct Case {
        const char* what;
        std::vector<int> bytes;
        std::vector<std::int32_t> messages;
    };
    // The status sits in the low byte, the first data byte at bit 8, the second at bit 16: {0x90,
    // 60, 100} becomes 0x643C90. A velocity of 0 leaves the third byte clear, so 0x91, 64, 0
    // becomes 0x4091.
    const Case cases[] = {
        {"note on", {0x90, 60, 100}, {0x90 | 60 << 8 | 100 << 16}},
        {"running status",
         {0x91, 60, 100, 62, 90, 64, 0},
         {0x91 | 60 << 8 | 100 << 16, 0x91 | 62 << 8 | 90 << 16, 0x91 | 64 << 8}},
        {"velocity 0 stays a note-on", {0x90, 60, 0}, {0x90 | 60 << 8}},
        {"program change", {0xC3, 5, 7}, {0xC3 | 5 << 8, 0xC3 | 7 << 8}},
        {"clock inside a message", {0xB0, 7, 0xF8, 99}, {0xF8, 0xB0 | 7 << 8 | 99 << 16}},
        {"start, continue, stop", {0xFA, 0xFB, 0xFC}, {0xFA, 0xFB, 0xFC}},
        {"system exclusive is skipped",
         {0xF0, 0x7E, 1, 2, 0xF7, 0x80, 60, 64},
         {0x80 | 60 << 8 | 64 << 16}},
        {"no running status after system exclusive",
         {0x90, 1, 2, 0xF0, 0xF7, 3, 4},
         {0x90 | 1 << 8 | 2 << 16}},
        {"pitch bend", {0xE0, 0, 64}, {0xE0 | 64 << 16}},
        {"song position", {0xF2, 1, 2}, {0xF2 | 1 << 8 | 2 << 16}},
        {"stray data", {5, 6}, {}},
    };
    for (const Case& c : cases) {
        gReceived.clear();
        fake->send(2, c.bytes);
        std::vector<std::int32_t> got;
        for (const auto& [port, message] : gReceived) {
            EXPECT_EQ(port, 2) << c.what;
            got.push_back(message);
        }
        EXPECT_EQ(got, c.messages) << c.what;
        // Running status or a half-read message must not leak into the next row: the last one
        // starts with data bytes and expects nothing.
        fake->devices[2]->decoder.reset();
    }
}

// Port 0 fails at start and port 1 at open, so the start error shows that the lower port decides
// the answer, and port 2's message shows that the loop went on.
TEST_F(MidiInputTest, EveryPortIsTriedAndTheFirstErrorAnswered) {
    fake->devices[0]->failStart = true;
    fake->devices[1]->failOpen = true;
    EXPECT_EQ(midi->openAll(), standalone::kMidiStartFailed);
    fake->send(0, {0x90, 1, 1});
    fake->send(1, {0x90, 2, 2});
    fake->send(2, {0x90, 3, 3});
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].first, 2);
    EXPECT_EQ(midi->portName(1), "Pads");
    EXPECT_EQ(midi->portName(3), "none");
    EXPECT_EQ(midi->portName(-1), "none");
    // Closed ports deliver nothing; without a callback nothing is called.
    midi->closeAll();
    fake->send(2, {0x90, 3, 3});
    EXPECT_EQ(gReceived.size(), 1u);
    // The ports are closed by now, so the handler is called directly.
    midi->setCallback(nullptr, nullptr);
    EXPECT_EQ(midi->onMessage(0, 0x90), 0);
}

TEST(AlsaMidiTest, WithoutASequencerThereIsNoPortAndNothingOpens) {
    struct stat st {};
    auto system = standalone::makeAlsaMidiSystem();
    if (::stat("/dev/snd/seq", &st) != 0) {
        EXPECT_EQ(system->deviceCount(), 0);
        EXPECT_FALSE(system->open(0, nullptr, nullptr));
    }
    MidiDirectX midi(std::move(system));
    EXPECT_EQ(midi.openAll(), 0);
    EXPECT_EQ(midi.portCount() == 0, ::stat("/dev/snd/seq", &st) != 0);
}

} // namespace
