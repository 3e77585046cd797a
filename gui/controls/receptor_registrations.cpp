/*
 * Keeps a list of interface and id pairs, so that remove and the destructor undo what add
 * registered through the interface stored at that time, without asking the instrument again.
 */
#include "gui/controls/receptor_registrations.h"

#include "gui/gui_interface.h"
#include "gui/instrument_interface.h"

#include <algorithm>

ReceptorRegistrations::~ReceptorRegistrations() {
    for (const Entry& entry : entries_)
        entry.gui->removeReceptor(entry.id, receptor_);
}

void ReceptorRegistrations::add(InstrumentInterface* instrument, std::int32_t id) {
    GuiInterface* gui = instrument != nullptr ? instrument->getGuiInterface() : nullptr;
    if (gui == nullptr) return;
    gui->addReceptor(id, receptor_);
    entries_.push_back({gui, id});
}

void ReceptorRegistrations::remove(std::int32_t id) {
    // Only the first match goes: an id added twice takes two calls to remove.
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    it->gui->removeReceptor(id, receptor_);
    entries_.erase(it);
}
