// GuiInterface: the plug-in's route into the widgets. A registry from parameter id to the
// receptors that show that parameter; a change of an id is handed to each of its receptors in
// the order they were registered. A receptor may be registered for several ids and several times
// for one id. The registry owns no receptor.
//
// Thread: the registry is filled and emptied on the GUI thread while the editor opens and
// closes; parameterChanged runs on whichever thread the plug-in reports a change from, takes no
// lock and allocates nothing. No receptor may add or remove registrations during a dispatch;
// a receptor may make the plug-in report further changes, which nest further dispatches.
#pragma once

#include <cstdint>
#include <map>

class APanel;
class AParameterReceptor;
class InstrumentInterface;

class GuiInterface {
public:
    GuiInterface() = default;
    virtual ~GuiInterface() = default;
    GuiInterface(const GuiInterface&) = delete;
    GuiInterface& operator=(const GuiInterface&) = delete;

    virtual void setInstrumentInterface(InstrumentInterface* instrument);
    virtual InstrumentInterface* getInstrumentInterface();
    // Calls parameterChanged(id, value) on every receptor registered for id, in registration
    // order.
    virtual void parameterChanged(std::int32_t id, float value);

    // One more registration of receptor for id (null is ignored).
    void addReceptor(std::int32_t id, AParameterReceptor* receptor);
    // Removes the first registration of receptor for id; nothing when there is none.
    void removeReceptor(std::int32_t id, AParameterReceptor* receptor);
    // How many times receptor is registered for id.
    std::int32_t countReceptor(std::int32_t id, const AParameterReceptor* receptor) const;

    // The editor's root panel (null until it is built).
    void setRootPanel(APanel* panel) { rootPanel_ = panel; }
    APanel* getRootPanel() const { return rootPanel_; }

private:
    // std::multimap keeps equal keys in insertion order.
    std::multimap<std::int32_t, AParameterReceptor*> receptors_;
    InstrumentInterface* instrument_ = nullptr;
    APanel* rootPanel_ = nullptr;
};
