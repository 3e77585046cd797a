/*
 * Keeps the links between MIDI controllers and parameters in two tables: the controller of each
 * parameter, and up to 16 parameters for each controller. Edits go through shared helpers that
 * update both directions. Learning queues parameters, arms, and gives the whole queue to the
 * controller that completes it. The links are saved and loaded as lines of identifier and number.
 * The fields are atomics, mostly relaxed, so each access is whole but an edit spanning several
 * fields is not one atomic step.
 */
#include "plugin/midi_control_map.h"

#include "plugin/parameter_catalogue.h"
#include "plugin/parameter_dictionary.h"
#include "presets/file_io.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace tw::plugin {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
} // namespace

// Leaves the changed flag alone, because the callers need different values: clearControllers sets
// it and read resets it.
void MidiControlMap::clearTables() noexcept {
    for (auto& c : paramToController_)
        c.store(kNone, kRelaxed);
    for (auto& list : controllerParams_)
        for (auto& slot : list)
            slot.store(kNone, kRelaxed);
}

// Both arguments index the tables unchecked, so callers validate them first. Any earlier link must
// already be removed, or the parameter would stay in two lists. Holes left by removals are reused,
// as the first empty slot is taken.
void MidiControlMap::enter(ParameterIndex parameter, std::int32_t controller) noexcept {
    paramToController_[static_cast<std::size_t>(parameter)].store(controller, kRelaxed);
    for (auto& slot : controllerParams_[static_cast<std::size_t>(controller)]) {
        if (slot.load(kRelaxed) == kNone) {
            slot.store(parameter, kRelaxed);
            return;
        }
    }
    // All 16 slots used: the parameter names the controller without following it.
}

void MidiControlMap::removeFromList(ParameterIndex parameter, std::int32_t controller) noexcept {
    if (!isController(controller)) return;
    for (auto& slot : controllerParams_[static_cast<std::size_t>(controller)]) {
        if (slot.load(kRelaxed) == parameter) {
            slot.store(kNone, kRelaxed);
            return;
        }
    }
}

void MidiControlMap::assignController(ParameterIndex parameter, std::int32_t controller) noexcept {
    if (!isLearnable(parameter) || controller >= kControllers) return;
    const auto p = static_cast<std::size_t>(parameter);
    // The old controller is read from the table before it is overwritten below; afterwards the
    // stale list entry could not be found.
    removeFromList(parameter, paramToController_[p].load(kRelaxed));
    // A negative controller is stored as it is and enters no list, which unassigns the parameter.
    if (controller >= 0)
        enter(parameter, controller);
    else
        paramToController_[p].store(controller, kRelaxed);
    changed_.store(true, kRelaxed);
}

std::int32_t MidiControlMap::getController(ParameterIndex parameter) const noexcept {
    return isLearnable(parameter)
               ? paramToController_[static_cast<std::size_t>(parameter)].load(kRelaxed)
               : kNone;
}

void MidiControlMap::queueLearn(ParameterIndex parameter) noexcept {
    if (!isLearnable(parameter)) return;
    int n = count_.load(kRelaxed);
    // A count outside the queue is brought back to the last slot before it is used as an index.
    if (n < 0 || n >= kQueueSize) n = kQueueSize - 1;
    queue_[static_cast<std::size_t>(n)].store(parameter, kRelaxed);
    ++n;
    // The last slot is overwritten by every further parameter: 15 are learned at most.
    count_.store(n >= kQueueSize ? kQueueSize - 1 : n, kRelaxed);
    // The release store comes after the queue and count, so a thread that reads armed_ with
    // acquire and sees this 1 also sees them.
    armed_.store(1, std::memory_order_release);
}

void MidiControlMap::cancelLearn() noexcept {
    armed_.store(0, std::memory_order_release);
    count_.store(0, kRelaxed);
    for (auto& q : queue_)
        q.store(0, kRelaxed);
}

void MidiControlMap::clearControllers() noexcept {
    clearTables();
    changed_.store(true, kRelaxed);
}

