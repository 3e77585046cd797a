// InstrumentInterface: the widgets' facade of the plug-in object. Every control reads and writes
// its parameter, asks for names and display texts, plays notes and handles MIDI learn through
// it. The base forwards to the plug-in's VstInstInterface; without one (widgets tested alone)
// it answers neutral values: 0, false, empty texts. The editor's facade overrides most of it.
//
// Knob modes are the GUI kit's: 0 circular, 1 relative circular, 2 linear.
// Host kinds: 1 "VelmoraAudioUnit", 2 "ProTools", 3 "Image-Line", 4 "FXpansion Audio",
// 5 "DigitalPerformer", 6 "Logic" (prefixes of the host's vendor string), 0 any other host.
// Thread: GUI (getParameter and setParameter also any thread the plug-in allows).
#pragma once

#include <cstdint>

class CableConnectionManager;
class GuiInterface;
class VstInstInterface;

class InstrumentInterface {
public:
    // plugin may be null.
    explicit InstrumentInterface(VstInstInterface* plugin);
    virtual ~InstrumentInterface() = default;
    InstrumentInterface(const InstrumentInterface&) = delete;
    InstrumentInterface& operator=(const InstrumentInterface&) = delete;

    virtual void setGuiInterface(GuiInterface* gui);
    virtual GuiInterface* getGuiInterface();
    virtual void setConnectionManager(CableConnectionManager* manager);
    virtual CableConnectionManager* getConnectionManager();
    // The plug-in's automated entry (the host is told).
    virtual void setParameter(std::int32_t id, float value);
    virtual float getParameter(std::int32_t id);
    // value := the parameter; alternate := false.
    virtual void getParameterValue(std::int32_t id, float& value, bool& alternate);
    virtual void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t deltaFrames);
    virtual void noteOff(std::int32_t note, std::int32_t deltaFrames);
    // Texts owned by the plug-in, valid until its next text call; never null.
    virtual const char* getParameterName(std::int32_t id);
    virtual const char* getParameterDisplay(std::int32_t id);
    virtual void sizeWindow(std::int32_t width, std::int32_t height);
    virtual bool isLearnable(std::int32_t id);
    // The assigned MIDI controller, negative for none.
    virtual std::int32_t getMidiController(std::int32_t id);
    // controller -1 removes the assignment.
    virtual void setMidiController(std::int32_t id, std::int32_t controller);
    virtual void learnMidiController(std::int32_t id);
    // Empties the plug-in's whole learn queue, whatever the id.
    virtual void cancelMidiLearn(std::int32_t id);
    virtual std::int32_t getHostKind();
    // 2 (linear) for the host kinds 1 to 6, else the mode the host set on the editor.
    virtual std::int32_t getKnobMode();
    virtual bool isAutomatable(std::int32_t id);
    virtual void beginEdit(std::int32_t id);
    virtual void endEdit(std::int32_t id);
    // Controls show their value popup after hovering / while dragged.
    virtual bool hoverPopupsEnabled();
    virtual bool dragPopupsEnabled();

    // The knob mode the host set on the editor (0 until set).
    void setHostKnobMode(std::int32_t mode) { hostKnobMode_ = mode; }
    VstInstInterface* getPlugin() const { return plugin_; }

private:
    GuiInterface* gui_ = nullptr;
    VstInstInterface* plugin_;
    CableConnectionManager* connectionManager_ = nullptr;
    std::int32_t hostKnobMode_ = 0;
};
