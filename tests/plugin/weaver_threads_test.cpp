// Automation and editor changes from two threads while a third renders: no data race, no lost
// cable, and the engine's sources end as the last values set.
#include "tests/plugin/weaver_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace weaver_test;

// Drives one plug-in instance from three threads at once: an audio thread that renders until a
// shared stop flag is set, an automation thread that writes parameters, and the test's own thread,
// which writes other parameters or saves and reloads state. Results are read once the writing is
// over or from the test's own thread.
class WeaverThreadsTest : public InstallFixture {};

TEST_F(WeaverThreadsTest, ParameterChangesWhileRendering) {
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(256), right(256), inL(256), inR(256);
        float* outs[2] = {left.data(), right.data()};
        float* ins[2] = {inL.data(), inR.data()};
        while (!stop.load()) {
            weaver->processReplacing(ins, outs, 256);
            (void)weaver->getParameter(0);
        }
    });
    std::thread automation([&] {
        for (int i = 0; i < 2000; ++i) {
            // The modulo keeps these indices within 0 to 343, clear of 381 and 588 to 591, which
            // the test's thread writes. That is why the final value of 588 is predictable.
            weaver->setParameterAutomated(i % 344, static_cast<float>(i % 100) / 100.0f);
            weaver->setParameter(798, static_cast<float>(i % 14) / 13.0f);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        weaver->setParameter(588 + i % 4, static_cast<float>(i % 159));
        weaver->setParameter(381, static_cast<float>(i % 3) / 3.0f);
        (void)weaver->getParameter(588);
    }
    weaver->setParameter(588, 94.0f);
    // Automation is joined first so that rendering overlaps all of its writes. The flag must be
    // set before audio.join(), since the render loop ends on nothing else.
    automation.join();
    stop.store(true);
    audio.join();
    EXPECT_EQ(weaver->getInputSource(0), 94);
    EXPECT_EQ(weaver->getParameter(588), 94.0f);
}

TEST_F(WeaverThreadsTest, ChunksAndPresetLoadsWhileAutomating) {
    auto weaver = make();
    ASSERT_NE(weaver, nullptr);
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        for (int i = 0; !stop.load(); ++i) {
            weaver->setParameterAutomated(i % 344, static_cast<float>(i % 100) / 100.0f);
            char text[256] = {};
            weaver->getParameterDisplay(i % 344, text);
        }
    });
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        float* outs[2] = {left.data(), right.data()};
        while (!stop.load())
            weaver->processReplacing(nullptr, outs, 128);
    });
    // Checks in this loop are EXPECT, not ASSERT: returning early would destroy joinable threads,
    // which calls std::terminate.
    for (int i = 0; i < 20; ++i) {
        void* data = nullptr;
        const VstInt32 size = weaver->getChunk(&data);
        // Copies the chunk so that setChunk reads the test's own memory, not the buffer getChunk
        // handed out.
        const std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data),
                                              static_cast<std::uint8_t*>(data) + size);
        EXPECT_EQ(weaver->setChunk(const_cast<std::uint8_t*>(bytes.data()), size), 0);
        EXPECT_EQ(weaver->loadPatch(), 0);
        char name[25] = {};
        weaver->getProgramName(name);
        EXPECT_STREQ(name, "defaut");
    }
    stop.store(true);
    automation.join();
    audio.join();
}

} // namespace
