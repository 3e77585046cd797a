// The hosted instrument with the recording plug-in: what the host callback answers, the 44-frame
// slices with one MIDI message before each, the MIDI filter, the clock tempo, a device with
// fewer channels than the plug-in, panic, a full queue, and the load errors.
#include "standalone/standalone_error.h"
#include "standalone/vst_instrument.h"
#include "tests/standalone/fakes.h"
#include "tests/standalone/products_fixture.h"

#include <cstring>
#include <vector>

namespace {

using namespace standalone_test;
using standalone::VstInstrument;

// One call of the instrument's listener as the test received it. The structure has no field for
// the float argument because the listener signature has none.
struct Request {
    int slot;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
};
// Global because the listener is a plain function and the tests attach it with a null context.
// SetUp empties it, so requests do not leak from one test into the next.
std::vector<Request> gRequests;
VstIntPtr recordRequest(int slot, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*) {
    gRequests.push_back({slot, opcode, index, value});
    return 0;
}

// Each test gets the fixture's product environment with one product named "Recorder" in it. The
// recording log is reached through log(), and the helpers below read it back by kind or as a
// trace.
class VstInstrumentTest : public ProductsFixture {
protected:
    void SetUp() override {
        ProductsFixture::SetUp();
        gRequests.clear();
        install("Recorder");
    }
    // Loads the product and hands back an instrument with nothing recorded yet. The listener is
    // attached after the load and the log is cleared last, so a test sees just the calls it causes
    // itself. A failed load is reported with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<VstInstrument> loaded(int slot = 3) {
        auto instrument = std::make_unique<VstInstrument>(slot, clock);
        EXPECT_EQ(instrument->load("Recorder"), 0);
        instrument->setListener(&recordRequest, nullptr);
        log().clear();
        return instrument;
    }
    std::vector<recording::Call> calls(recording::Kind kind) {
        std::vector<recording::Call> out;
        // The count is capped at kMaxCalls so that the index stays inside the array of recorded
        // calls.
        for (int i = 0; i < std::min(log().count.load(), recording::kMaxCalls); ++i)
            if (log().calls[i].kind == kind) out.push_back(log().calls[i]);
        return out;
    }
    // "E<n>" for an event list of n, "P<frames>" for a process call, in call order.
    std::string renderTrace() {
        std::string trace;
        for (int i = 0; i < log().count.load(); ++i) {
            const auto& c = log().calls[i];
            if (c.kind == recording::Kind::Process) trace += "P" + std::to_string(c.frames) + " ";
            if (c.kind == recording::Kind::Dispatch && c.opcode == effProcessEvents)
                trace += "E" + std::to_string(c.events) + " ";
        }
        return trace;
    }
    // Makes the plug-in put `q` to the host and returns the host's answer. The question travels by
    // address, and the parameter `q` lives until dispatch has returned.
    VstIntPtr ask(VstInstrument& instrument, recording::HostQuestion q) {
        return instrument.dispatch(effVendorSpecific, recording::kAskHost, 0, &q, 0.0f);
    }
    // Renders one block without inputs into fresh, silent buffers. The buffers stay in `device`
    // afterwards, so a test can check the samples, and any value other than 0 came from this
    // block.
    void render(VstInstrument& instrument, int frames, int channels = 2) {
        device.assign(static_cast<std::size_t>(channels),
                      std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        // The instrument takes an array of channel pointers. They point into `device`, which is
        // not resized again before the next render.
        std::vector<float*> pointers;
        for (auto& c : device)
            pointers.push_back(c.data());
        instrument.process(nullptr, 0, pointers.data(), channels, frames);
    }

    // The instrument reads the time from this object, so a test moves time by setting `now` after
    // the instrument was made.
    FakeClock clock;
    std::vector<std::vector<float>> device;
};

// Does not use loaded(), which would clear the answers recorded while the plug-in's `main` was
// running.
TEST_F(VstInstrumentTest, TheHostCallbackAnswersAsTheStandalone) {
    auto instrument = std::make_unique<VstInstrument>(3, clock);
    ASSERT_EQ(instrument->load("Recorder"), 0);
    instrument->setListener(&recordRequest, nullptr);
    // Asked during `main`: version, id, vendor (17 characters and the terminator, result 0),
    // product; time and size-window while the record's user field is still empty.
    const auto during = calls(recording::Kind::HostAnswer);
    // Stops here when a question is missing, because the lines below index the answers by
    // position.
    ASSERT_EQ(during.size(), 6u);
    EXPECT_EQ(during[0].answer, 7);
    EXPECT_EQ(during[1].answer, vstFourCC('K', 'X', 'H', 'S'));
    EXPECT_EQ(during[2].answer, 0);
    // 17 letters, the terminator and one more byte make 19. The "x" lies just past the terminator
    // and must still be there, so a copy of more than 18 bytes fails.
    EXPECT_EQ(std::memcmp(during[2].text, "VelmoraStandalone\0x", 19), 0);
    EXPECT_EQ(during[3].answer, 1);
    // The same check for the product name: 12 characters, the terminator and the untouched "x"
    // make 14 bytes.
    EXPECT_EQ(std::memcmp(during[3].text, "Tarn Weave 2\0x", 14), 0);
    EXPECT_EQ(during[4].answer, 0);
    EXPECT_FALSE(during[4].withUser);
    EXPECT_EQ(during[5].answer, 0);
    // Attaching the listener does not deliver the size-window request made during `main` a second
    // time.
    EXPECT_TRUE(gRequests.empty());

    // With the record known: no tempo yet, automation and size-window go to the listener (the
    // automated value itself is not passed on), anything else answers 0.
    EXPECT_EQ(ask(*instrument, {audioMasterGetTime}), 0);
    EXPECT_EQ(ask(*instrument, {audioMasterAutomate, 12, 0, nullptr, 0.7f}), 0);
    // For a size request the index carries the width and the value carries the height.
    EXPECT_EQ(ask(*instrument, {audioMasterSizeWindow, 1016, 640}), 0);
    EXPECT_EQ(ask(*instrument, {audioMasterGetSampleRate}), 0);
    // Four questions were asked and two reached the listener: the time and sample-rate questions
    // are answered without it.
    ASSERT_EQ(gRequests.size(), 2u);
    EXPECT_EQ(gRequests[0].slot, 3);
    EXPECT_EQ(gRequests[0].opcode, audioMasterAutomate);
    EXPECT_EQ(gRequests[0].index, 12);
    EXPECT_EQ(gRequests[0].value, 0);
    EXPECT_EQ(gRequests[1].opcode, audioMasterSizeWindow);
    EXPECT_EQ(gRequests[1].index, 1016);
    EXPECT_EQ(gRequests[1].value, 640);
    // A text question without a buffer writes nothing.
    EXPECT_EQ(standalone::hostCallback(nullptr, audioMasterGetVendorString, 0, 0, nullptr, 0.0f),
              0);
    EXPECT_EQ(standalone::hostCallback(nullptr, audioMasterGetProductString, 0, 0, nullptr, 0.0f),
              0);
}

// A block is cut into parts of at most 44 frames and one queued message goes ahead of each part.
// 100 frames give 44, 44 and 12, so up to three messages can leave in that block.
TEST_F(VstInstrumentTest, BlocksRenderInSlicesOf44WithOneMessageBeforeEach) {
    // `queued` is the number of note-ons received just before the block, and `trace` is the
    // expected renderTrace().
    struct Case {
        int frames;
        int queued;
        const char* trace;
    };
    const Case cases[] = {
        {100, 3, "E1 P44 E1 P44 E1 P12 "},
        {100, 1, "E1 P44 P44 P12 "},
        {44, 2, "E1 P44 "}, // the second message waits for the next block
        {40, 0, "E1 P40 "}, // ... and goes before its only part
        {0, 0, ""},
    };
    // One instrument serves all the cases, and their order matters: the message left over by the
    // third case is the one delivered in the fourth.
    auto instrument = loaded();
    for (const Case& c : cases) {
        log().clear();
        // A message is packed with the status in the low byte, then the key, then the velocity.
        // 0x90, key 60 and velocity 100 give 0x643C90.
        for (int i = 0; i < c.queued; ++i)
            instrument->receiveMidi(0, 0x90 | (60 + i) << 8 | 100 << 16);
        render(*instrument, c.frames);
        EXPECT_EQ(renderTrace(), c.trace) << c.frames << " frames";
    }
    // Twenty note-ons reach the plug-in over twenty slices, in order, at frame 0 of each.
    log().clear();
    for (int i = 0; i < 20; ++i)
        instrument->receiveMidi(0, 0x90 | (40 + i) << 8 | 100 << 16);
    // 20 parts of 44 frames make 880, so the last frame of the block has index 879.
    render(*instrument, 20 * 44);
    const auto events = calls(recording::Kind::Dispatch);
    // Exactly 20 dispatcher calls also shows that rendering sends no call besides the event lists.
    ASSERT_EQ(events.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(events[static_cast<std::size_t>(i)].midi[0], 0x90 | (40 + i) << 8 | 100 << 16);
        EXPECT_EQ(events[static_cast<std::size_t>(i)].deltaFrames, 0);
    }
    // The plug-in adds into the device buffers.
    for (const auto& channel : device)
        EXPECT_EQ(channel[879], 0.25f);
}

TEST_F(VstInstrumentTest, TheMidiFilterPassesDropsAndTransposes) {
    // The filter settings, one incoming message and what must arrive. Port -1 lets messages of all
    // ports through. Channel 0 lets all channels through, and a channel from 1 to 16 is compared
    // with the low nibble plus one, so channel 3 accepts 0x92 and drops 0x93.
    struct Case {
        int portFilter, channel;
        bool range;
        // Both ends of the range belong to it, as key 60 passes with 36 to 60. An octave moves a
        // key by 12, and the result is held within 0 to 127: 120 up gives 127 instead of 132, and
        // 5 down gives 0 instead of -7.
        int low, high, octaves;
        int port;
        std::int32_t message;
        std::int32_t delivered; // 0: dropped
    };
    // Also used for statuses 0xA0 and 0xB0, where the second byte is a key or a controller number.
    // The controller case shows that neither the range nor the transposition touches controllers.
    const auto note = [](int status, int key) { return status | key << 8 | 100 << 16; };
    const Case cases[] = {
        {-1, 0, false, 0, 127, 0, 5, note(0x93, 60), note(0x93, 60)},
        {1, 0, false, 0, 127, 0, 0, note(0x90, 60), 0},
        {1, 0, false, 0, 127, 0, 1, note(0x90, 60), note(0x90, 60)},
        {-1, 3, false, 0, 127, 0, 0, note(0x92, 60), note(0x92, 60)},
        {-1, 3, false, 0, 127, 0, 0, note(0x93, 60), 0},
        // System messages are filtered by their low nibble like channel messages.
        {-1, 11, false, 0, 127, 0, 0, 0xFA, 0xFA},
        {-1, 1, false, 0, 127, 0, 0, 0xFA, 0},
        // The range selects the keys played; transposition moves them afterwards.
        {-1, 0, true, 36, 60, 1, 0, note(0x90, 40), note(0x90, 52)},
        {-1, 0, true, 36, 60, 1, 0, note(0x90, 65), 0},
        {-1, 0, true, 36, 60, 0, 0, note(0x80, 35), 0},
        {-1, 0, true, 36, 60, 0, 0, note(0xA0, 60), note(0xA0, 60)},
        {-1, 0, true, 36, 60, 1, 0, note(0xB0, 7), note(0xB0, 7)},
        {-1, 0, false, 0, 127, 1, 0, note(0x90, 120), note(0x90, 127)},
        {-1, 0, false, 0, 127, -1, 0, note(0x90, 5), note(0x90, 0)},
    };
    for (const Case& c : cases) {
        // A new instrument for each case, so neither filter settings nor queued messages carry
        // over.
        auto instrument = loaded();
        instrument->setMidiPort(c.portFilter);
        instrument->setMidiChannel(c.channel);
        instrument->setKeyRangeEnabled(c.range);
        instrument->setKeyRange(c.low, c.high);
        instrument->setTranspose(c.octaves);
        instrument->receiveMidi(c.port, c.message);
        // One part of 44 frames is enough to deliver the single message.
        render(*instrument, 44);
        const auto events = calls(recording::Kind::Dispatch);
        if (c.delivered == 0) {
            EXPECT_TRUE(events.empty()) << std::hex << c.message;
        } else {
            ASSERT_EQ(events.size(), 1u) << std::hex << c.message;
            EXPECT_EQ(events[0].midi[0], c.delivered) << std::hex << c.message;
        }
    }
}

// MIDI clock sends 24 ticks for a quarter note, so the time between two completed groups gives the
// tempo: 60000 / 500 ms is 120 beats per minute.
TEST_F(VstInstrumentTest, MidiClockGivesTheTempoAfterTwoGroups) {
    auto instrument = loaded();
    instrument->setMidiPort(1);
    const auto clocks = [&](int port, int n) {
        for (int i = 0; i < n; ++i)
            instrument->receiveMidi(port, 0xF8);
    };
    // These ticks must not enter the count, or the first group on port 1 would already be the
    // second one.
    clocks(0, 24); // another port's clock is dropped
    // A start time of 0 must count as a real time and not as "no group seen yet".
    clock.now = 0;
    clocks(1, 24); // a group timed at 0 ms starts the measurement
    // One group has no interval yet, so the tempo is unknown and the plug-in gets a null time
    // record.
    EXPECT_EQ(ask(*instrument, {audioMasterGetTime}), 0);
    clock.now = 500;
    clocks(1, 24);
    EXPECT_EQ(instrument->clockTempo(), 120.0);
    // The answer to the time question is a pointer carried in an integer.
    const auto* time = reinterpret_cast<const VstTimeInfo*>(ask(*instrument, {audioMasterGetTime}));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->tempo, 120.0);
    // The flags name the tempo and nothing else as valid, so a plug-in can tell that the position
    // of 0 beside it is no real position.
    EXPECT_EQ(time->flags, kVstTempoValid);
    EXPECT_EQ(time->ppqPos, 0.0);
    // An interval of 0 ms (or a clock that went back) leaves the tempo as it was.
    clocks(1, 24);
    clock.now = 400;
    clocks(1, 24);
    EXPECT_EQ(instrument->clockTempo(), 120.0);
    // The interval is 250 ms, counted from the group at 500, which gives 240. Counted from the
    // rejected group at 400 it would be 350 ms and about 171, so a rejected group does not move
    // the reference time.
    clock.now = 750;
    clocks(1, 24);
    EXPECT_EQ(instrument->clockTempo(), 240.0);
    // Clocks are never queued.
    log().clear();
    // Two parts of 44 frames and no event list before either of them.
    render(*instrument, 88);
    EXPECT_EQ(renderTrace(), "P44 P44 ");
}

