/*
 * Keeps a float ring in one heap block with a read and a write index that wrap at the size.
 * Writers and readers take regions through one shared helper, which moves the index as it hands
 * out the pointers, so the memory must be filled or used before the other side reaches it. When a
 * caller needs its samples in one piece, the compacting code rotates them inside the same block
 * without a second buffer.
 */
#include "standalone/sample_fifo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace standalone {

// A size below 1 counts as success and leaves no buffer. The prefill is cut to size - 1, because a
// write index equal to the size would be out of range: size 8 with prefill 8 gives write index 7.
bool SampleFifo::allocate(int size, int prefill) {
    release();
    if (size < 1) return true;
    buffer_.reset(new (std::nothrow) float[static_cast<std::size_t>(size)]());
    if (!buffer_) return false;
    size_ = size;
    read_ = 0;
    write_ = std::clamp(prefill, 0, size - 1);
    return true;
}

void SampleFifo::release() {
    buffer_.reset();
    size_ = read_ = write_ = 0;
}

// A wrapped fill adds the size back: size 8, read 6, write 2 gives 2 - 6 + 8 = 4.
int SampleFifo::fillCount() const noexcept {
    if (!buffer_) return 0;
    return write_ >= read_ ? write_ - read_ : write_ - read_ + size_;
}

int SampleFifo::contiguousFree() const noexcept {
    if (!buffer_) return 0;
    // One slot always stays free: a FIFO written full would read as empty.
    return write_ >= read_ ? size_ - write_ - (read_ == 0 ? 1 : 0) : read_ - write_ - 1;
}

int SampleFifo::contiguousFill() const noexcept {
    if (!buffer_) return 0;
    return write_ < read_ ? size_ - read_ : write_ - read_;
}

// The index moves by n even when the caller ignores the result. Fill and free counts are not
// checked here, so callers must ask those first. Size 8, index 6, n 5 gives 2 samples at the end,
// 3 from the start, and index 3.
FifoRegion SampleFifo::region(int& index, int n) noexcept {
    FifoRegion r;
    if (!buffer_ || n <= 0) return r;
    n = std::min(n, size_);
    r.first = buffer_.get() + index;
    r.firstLength = std::min(size_ - index, n);
    r.secondLength = n - r.firstLength;
    if (r.secondLength > 0) r.second = buffer_.get();
    index = (index + n) % size_;
    return r;
}

FifoRegion SampleFifo::writeRegion(int n) noexcept {
    return region(write_, n);
}

FifoRegion SampleFifo::readRegion(int n) noexcept {
    return region(read_, n);
}

// The region is taken before the null test, so a null destination skips n samples.
void SampleFifo::readInto(float* destination, int n) noexcept {
    const FifoRegion r = readRegion(n);
    if (destination == nullptr) return;
    if (r.firstLength > 0)
        std::memcpy(destination, r.first, static_cast<std::size_t>(r.firstLength) * sizeof(float));
    if (r.secondLength > 0)
        std::memcpy(destination + r.firstLength, r.second,
                    static_cast<std::size_t>(r.secondLength) * sizeof(float));
}

void SampleFifo::readInt16(std::int16_t* destination, int offset, int count) noexcept {
    if (!buffer_) return;
    for (int k = 0; k < count; ++k) {
        float x = buffer_[static_cast<std::size_t>(read_)];
        // The render clamps; a value from elsewhere must still never overflow the conversion.
        x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
        // Full scale maps to 32767 and -32767, and the cast cuts toward zero: 0.5 becomes 16383.
        destination[offset + 2 * k] = static_cast<std::int16_t>(x * 32767.0f);
        read_ = (read_ + 1) % size_;
    }
}

bool SampleFifo::compactStep() noexcept {
    if (!buffer_) return true;
    float* b = buffer_.get();
    if (read_ == write_) {
        read_ = write_ = 0;
        return true;
    }
    // An unwrapped fill slides to the end of the ring, so writing can go on from index 0.
    if (read_ < write_) {
        const int filled = write_ - read_;
        std::memmove(b + size_ - filled, b + read_,
                     static_cast<std::size_t>(filled) * sizeof(float));
        read_ = read_ + size_ - write_;
        write_ = 0;
        return true;
    }
    // Both indexes advance by step, so the gap stays the same while the upper part shrinks. Size
    // 8, read 6, write 2 gives step 2 and ends at read 0, write 4. With read 3, write 2 the gap
    // allows only 1 sample a step, so more calls follow.
    const int gap = read_ - write_;
    const int upper = size_ - read_;
    const int step = std::min(gap, upper);
    // Lower part up (it stays below the upper part: write + step <= read), then the upper
    // part's last `step` samples to the start, then the rest of the upper part up to the end.
    std::memmove(b + step, b, static_cast<std::size_t>(write_) * sizeof(float));
    std::memcpy(b, b + size_ - step, static_cast<std::size_t>(step) * sizeof(float));
    std::memmove(b + read_ + step, b + read_,
                 static_cast<std::size_t>(upper - step) * sizeof(float));
    read_ = (read_ + step) % size_;
    write_ = (write_ + step) % size_;
    return step == upper;
}

// With n of 0 the shortcut is skipped and the ring is compacted regardless. The loop ends because
// each unfinished step moves at least one sample out of the upper part.
bool SampleFifo::ensureContiguous(int n) noexcept {
    if (n != 0 && contiguousFill() >= n) return true;
    while (!compactStep()) {
    }
    return contiguousFill() >= n;
}

} // namespace standalone
