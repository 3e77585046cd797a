/*
 * Plays a looping memory buffer through ALSA behind the ds interfaces. The client fills plain
 * memory through lock(), while a feeder thread copies it to the PCM at a steady pace and publishes
 * its read position for playCursor(). The device sets the format in createPrimaryBuffer(), which
 * has to succeed before play(). Its buffers borrow its PCM handle, so they must be destroyed
 * before the device closes it. Periodic timers run on threads of their own and call back there.
 */
#include "standalone/alsa_direct_sound.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace standalone {
namespace {

constexpr int kFeedFrames = 220; // 5 ms at 44100 Hz
constexpr long kNanosPerSecond = 1000000000L;

// The loop carries as many seconds as needed: 2.9 s plus 1.5 s carries twice and gives 4.4 s. A
// negative nanos is not normalised.
void addNanos(timespec& t, long nanos) {
    t.tv_nsec += nanos;
    while (t.tv_nsec >= kNanosPerSecond) {
        t.tv_nsec -= kNanosPerSecond;
        ++t.tv_sec;
    }
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

class LoopBuffer final : public ds::SoundBuffer {
public:
    LoopBuffer(snd_pcm_t* pcm, int bytes) : pcm_(pcm), memory_(static_cast<std::size_t>(bytes)) {}
    ~LoopBuffer() override { stop(); }

    // Returns pointers straight into the loop, split in two where the range passes its end: with
    // 1000 bytes, offset 900 and length 300 give 100 bytes there and 200 at the start. The feeder
    // is not held back meanwhile, so unlock() has nothing to release.
    bool lock(int offset, int bytes, void** first, int* firstBytes, void** second,
              int* secondBytes) override {
        const int size = static_cast<int>(memory_.size());
        if (offset < 0 || offset >= size || bytes < 0 || bytes > size) return false;
        *first = memory_.data() + offset;
        *firstBytes = std::min(bytes, size - offset);
        *secondBytes = bytes - *firstBytes;
        *second = *secondBytes > 0 ? memory_.data() : nullptr;
        return true;
    }
    void unlock() override {}

    bool play() override {
        // A second play() must not reach the assignment below, since assigning to a running
        // std::thread ends the program. The cursor is kept, so playing resumes where stop() left
        // it.
        if (feeding_.exchange(true)) return true;
        feeder_ = std::thread([this] { feed(); });
        return true;
    }
    void stop() override {
        if (!feeding_.exchange(false)) return;
        // Join first, so that no write is under way when the PCM is dropped. Dropping discards the
        // queued sound, and preparing makes the PCM accept writes again.
        feeder_.join();
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }
    bool playCursor(int& bytes) override {
        bytes = cursor_.load(std::memory_order_acquire);
        return true;
    }

private:
    void write(const unsigned char* from, int frames) {
        while (frames > 0) {
            const snd_pcm_sframes_t n =
                snd_pcm_writei(pcm_, from, static_cast<snd_pcm_uframes_t>(frames));
            if (n < 0) {
                // Recovers from an underrun or a suspend and retries the same frames. On other
                // errors the rest of this chunk is given up, yet feed() still advances the cursor.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;
                continue;
            }
            from += n * ds::kFrameBytes;
            frames -= static_cast<int>(n);
        }
    }

    void feed() {
        const int size = static_cast<int>(memory_.size());
        const long period = static_cast<long>(kFeedFrames) * kNanosPerSecond / ds::kRate;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (feeding_.load()) {
            const int at = cursor_.load(std::memory_order_relaxed);
            const int bytes = kFeedFrames * ds::kFrameBytes;
            // In a loop of 1000 frames with the cursor at frame 900, this writes 100 frames, then
            // 120 from the start, and leaves the cursor at 120.
            const int first = std::min(bytes, size - at);
            write(memory_.data() + at, first / ds::kFrameBytes);
            if (bytes > first) write(memory_.data(), (bytes - first) / ds::kFrameBytes);
            cursor_.store((at + bytes) % size, std::memory_order_release);
            // Counting from the last deadline, not from the time of waking, keeps small delays
            // from adding up.
            addNanos(next, period);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // After a long stall, pace from now instead of catching up in a burst.
            timespec late = next;
            addNanos(late, 20 * period);
            if (before(late, now)) next = now;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }

    snd_pcm_t* pcm_;
    std::vector<unsigned char> memory_;
    // Byte offset of the next frame to feed, not of the one being heard, as ALSA still queues
    // sound behind it.
    std::atomic<int> cursor_{0};
    std::atomic<bool> feeding_{false};
    std::thread feeder_;
};

class AlsaDevice final : public ds::Device {
public:
    explicit AlsaDevice(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaDevice() override { snd_pcm_close(pcm_); }
    bool setCooperativeLevel(void*) override { return true; }
    bool createPrimaryBuffer() override {
        // The 1 allows ALSA to resample, and 50000 asks for 50 ms of latency in microseconds,
        // about ten feeds.
        return snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                  ds::kRate, 1, 50000) == 0;
    }
    void releasePrimaryBuffer() override {}
    std::unique_ptr<ds::SoundBuffer> createSecondaryBuffer(int bytes) override {
        // Whole frames only, so the feeder's divisions by the frame size leave no remainder at the
        // wrap.
        if (bytes <= 0 || bytes % ds::kFrameBytes != 0) return nullptr;
        return std::make_unique<LoopBuffer>(pcm_, bytes);
    }

private:
    snd_pcm_t* pcm_;
};

class AlsaSystem final : public ds::System {
public:
    ~AlsaSystem() override {
        for (auto& [id, timer] : timers_)
            stopTimer(*timer);
    }

    std::vector<ds::DeviceEntry> enumerate() override {
        std::vector<ds::DeviceEntry> entries;
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) < 0) return entries;
        for (void** h = hints; *h != nullptr; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* description = snd_device_name_get_hint(*h, "DESC");
            char* direction = snd_device_name_get_hint(*h, "IOID");
            // ALSA gives no IOID for a device that both plays and records, so null counts as an
            // output.
            if (name != nullptr &&
                (direction == nullptr || std::strcmp(direction, "Output") == 0)) {
                ds::DeviceEntry e;
                e.identifier = name;
                std::string text = description != nullptr ? description : name;
                e.description = text.substr(0, text.find('\n'));
                e.module = "ALSA";
                entries.push_back(std::move(e));
            }
            std::free(name);
            std::free(description);
            std::free(direction);
        }
        snd_device_name_free_hint(hints);
        return entries;
    }

    std::unique_ptr<ds::Device> createDevice(const std::string& identifier) override {
        snd_pcm_t* pcm = nullptr;
        // Mode 0 is blocking, so the feeder's writes wait for room in the queue.
        if (snd_pcm_open(&pcm, identifier.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
        return std::make_unique<AlsaDevice>(pcm);
    }

    bool beginPeriod() override { return true; }
    void endPeriod() override {}

    // Returns 0 on refusal, which is never a timer's id because ids start at 1. The first callback
    // comes one period after the start.
    int startTimer(int periodMs, TimerCallback callback, void* user) override {
        if (periodMs <= 0 || callback == nullptr) return 0;
        auto timer = std::make_unique<Timer>();
        Timer* t = timer.get();
        t->thread = std::thread([t, periodMs, callback, user] {
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            while (t->running.load()) {
                addNanos(next, periodMs * 1000000L);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                // Checked again because the timer may have been stopped during the sleep.
                if (!t->running.load()) break;
                callback(user);
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (before(next, now)) next = now; // a late step does not make a burst
            }
        });
        const int id = ++lastId_;
        timers_[id] = std::move(timer);
        return id;
    }

    // Waits for the sleep or callback in progress, so a timer's own callback must not call it.
    // Unknown ids are ignored.
    void killTimer(int id) override {
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;
        stopTimer(*found->second);
        timers_.erase(found);
    }

private:
    struct Timer {
        std::atomic<bool> running{true};
        std::thread thread;
    };
    static void stopTimer(Timer& t) {
        t.running.store(false);
        if (t.thread.joinable()) t.thread.join();
    }

    std::map<int, std::unique_ptr<Timer>> timers_;
    int lastId_ = 0;
};

} // namespace

std::unique_ptr<ds::System> makeAlsaDirectSound() {
    return std::make_unique<AlsaSystem>();
}

} // namespace standalone
