// EditorLink: what the plug-in object tells its editor object, which lives as long as the
// plug-in instance whether or not a window is open. The plug-in library makes its windowed
// editor through an EditorFactory; without one the plug-in object uses HeadlessEditor, which
// declares no editor to the host and only keeps what it was told, as atomics, for the plug-in's
// tests and diagnostics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class CWeaver;

namespace tw::plugin {

class EditorLink;

// Makes the editor object of a new plug-in instance; null when it cannot be made. An editor
// that is also the SDK's editor (AEffEditor) registers with the plug-in, which declares it to
// the host and deletes it last, after every member; the plug-in object owns any other editor.
using EditorFactory = EditorLink* (*)(CWeaver& plugin);

class EditorLink {
public:
    virtual ~EditorLink() = default;

    // After every store and apply of setParameter, with the index and the value as passed;
    // indexes of 100000 and more report the learn state of parameter index - 100000.
    // Thread: any (the caller of setParameter).
    virtual void setParameter(std::int32_t index, float value) noexcept = 0;
    // Key lamps of the on-screen keyboard; keys it does not show are ignored.
    // Thread: audio (host notes) or UI (the editor's own keyboard).
    virtual void showNoteOn(std::int32_t key, std::int32_t velocity) noexcept = 0;
    virtual void showNoteOff(std::int32_t key) noexcept = 0;
    // The MIDI receive channel 0..16 for the toolbar; above 16 is ignored. Thread: any.
    virtual void showMidiChannel(std::int32_t channel) noexcept = 0;
    // The preset menus are to be rebuilt at the next idle (with or without the shown name).
    // Thread: any.
    virtual void presetTreeChanged() noexcept = 0;
    virtual void presetListChanged() noexcept = 0;
    // Closes the window if one is open. Thread: UI.
    virtual void close() noexcept = 0;
};

class HeadlessEditor final : public EditorLink {
public:
    static constexpr int kKeys = 128;

    void setParameter(std::int32_t index, float value) noexcept override {
        lastIndex_.store(index, std::memory_order_relaxed);
        lastValue_.store(value, std::memory_order_relaxed);
        notices_.fetch_add(1, std::memory_order_release);
    }
    void showNoteOn(std::int32_t key, std::int32_t velocity) noexcept override {
        if (key >= 0 && key < kKeys)
            lamps_[static_cast<std::size_t>(key)].store(velocity > 0 ? velocity : 1,
                                                        std::memory_order_relaxed);
    }
    void showNoteOff(std::int32_t key) noexcept override {
        if (key >= 0 && key < kKeys)
            lamps_[static_cast<std::size_t>(key)].store(0, std::memory_order_relaxed);
    }
    void showMidiChannel(std::int32_t channel) noexcept override {
        if (channel >= 0 && channel <= 16) midiChannel_.store(channel, std::memory_order_relaxed);
    }
    void presetTreeChanged() noexcept override {
        treeChanged_.store(true, std::memory_order_relaxed);
    }
    void presetListChanged() noexcept override {
        listChanged_.store(true, std::memory_order_relaxed);
    }
    void close() noexcept override {}

    // Read-outs. Thread: any.
    int notices() const noexcept { return notices_.load(std::memory_order_acquire); }
    std::int32_t lastIndex() const noexcept { return lastIndex_.load(std::memory_order_relaxed); }
    float lastValue() const noexcept { return lastValue_.load(std::memory_order_relaxed); }
    std::int32_t lamp(int key) const noexcept {
        return key >= 0 && key < kKeys
                   ? lamps_[static_cast<std::size_t>(key)].load(std::memory_order_relaxed)
                   : 0;
    }
    std::int32_t midiChannel() const noexcept {
        return midiChannel_.load(std::memory_order_relaxed);
    }
    bool takeTreeChanged() noexcept { return treeChanged_.exchange(false); }
    bool takeListChanged() noexcept { return listChanged_.exchange(false); }

private:
    std::atomic<int> notices_{0};
    std::atomic<std::int32_t> lastIndex_{-1};
    std::atomic<float> lastValue_{0.0f};
    std::array<std::atomic<std::int32_t>, kKeys> lamps_{};
    std::atomic<std::int32_t> midiChannel_{0};
    std::atomic<bool> treeChanged_{false};
    std::atomic<bool> listChanged_{false};
};

} // namespace tw::plugin
