// A ring of 256 packed MIDI short messages (status in bits 0-7, data 1 in bits 8-15, data 2 in
// bits 16-23) from the MIDI thread to the device thread. One slot stays free, so 255 messages
// can wait; a push into a full ring drops the new message and counts it. 0 is never a message:
// pop answers 0 when the ring is empty.
// Thread: push from one writer thread, pop/drain from one reader thread; no lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace standalone {

class MidiEventQueue {
public:
    static constexpr int kSize = 256;

    bool push(std::int32_t message) noexcept {
        const int w = write_.load(std::memory_order_relaxed);
        const int next = (w + 1) % kSize;
        if (next == read_.load(std::memory_order_acquire)) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        ring_[w] = message;
        write_.store(next, std::memory_order_release);
        return true;
    }

    std::int32_t pop() noexcept {
        const int r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return 0;
        const std::int32_t message = ring_[r];
        read_.store((r + 1) % kSize, std::memory_order_release);
        return message;
    }

    // Reader: forgets every waiting message.
    void drain() noexcept {
        read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
    }

    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    std::int32_t ring_[kSize] = {};
    std::atomic<int> read_{0};
    std::atomic<int> write_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace standalone
