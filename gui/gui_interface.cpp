/*
 * Answers every registry call with one equal_range lookup in the multimap, so an id without
 * receptors simply gives an empty range.
 */
#include "gui/gui_interface.h"

#include "gui/parameter_receptor.h"

void GuiInterface::setInstrumentInterface(InstrumentInterface* instrument) {
    instrument_ = instrument;
}

InstrumentInterface* GuiInterface::getInstrumentInterface() {
    return instrument_;
}

void GuiInterface::parameterChanged(std::int32_t id, float value) {
    const auto [first, last] = receptors_.equal_range(id);
    // A receptor registered twice for the id is called twice.
    for (auto it = first; it != last; ++it)
        it->second->parameterChanged(id, value);
}

void GuiInterface::addReceptor(std::int32_t id, AParameterReceptor* receptor) {
    // Duplicates are kept, so each registration needs its own removeReceptor.
    if (receptor != nullptr) receptors_.emplace(id, receptor);
}

void GuiInterface::removeReceptor(std::int32_t id, AParameterReceptor* receptor) {
    const auto [first, last] = receptors_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        if (it->second == receptor) {
            // Erasing invalidates the iterator the loop stands on, so the method must return here
            // instead of advancing it.
            receptors_.erase(it);
            return;
        }
    }
}

std::int32_t GuiInterface::countReceptor(std::int32_t id,
                                         const AParameterReceptor* receptor) const {
    std::int32_t count = 0;
    const auto [first, last] = receptors_.equal_range(id);
    for (auto it = first; it != last; ++it)
        count += it->second == receptor ? 1 : 0;
    return count;
}