TEST_F(VstInstrumentTest, MissingDeviceChannelsGetScratchBuffers) {
    auto instrument = loaded();
    // The plug-in has two outputs and the device one channel. A sample of 0.25 is one output's
    // share; 0.5 would mean that both were added to it.
    render(*instrument, 100, 1);
    // Output 0 reaches the one device channel once; output 1 renders into a scratch buffer.
    for (float x : device[0])
        EXPECT_EQ(x, 0.25f);
    // Both outputs onto device channel 1 of 2: they mix there.
    instrument->setOutputPair(1, 1);
    // render() makes new silent buffers, so the 0.5 on channel 1 is the sum of both outputs in
    // this block alone.
    render(*instrument, 50, 2);
    EXPECT_EQ(device[0][49], 0.0f);
    EXPECT_EQ(device[1][49], 0.5f);
    // After the output pair was set the instrument counts as modified.
    EXPECT_TRUE(instrument->modified());
    // A map onto no channel at all, and no device buffers.
    instrument->setOutputPair(-1, 7);
    // Neither -1 nor 7 is a channel of this device, so both outputs are rendered without reaching
    // a device buffer.
    render(*instrument, 50, 2);
    EXPECT_EQ(device[0][0] + device[1][0], 0.0f);
    // With no expectation after it, this call passes by returning. Its 90 frames take three parts,
    // 44, 44 and 2, with no device buffer to write to.
    instrument->process(nullptr, 0, nullptr, 0, 90);
}

