// The MIDI input layer: every input port of the system, opened at start, each message handed
// with its port index to one registered callback (the Application's, which routes it to every
// instrument). `Midi` and `MidiIn` are the bases; `MidiDirectX` and `MidiInDx` sit on a
// MidiSystem back end (the ALSA sequencer, or a fake in tests).
// Thread: open and close on the user-interface thread; onMessage on the back end's MIDI
// thread, where nothing may block.
#pragma once

#include "standalone/midi_system.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace standalone {

class MidiIn {
public:
    MidiIn(int index, std::string name) : index_(index), name_(std::move(name)) {}
    virtual ~MidiIn() = default;
    virtual int open() = 0;
    virtual int close() = 0;
    int index() const { return index_; }
    const std::string& name() const { return name_; }

private:
    int index_;
    std::string name_;
};

class Midi {
public:
    using Callback = int (*)(int port, std::int32_t message, void* user);

    // Closes every port, then deletes it.
    virtual ~Midi();
    // Tries every port in index order; the first failure is answered.
    virtual int openAll() = 0;
    virtual int closeAll() = 0;
    // MIDI thread: the callback's result, 0 when none is registered.
    int onMessage(int port, std::int32_t message) noexcept;
    void setCallback(Callback callback, void* user);

    int portCount() const { return static_cast<int>(ports_.size()); }
    // "none" outside the list.
    std::string portName(int i) const;

protected:
    std::vector<std::unique_ptr<MidiIn>> ports_;

private:
    std::atomic<Callback> callback_{nullptr};
    std::atomic<void*> user_{nullptr};
};

class MidiDirectX final : public Midi {
public:
    // Lists one port per device of the back end (none without one); the list does not change
    // afterwards.
    explicit MidiDirectX(std::unique_ptr<MidiSystem> system);
    ~MidiDirectX() override;
    int openAll() override;
    int closeAll() override;
    MidiSystem& system() { return *system_; }

private:
    std::unique_ptr<MidiSystem> system_;
};

class MidiInDx final : public MidiIn {
public:
    MidiInDx(MidiDirectX& owner, int index);
    ~MidiInDx() override;
    // 0, -401 (no working buffer), -402 (not opened) or -403 (opened, not started).
    int open() override;
    int close() override;
    bool isOpen() const { return opened_; }
    bool isStarted() const { return started_; }

private:
    static void receive(void* instance, std::int32_t message);

    MidiDirectX& owner_;
    bool opened_ = false;
    bool started_ = false;
    std::unique_ptr<int[]> buffer_; // the port's working buffer of 512 ints
};

} // namespace standalone
