// MidiControlMap: which MIDI controller drives which learnable parameter (0..390), both ways,
// and the learn queue through which the editor binds parameters to the next controller that
// moves. Kept in the text file "controlMidi" of the save folder: one line per learnable
// parameter that has an identifier, "<identifier> <controller>\n", -1 for none.
//
// Threads: the learn operations run on the UI thread; learn completion and the controller
// ramps read the tables on the audio thread. Every entry is a relaxed atomic, so readers on
// either thread see whole values without a lock; nothing here allocates or waits.
#pragma once

#include "plugin/parameter_index.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class CCPFileIO;

namespace tw::plugin {

class CableSwitchboard;
struct ProgramRecord;

class MidiControlMap {
public:
    static constexpr int kControllers = 128;
    static constexpr int kSlots = 16;
    static constexpr int kQueueSize = 16;
    static constexpr int kNone = -1;
    // Identifiers are at most 31 characters; a longer word in the file is not one.
    static constexpr std::size_t kMaxIdentifierLength = 31;

    MidiControlMap() noexcept { clearTables(); }

    // The six learn operations. A parameter outside 0..390 or a controller outside 0..127 never
    // indexes the tables: such a call changes nothing (a negative controller in
    // assignController means "unassign").
    void assignController(ParameterIndex parameter, std::int32_t controller) noexcept;
    std::int32_t getController(ParameterIndex parameter) const noexcept;
    void queueLearn(ParameterIndex parameter) noexcept;
    void cancelLearn() noexcept;
    void clearControllers() noexcept;
    void unassignController(std::int32_t controller) noexcept;

    // Learn completion for a controller that arrived while armed: every queued parameter, in
    // queue order, is assigned to it; the queue is emptied and disarmed. Thread: audio.
    void completeLearn(std::int32_t controller) noexcept;
    bool learnArmed() const noexcept { return armed_.load(std::memory_order_acquire) != 0; }
    int learnCount() const noexcept { return count_.load(std::memory_order_relaxed); }
    std::int32_t queued(int slot) const noexcept;

    // The parameter in a controller's slot, or -1 (also out of range). Thread: any.
    ParameterIndex parameterOf(std::int32_t controller, int slot) const noexcept;
    // The map was edited since it was loaded.
    bool changed() const noexcept { return changed_.load(std::memory_order_relaxed); }

    // Reads the map from an open file: every entry is first set to -1; pairs whose identifier
    // is unknown, names no learnable parameter or is longer than 31 characters, and controllers
    // outside 0..127 or unreadable, are ignored; a cable input's identifier is passed over; a
    // parameter named more than once follows its last controller only.
    // Afterwards the queue is empty and the map unchanged. Thread: UI.
    void read(CCPFileIO& file) noexcept;
    // Writes the map into an open file, one line per learnable parameter with an identifier, in
    // index order. false when a write fails. Thread: UI.
    bool write(CCPFileIO& file, const ProgramRecord& record,
               const CableSwitchboard& switchboard) const noexcept;

private:
    void clearTables() noexcept;
    void enter(ParameterIndex parameter, std::int32_t controller) noexcept;
    void removeFromList(ParameterIndex parameter, std::int32_t controller) noexcept;
    static bool isController(std::int32_t c) noexcept { return c >= 0 && c < kControllers; }

    std::array<std::atomic<std::int32_t>, kLearnableParameterCount> paramToController_;
    std::array<std::array<std::atomic<std::int32_t>, kSlots>, kControllers> controllerParams_;
    std::array<std::atomic<std::int32_t>, kQueueSize> queue_{};
    std::atomic<int> count_{0};
    std::atomic<int> armed_{0};
    std::atomic<bool> changed_{false};
};

} // namespace tw::plugin