TEST_F(VstInstrumentTest, PanicSilencesEveryChannelBeforeTheNextMessage) {
    auto instrument = loaded();
    instrument->receiveMidi(0, 0x90 | 60 << 8 | 100 << 16);
    // The note was queued before the panic but is delivered after it, so it sounds and is not cut
    // off.
    instrument->allNotesOff();
    render(*instrument, 44);
    const auto events = calls(recording::Kind::Dispatch);
    ASSERT_EQ(events.size(), 2u);
    ASSERT_EQ(events[0].events, 16);
    // 0x7BB0 is status 0xB0 with controller 123, All Notes Off, and value 0. The low nibble runs
    // through the 16 channels.
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(events[0].midi[c], 0x7BB0 | c);
    EXPECT_EQ(events[1].events, 1);
    EXPECT_EQ(events[1].midi[0], 0x90 | 60 << 8 | 100 << 16);
    // The panic list does not use up the part's one message: both lists go ahead of the same 44
    // frames.
    EXPECT_EQ(renderTrace(), "E16 E1 P44 ");
}

TEST_F(VstInstrumentTest, AFullQueueDropsTheNewestAndCountsThem) {
    auto instrument = loaded();
    // 300 messages arrive with no render between them. The remainder keeps the controller number
    // below 120, where the channel mode messages begin.
    for (int i = 0; i < 300; ++i)
        instrument->receiveMidi(0, 0xB0 | (i % 120) << 8 | 1 << 16);
    // 255 messages fit, so 300 - 255 = 45 are counted as dropped.
    EXPECT_EQ(instrument->droppedMidiMessages(), 45u);
    // 300 parts are more than the 255 messages need, so whatever was queued has come out by the
    // end.
    render(*instrument, 300 * 44);
    const auto events = calls(recording::Kind::Dispatch);
    ASSERT_EQ(events.size(), 255u);
    EXPECT_EQ(events.front().midi[0], 0xB0 | 0 << 8 | 1 << 16);
    // The last message delivered is number 254, with controller 254 % 120 = 14. The earliest
    // messages were kept and the later ones were lost.
    EXPECT_EQ(events.back().midi[0], 0xB0 | (254 % 120) << 8 | 1 << 16);
}

