// Sequencer buttons applied on several threads at once act once per crossing of the half.
#include "apply_test_support.h"

#include <atomic>
#include <thread>

namespace tw::plugin::testing {
namespace {

// Four threads apply the same stored button value, 1.0, through one shared record, target and
// button memory, and a single send must come out. Each thread has its own message and context, so
// only the shared memory can tell the threads that the press was already handled. The target just
// counts sends, atomically.
class CountingTarget final : public ApplyTarget {
public:
    void send(const engine::EngineMessage&, int) noexcept override { sends.fetch_add(1); }
    void notifyEditor(ParameterIndex, float) noexcept override {}
    bool vowelBand(int, float&, float&, float&) noexcept override { return false; }
    std::atomic<int> sends{0};
};

TEST(ButtonThreads, ConcurrentReapplicationsActOnce) {
    const Param button("SET_PAS2_SEQUENCEUR");
    for (int round = 0; round < 50; ++round) {
        ProgramRecord record{};
        record.storeParameter(button.index, 1.0f);
        SequencerButtonMemory buttons{};
        CountingTarget target;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                engine::EngineMessage message;
                ApplyContext ctx{message, target, buttons};
                ctx.reapplying = true;
                // Holds the threads until all four exist, so that their calls overlap instead of
                // running one after another.
                while (!go.load()) {
                }
                applyModuleParameter(button.index, record, ctx);
            });
        go.store(true);
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(target.sends.load(), 1) << "round " << round;
        // Slot 6 belongs to SET_PAS2_SEQUENCEUR; 1 means pressed.
        EXPECT_EQ(buttons[6], 1);
    }
}

} // namespace
} // namespace tw::plugin::testing
