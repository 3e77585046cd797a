// Instruments created and removed, with the table growing, while a render thread pumps the
// device and a MIDI thread sends notes: no data race (ThreadSanitizer), no instrument used after
// it was closed (AddressSanitizer), and the render thread neither allocates nor locks.
#include "standalone/application.h"
#include "tests/standalone/fakes.h"
#include "tests/standalone/products_fixture.h"
#include "tests/support/rtcheck/rtcheck.h"

#include <atomic>
#include <thread>

namespace {

using namespace standalone_test;
using standalone::Application;

class ApplicationThreadsTest : public ProductsFixture {};

TEST_F(ApplicationThreadsTest, InstrumentsComeAndGoWhileRenderAndMidiRun) {
    install("Recorder");
    // The render thread processes without pause, so its process calls are kept out of the shared
    // log.
    log().recordProcess.store(false);
    FakeClock clock;
    Application app(clock);
    auto manager = std::make_unique<FakeManager>("Direct X", 2, 1, 100, 1000);
    FakeManager* device = manager.get();
    auto system = std::make_unique<FakeMidiSystem>(std::initializer_list<std::string>{"Keys"});
    FakeMidiSystem* midi = system.get();
    app.start(nullptr, {{std::move(manager), nullptr}, std::move(system)});
    ASSERT_EQ(app.openDevice(0), 0);

    std::atomic<bool> running{true};
    std::atomic<long> ticks{0};
    // Not atomic: the render thread writes it once at its end, and it is read only after the join.
    rtcheck::Counts renderCounts;
    std::thread render([&] {
        rtcheck::Scope scope;
        while (running.load()) {
            device->tick();
            ticks.fetch_add(1);
        }
        renderCounts = scope.counts();
    });
    std::thread notes([&] {
        for (int i = 0; running.load(); ++i) {
            midi->send(0, {0x90, 40 + i % 40, 100});
            midi->send(0, {0x80, 40 + i % 40, 0});
            midi->send(0, {0xF8});
        }
    });

    for (int round = 0; round < 60; ++round) {
        // One to seven new instruments join the survivors of earlier rounds, which pushes the
        // table past four slots.
        for (int i = 0; i < 1 + round % 7; ++i)
            ASSERT_GE(app.createInstrument("Recorder"), 0);
        app.setMidiChannel(round % 3, round % 17);
        app.setOutputPair(round % 4, round % 3, 1);
        app.allNotesOff();
        // Alternates between even and odd slots, leaving holes for the next round to fill. The
        // limit is read anew each time because removals can lower it.
        for (int slot = round % 2; slot <= app.highestSlot(); slot += 2)
            app.removeInstrument(slot);
        // A tick may already be under way when the count is read. Waiting for two more ensures
        // that at least one whole tick ran after the changes.
        const long seen = ticks.load();
        while (ticks.load() < seen + 2)
            std::this_thread::yield();
    }
    running.store(false);
    // Both threads use objects owned by the application, so they must end before stop().
    render.join();
    notes.join();
    EXPECT_GT(app.capacity(), 4);
    app.stop();
    EXPECT_EQ(log().instancesAlive.load(), 0);
    // Allocations are checked only where the checker can observe them, locks in every build.
    if (rtcheck::allocationsObserved()) {
        EXPECT_EQ(renderCounts.allocations, 0u);
    }
    EXPECT_EQ(renderCounts.locks, 0u);
}

} // namespace
