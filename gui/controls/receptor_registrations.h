// The registrations of one control as receptor of its parameter ids. Each is removed again when
// the control is destroyed, so a panel that is replaced while the editor stays open (a rack slot
// that changes its module) leaves no receptor behind in the registry. The GUI interface must
// outlive the controls registered with it (the editor releases it after the widget tree).
// Thread: GUI.
#pragma once

#include <cstdint>
#include <vector>

class AParameterReceptor;
class GuiInterface;
class InstrumentInterface;

class ReceptorRegistrations {
public:
    explicit ReceptorRegistrations(AParameterReceptor* receptor) : receptor_(receptor) {}
    ~ReceptorRegistrations();
    ReceptorRegistrations(const ReceptorRegistrations&) = delete;
    ReceptorRegistrations& operator=(const ReceptorRegistrations&) = delete;

    // Registers for id with the instrument's GUI interface (nothing without one).
    void add(InstrumentInterface* instrument, std::int32_t id);
    // Removes the registration for id made here, if any.
    void remove(std::int32_t id);

private:
    struct Entry {
        GuiInterface* gui;
        std::int32_t id;
    };
    AParameterReceptor* receptor_;
    std::vector<Entry> entries_;
};
