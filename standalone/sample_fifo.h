// A float ring between the render and the device, one per audio channel. Equal indexes mean
// empty, so a FIFO of `size` samples holds at most size - 1, and the free counts never offer
// the last slot. Regions are handed out as pointers
// into the ring (a first part up to the end and a second part from the start), so the render
// writes straight into the ring's memory. Without a buffer every region is empty and every
// count 0.
// Thread: allocate/release on the user-interface thread while the device is stopped; the rest
// on the device thread.
#pragma once

#include <cstdint>
#include <memory>

namespace standalone {

struct FifoRegion {
    float* first = nullptr;
    int firstLength = 0;
    float* second = nullptr;
    int secondLength = 0;
};

class SampleFifo {
public:
    // Frees the old buffer; for size 1 or more allocates size zeroed samples holding `prefill`
    // samples of silence. False when the memory cannot be had (the FIFO is then without buffer).
    bool allocate(int size, int prefill);
    void release();

    int size() const noexcept { return size_; }
    int readIndex() const noexcept { return read_; }
    int writeIndex() const noexcept { return write_; }
    const float* data() const noexcept { return buffer_.get(); }

    int fillCount() const noexcept;
    int contiguousFree() const noexcept;
    int contiguousFill() const noexcept;

    // The n samples from the write (read) index; the index advances by n modulo the size.
    FifoRegion writeRegion(int n) noexcept;
    FifoRegion readRegion(int n) noexcept;
    // Advances the read index by n; copies the n samples to `destination` when one is given.
    void readInto(float* destination, int n) noexcept;
    // One channel of an interleaved 16-bit stereo buffer: destination[offset + 2k], k < count.
    void readInt16(std::int16_t* destination, int offset, int count) noexcept;

    // One step of gathering the filled samples into one piece, in place; true when done.
    bool compactStep() noexcept;
    // True when at least n filled samples lie in one piece (after compacting when needed).
    bool ensureContiguous(int n) noexcept;

private:
    FifoRegion region(int& index, int n) noexcept;

    std::unique_ptr<float[]> buffer_;
    int size_ = 0;
    int read_ = 0;
    int write_ = 0;
};

} // namespace standalone
