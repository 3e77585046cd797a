// AParameterReceptor: what shows a parameter. The plug-in tells it of every change of the ids it
// is registered for (GuiInterface).
// Thread: the thread on which the plug-in reports the change (the host's user-interface thread,
// or its audio thread for the note lamps). A receptor only stores the value (atomically) and
// marks itself for redraw; texts and everything else are fetched when it draws, on the GUI
// thread.
#pragma once

#include <cstdint>

class AParameterReceptor {
public:
    // value: the stored value (0..1, or an output port id for a cable input).
    virtual void parameterChanged(std::int32_t id, float value) = 0;

protected:
    ~AParameterReceptor() = default;
};
