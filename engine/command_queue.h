// CommandQueue: a bounded lock-free queue of fixed-size records, preallocated at init. Any number
// of threads push; one thread at a time pops (the thread that holds the engine, see
// SynthEngine). Cells carry sequence numbers, so a push never waits on a pop and neither
// allocates. A full queue refuses the push; the caller decides what to do (SynthEngine drains it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace engine {

template <class T> class CommandQueue {
public:
    // Thread: UI, while no other thread uses the queue. false when out of memory.
    bool allocate(std::size_t capacity) {
        release();
        if (capacity == 0) return false;
        cells_.reset(new (std::nothrow) Cell[capacity]);
        if (!cells_) return false;
        capacity_ = capacity;
        for (std::size_t k = 0; k < capacity; ++k)
            cells_[k].seq.store(k, std::memory_order_relaxed);
        head_.store(0, std::memory_order_relaxed);
        tail_.store(0, std::memory_order_relaxed);
        return true;
    }
    // Thread: UI, while no other thread uses the queue.
    void release() noexcept {
        cells_.reset();
        capacity_ = 0;
    }
    bool allocated() const noexcept { return cells_ != nullptr; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Thread: any. false when the queue is full (or not allocated).
    bool tryPush(const T& value) noexcept {
        if (!cells_) return false;
        std::size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos % capacity_];
            const std::size_t seq = cell.seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.seq.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // Thread: the one consumer at a time. false when empty.
    bool tryPop(T& out) noexcept {
        if (!cells_) return false;
        std::size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos % capacity_];
            const std::size_t seq = cell.seq.load(std::memory_order_acquire);
            const auto diff =
                static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    out = cell.value;
                    cell.seq.store(pos + capacity_, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell {
        std::atomic<std::size_t> seq{0};
        T value{};
    };
    std::unique_ptr<Cell[]> cells_;
    std::size_t capacity_ = 0;
    alignas(64) std::atomic<std::size_t> tail_{0};
    alignas(64) std::atomic<std::size_t> head_{0};
};

} // namespace engine
