// A grace-period gate between readers that must never wait (the device thread, the MIDI thread)
// and one writer that may (the user-interface thread). A reader holds a Pass while it uses what
// the gate protects; the writer first unpublishes a thing (empties a slot, swaps a table,
// clears a callback), then calls waitForReaders(), after which no reader still holds a pass
// taken before the unpublishing, so the thing may be closed or freed.
//
// Two counters and an epoch: readers count themselves in under the current epoch; the writer
// flips the epoch and waits for the old epoch's count to drain, while new readers count under
// the new one, so a steady stream of readers cannot starve it. Readers take no lock and never
// wait: entering is a counter increment and a check (retried only across a flip).
// Thread: Pass from any number of reader threads; waitForReaders from one writer at a time.
#pragma once

#include <atomic>
#include <thread>

namespace standalone {

class QuiescentGate {
public:
    class Pass {
    public:
        explicit Pass(QuiescentGate& gate) noexcept : gate_(gate) {
            for (;;) {
                epoch_ = gate_.epoch_.load();
                gate_.readers_[epoch_].fetch_add(1);
                if (gate_.epoch_.load() == epoch_) return;
                gate_.readers_[epoch_].fetch_sub(1);
            }
        }
        ~Pass() { gate_.readers_[epoch_].fetch_sub(1); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        QuiescentGate& gate_;
        int epoch_ = 0;
    };

    // Writer: returns once every pass taken before the call has ended.
    void waitForReaders() noexcept {
        const int old = epoch_.load();
        epoch_.store(1 - old);
        while (readers_[old].load() != 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> epoch_{0};
    std::atomic<int> readers_[2] = {0, 0};
};

} // namespace standalone
