// SeqSlot: one small record handed from one writer at a time to any number of readers without a
// lock. The writer never waits; a reader that meets a write in progress, or a write that
// overtook its read, sees tryRead fail and may try again. The record is copied word by word as
// atomics between two loads of a sequence number that is odd while a write runs.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>
#include <type_traits>

namespace tw::plugin {

template <class T> class SeqSlot {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    static constexpr std::size_t kWords = sizeof(T) / 4;

public:
    // Thread: the one writer at a time (the caller serialises writers).
    void write(const T& value) noexcept {
        const auto words = std::bit_cast<std::array<std::uint32_t, kWords>>(value);
        // Odd before any word changes; each word released after it, so a reader that sees a new
        // word sees the odd number too.
        const std::uint32_t s = seq_.fetch_add(1, std::memory_order_acq_rel);
        for (std::size_t w = 0; w < kWords; ++w)
            words_[w].store(words[w], std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }
    // Thread: any; never waits. false when a write was in progress or overtook the read.
    bool tryRead(T& out) const noexcept {
        const std::uint32_t s = seq_.load(std::memory_order_acquire);
        if ((s & 1u) != 0) return false;
        std::array<std::uint32_t, kWords> words;
        // Acquire loads: the second look at the number cannot move before them.
        for (std::size_t w = 0; w < kWords; ++w)
            words[w] = words_[w].load(std::memory_order_acquire);
        if (seq_.load(std::memory_order_acquire) != s) return false;
        out = std::bit_cast<T>(words);
        return true;
    }
    // Thread: any but audio: tries until a whole record is read.
    T read() const noexcept {
        T value;
        while (!tryRead(value))
            std::this_thread::yield();
        return value;
    }

private:
    std::atomic<std::uint32_t> seq_{0};
    std::array<std::atomic<std::uint32_t>, kWords> words_{};
};

} // namespace tw::plugin
