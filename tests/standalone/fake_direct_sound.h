// A device of the DirectSound role for tests: a scripted device list, a secondary buffer whose
// play cursor the test sets, a record of every lock, and a timer the test fires by hand.
#pragma once

#include "standalone/direct_sound.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace standalone_test {

namespace ds = standalone::ds;

// The test owns this state, and the fake system, device and buffer each hold a reference to it, so
// it must outlive them. The sound memory lives here and not in the buffer, so the test can still
// read it once the buffer is gone.
struct FakeSoundState {
    std::vector<unsigned char> memory;
    int cursorBytes = 0;
    bool playing = false;
    int playRefusals = 0; // Play fails this many more times
    struct Lock {
        int offset, bytes, firstBytes, secondBytes;
    };
    std::vector<Lock> locks;
    bool failDevice = false, failPrimary = false, failSecondary = false, failCooperative = false;
    bool failTimer = false;
    ds::System::TimerCallback timer = nullptr;
    void* timerUser = nullptr;
    int timersKilled = 0;
    // The frame at `frame` of the secondary buffer: left and right.
    std::int16_t sample(int frame, int channel) const {
        // Copied as bytes because the memory is a plain byte array. Frame 10, channel 1 reads
        // bytes 42 and 43. Nothing checks the range: the frame must lie below memory.size() / 4.
        std::int16_t v = 0;
        std::memcpy(&v, memory.data() + frame * 4 + channel * 2, 2);
        return v;
    }
};

class FakeSoundBuffer final : public ds::SoundBuffer {
public:
    FakeSoundBuffer(FakeSoundState& state, int bytes) : state_(state) {
        // Filled with a value other than silence, so a region nobody wrote shows up: its samples
        // read -4370, not 0. A second buffer on the same state starts the memory afresh.
        state_.memory.assign(static_cast<std::size_t>(bytes), 0xEE);
    }
    bool lock(int offset, int bytes, void** first, int* firstBytes, void** second,
              int* secondBytes) override {
        // A range past the end wraps to the start: in 4096 bytes, 200 bytes at offset 4000 become
        // 96 at the end and 104 from the beginning. The offset must lie within the buffer and the
        // length must not exceed its size, as neither is checked.
        const int size = static_cast<int>(state_.memory.size());
        *first = state_.memory.data() + offset;
        *firstBytes = std::min(bytes, size - offset);
        *secondBytes = bytes - *firstBytes;
        *second = *secondBytes > 0 ? state_.memory.data() : nullptr;
        state_.locks.push_back({offset, bytes, *firstBytes, *secondBytes});
        return true;
    }
    void unlock() override {}
    bool play() override {
        // With playRefusals at 2, two calls fail and the third starts playing.
        if (state_.playRefusals > 0) {
            --state_.playRefusals;
            return false;
        }
        state_.playing = true;
        return true;
    }
    void stop() override { state_.playing = false; }
    bool playCursor(int& bytes) override {
        bytes = state_.cursorBytes;
        return true;
    }

private:
    FakeSoundState& state_;
};

class FakeSoundDevice final : public ds::Device {
public:
    explicit FakeSoundDevice(FakeSoundState& state) : state_(state) {}
    bool setCooperativeLevel(void*) override { return !state_.failCooperative; }
    bool createPrimaryBuffer() override { return !state_.failPrimary; }
    void releasePrimaryBuffer() override {}
    std::unique_ptr<ds::SoundBuffer> createSecondaryBuffer(int bytes) override {
        if (state_.failSecondary) return nullptr;
        return std::make_unique<FakeSoundBuffer>(state_, bytes);
    }

private:
    FakeSoundState& state_;
};

class FakeSoundSystem final : public ds::System {
public:
    explicit FakeSoundSystem(FakeSoundState& state) : state_(state) {}
    std::vector<ds::DeviceEntry> enumerate() override {
        return {{false, "", "Primary Sound Driver", ""},
                {true, "hw:0", "Speakers", "snd"},
                {true, "hw:1", "Headphones", "snd"},
                {true, "null", "Discard all samples", "snd"}};
    }
    std::unique_ptr<ds::Device> createDevice(const std::string&) override {
        if (state_.failDevice) return nullptr;
        return std::make_unique<FakeSoundDevice>(state_);
    }
    bool beginPeriod() override { return true; }
    void endPeriod() override {}
    int startTimer(int, TimerCallback callback, void* user) override {
        // A refusal returns 0 and keeps the stored callback. There is room for one timer, so a
        // second start replaces the first and killTimer can ignore the id.
        if (state_.failTimer) return 0;
        state_.timer = callback;
        state_.timerUser = user;
        return 7;
    }
    void killTimer(int) override {
        ++state_.timersKilled;
        state_.timer = nullptr;
    }
    // One period of the 1 ms timer.
    void fire() {
        if (state_.timer != nullptr) state_.timer(state_.timerUser);
    }

private:
    FakeSoundState& state_;
};

} // namespace standalone_test