void MidiControlMap::unassignController(std::int32_t controller) noexcept {
    if (!isController(controller)) return;
    for (auto& slot : controllerParams_[static_cast<std::size_t>(controller)]) {
        const std::int32_t p = slot.load(kRelaxed);
        // Empty slots hold kNone, so the value is tested before it serves as an index.
        if (isLearnable(p)) paramToController_[static_cast<std::size_t>(p)].store(kNone, kRelaxed);
        slot.store(kNone, kRelaxed);
    }
    changed_.store(true, kRelaxed);
}

// A number that is no controller returns early and leaves learning armed. Otherwise every queued
// parameter gets the same controller; with 3 queued, slots 0 to 2 are assigned.
void MidiControlMap::completeLearn(std::int32_t controller) noexcept {
    if (!isController(controller)) return;
    armed_.store(0, kRelaxed);
    const int n = count_.load(kRelaxed);
    for (int k = 0; k < n && k < kQueueSize; ++k)
        assignController(queue_[static_cast<std::size_t>(k)].load(kRelaxed), controller);
    count_.store(0, kRelaxed);
}

std::int32_t MidiControlMap::queued(int slot) const noexcept {
    return slot >= 0 && slot < kQueueSize ? queue_[static_cast<std::size_t>(slot)].load(kRelaxed)
                                          : kNone;
}

ParameterIndex MidiControlMap::parameterOf(std::int32_t controller, int slot) const noexcept {
    if (!isController(controller) || slot < 0 || slot >= kSlots) return kNone;
    return controllerParams_[static_cast<std::size_t>(controller)][static_cast<std::size_t>(slot)]
        .load(kRelaxed);
}

void MidiControlMap::read(CCPFileIO& file) noexcept {
    clearTables();
    char word[256] = {};
    while (file.readWord(word) == kFileOk) {
        const std::string_view identifier(word);
        ParameterIndex index = -1;
        const bool known = identifier.size() <= kMaxIdentifierLength;
        // A result of 0 or more marks a cable input, whose line has no number here; reading one
        // would swallow the next identifier.
        if (known && findParameter(identifier, index) >= 0) continue; // a cable input: no number
        int controller = kNone;
        // The number is read even for unknown or overlong identifiers, to keep the word and number
        // pairs in step. If it is missing, loading ends and the links entered so far remain.
        if (file.readInt(&controller) != kFileOk) break;
        if (!known || !isLearnable(index) || !isController(controller)) continue;
        // A parameter named again follows only its last controller.
        removeFromList(index, paramToController_[static_cast<std::size_t>(index)].load(kRelaxed));
        enter(index, controller);
    }
    cancelLearn();
    changed_.store(false, kRelaxed);
}

bool MidiControlMap::write(CCPFileIO& file, const ProgramRecord& record,
                           const CableSwitchboard& switchboard) const noexcept {
    bool ok = true;
    for (ParameterIndex p = 0; p < kLearnableParameterCount; ++p) {
        char identifier[kIdentifierSize] = {};
        char connected[kConnectedNameSize] = {};
        float value = 0.0f;
        // Parameters reported with 1 are left out, as are those with an empty identifier.
        if (describeParameter(record, switchboard, identifier, value, p, connected) == 1) continue;
        const std::size_t length = std::strlen(identifier);
        if (length == 0) continue;
        char line[kIdentifierSize + 16];
        std::memcpy(line, identifier, length);
        char* end = line + length;
        *end++ = ' ';
        // The end limit keeps one byte free for the newline. An unassigned parameter is written
        // too, and read skips its number because it is no controller.
        end = std::to_chars(end, line + sizeof line - 1, getController(p)).ptr;
        *end++ = '\n';
        // The write stands before ok in the condition, so later lines are still attempted after a
        // failure while the result stays false.
        ok = file.write(line, 1, static_cast<std::size_t>(end - line)) == kFileOk && ok;
    }
    return ok;
}

} // namespace tw::plugin