TEST_F(VstInstrumentTest, WrappersAnswerThePluginAndNothingAfterClose) {
    auto instrument = loaded();
    int width = 0, height = 0;
    EXPECT_EQ(instrument->getEditorRect(width, height), 0);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 300);
    // The window handle is a made-up value. The recorder answers the opening with a size-window
    // request, which is why the listener has one entry next.
    EXPECT_EQ(instrument->openEditor(reinterpret_cast<void*>(0x1234)), 0);
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].opcode, audioMasterSizeWindow);
    EXPECT_EQ(gRequests[0].index, 500);
    EXPECT_EQ(gRequests[0].value, 300);
    void* chunk = nullptr;
    // 14 characters and two zero bytes make the 16 bytes of the chunk.
    EXPECT_EQ(instrument->getChunk(&chunk), 16);
    EXPECT_STREQ(static_cast<const char*>(chunk), "recorded chunk");
    EXPECT_TRUE(instrument->programsAreChunks());
    EXPECT_EQ(instrument->getNumParams(), 7);
    EXPECT_FLOAT_EQ(instrument->getParameter(5), 0.05f);
    instrument->setKnobMode(2);
    instrument->setSampleRate(48000.0f);
    const auto sent = calls(recording::Kind::Dispatch);
    ASSERT_GE(sent.size(), 2u);
    // Read from the end of the log, because the wrapper calls above were recorded as well and
    // their number does not matter here.
    EXPECT_EQ(sent[sent.size() - 2].opcode, effSetEditKnobMode);
    EXPECT_EQ(sent[sent.size() - 2].value, 2);
    EXPECT_EQ(sent.back().opcode, effSetSampleRate);
    EXPECT_EQ(sent.back().opt, 48000.0f);

    log().clear();
    // The editor was opened above and is still open, so closing has to shut it before the plug-in
    // itself is closed.
    instrument->close();
    const auto closing = calls(recording::Kind::Dispatch);
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0].opcode, effEditClose);
    EXPECT_EQ(closing[1].opcode, effClose);
    log().clear();
    EXPECT_EQ(instrument->getEditorRect(width, height), standalone::kNoPlugin);
    EXPECT_EQ(instrument->dispatch(effEditIdle, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(instrument->getNumParams(), 0);
    EXPECT_EQ(instrument->getParameter(1), 0.0f);
    // A message received and a block rendered after the close must not reach the plug-in. The
    // count below covers calls of all kinds, processing included.
    instrument->receiveMidi(0, 0x90 | 60 << 8 | 1 << 16);
    render(*instrument, 88);
    EXPECT_EQ(log().count.load(), 0);
}

TEST_F(VstInstrumentTest, LoadErrorsAndProductNames) {
    // Three ways to fail after the name was found: no library path at all, a library that loads
    // but is no plug-in, and a working library whose `main` is told below to misbehave.
    install("NoLibrary", "");
    install("NoEntry", "/lib/x86_64-linux-gnu/libm.so.6");
    install("Nothing");
    struct Case {
        const char* name;
        int result;
        int messageBoxes;
    };
    const Case cases[] = {
        {"recorder", 0, 0},                         // names compare without regard to case
        {"Unknown", standalone::kNoSuchProduct, 0}, // no fallback to the first product
        {"../Recorder", standalone::kNoSuchProduct, 0},
        {"Re/corder", standalone::kNoSuchProduct, 0},
        {"Re\\corder", standalone::kNoSuchProduct, 0},
        {"Recorder\n", standalone::kNoSuchProduct, 0},
        {"", standalone::kNoSuchProduct, 0},
        {"NoLibrary", standalone::kLibraryMissing, 1},
        {"NoEntry", standalone::kLibraryMissing, 0},
    };
    for (const Case& c : cases) {
        // The messages of earlier cases stay in the list, so each case compares the growth. A
        // missing library shows a message box, while a library without the entry point gives the
        // same result silently.
        const auto before = dialogs.messages().size();
        VstInstrument instrument(0, clock);
        EXPECT_EQ(instrument.load(c.name), c.result) << c.name;
        EXPECT_EQ(dialogs.messages().size() - before, static_cast<std::size_t>(c.messageBoxes))
            << c.name;
    }
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, "Could not load dll");
    EXPECT_EQ(dialogs.messages().back().caption, "2"); // file not found
    // The length is given so that the zero byte and the "x" stay in the string. Compared as a C
    // string it would equal "Recorder" and be found.
    std::string withNul("Recorder\0x", 10);
    EXPECT_EQ(VstInstrument(0, clock).load(withNul), standalone::kNoSuchProduct);

    log().mainAnswersNull.store(true);
    EXPECT_EQ(VstInstrument(0, clock).load("Nothing"), standalone::kNoEffectRecord);
    // Switched off again so that the next load gets a record and fails because of its 100000
    // outputs instead.
    log().mainAnswersNull.store(false);
    log().outputs.store(100000);
    EXPECT_EQ(VstInstrument(0, clock).load("Nothing"), standalone::kNoEffectRecord);
}

TEST_F(VstInstrumentTest, ProductsComeFromTheVendorKeyOnly) {
    // Beside "Recorder" this is the one key that counts. The others have a relative folder, lie
    // one level too deep, belong to another vendor or have no "installdir" value.
    platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                    "SOFTWARE\\Velmora\\RL33P", "installdir", "/opt/rl");
    platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                    "SOFTWARE\\Velmora\\Relative", "installdir", "opt/rel");
    platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                    "SOFTWARE\\Velmora\\Deep\\Key", "installdir", "/opt/deep");
    platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                    "SOFTWARE\\Other\\Thing", "installdir", "/opt/other");
    platform::registry::writeString(platform::registry::Hive::LocalMachine,
                                    "SOFTWARE\\Velmora\\NoDir", "other", "/opt/nodir");
    // The keys were written directly, so the product list has to be read again.
    standalone::scanInstalledProducts();
    ASSERT_EQ(standalone::countInstalledProducts(), 2);
    EXPECT_EQ(standalone::installedProduct(0)->name, "Recorder");
    EXPECT_EQ(standalone::installedProduct(1)->name, "RL-33P");
    // The library is named after the product name "RL-33P" and not after the registry key "RL33P".
    EXPECT_EQ(standalone::productLibraryPath(*standalone::installedProduct(1)),
              "/opt/rl/RL-33P.so");
    EXPECT_NE(standalone::findInstalledProduct("rl-33p"), nullptr);
    EXPECT_EQ(standalone::installedProduct(2), nullptr);
}

} // namespace
