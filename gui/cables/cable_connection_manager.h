// CableConnectionManager: knows every jack of the editor and turns the user's gestures into
// connections. The connection model is the plug-in's parameters: an input jack's id is a cable
// parameter whose value is the output id feeding it (-1 none, -2 default connection bypassed).
// The manager writes only those values, through the instrument interface with a begin and an
// end of edit around each, so the plug-in rewires the engine, a host records the change, and
// the value comes back to the jacks as a parameter change. It runs the cable drag, builds and
// answers the jacks' context menus, and every 500 ms re-lays the drawn cords from the
// parameters: cords follow the parameters, never the reverse.
//
// Jacks are registered by plane (1, 2 or 4) in maps by id (a second jack with the same id
// replaces the first) and by module name (byte-wise name order, registration order within a
// module). The manager owns none of the jacks; it owns its four menus.
//
// A connection whose output is not registered is skipped with the line
// "WARNING : connection <input> -> <output> output not found" on standard error.
// Thread: GUI.
#pragma once

#include "gui/parameter_receptor.h"
#include "platform/gui/control.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ACable;
class ACableInput;
class ACableOutput;
class AOptionMenu;
class CableCord;
class CableSetView;
class COptionMenu;
class GuiInterface;
class InstrumentInterface;

class CableConnectionManager : public CControlListener, public AParameterReceptor {
public:
    static constexpr int kOutputMenuTag = -1000;
    static constexpr int kInputMenuTag = -999;
    static constexpr int kInputMenuPlane2Tag = -996;
    static constexpr int kInputMenuPlane4Tag = -994;
    static constexpr int kConnectTag = -1;
    static constexpr int kInputsSubmenuTag = -998;  // module submenus of an output menu
    static constexpr int kOutputsSubmenuTag = -997; // submenus of an input menu
    static constexpr std::int64_t kRebuildInterval = 500;

    CableConnectionManager(InstrumentInterface* instrument, GuiInterface* gui);
    ~CableConnectionManager() override;
    CableConnectionManager(const CableConnectionManager&) = delete;
    CableConnectionManager& operator=(const CableConnectionManager&) = delete;

    // The menus' results.
    void valueChanged(CDrawContext* context, CControl* control) override;
    int controlModifierClicked(CDrawContext*, CControl*, int) override { return 0; }
    // Rebuilds the cords from the parameters when more than 500 ms passed since the last
    // rebuild (the first call always does). Only connections between jacks shown in the tree
    // get a cord.
    virtual void idle(std::int64_t now, CableSetView* view);
    void parameterChanged(std::int32_t, float) override {}

    // Registers the input in its plane (bit 1, else bit 2, else bit 4) under moduleName.
    void addInput(ACableInput* input, const std::string& moduleName);
    // Registers the output in every plane whose bit it carries.
    void addOutput(ACableOutput* output, const std::string& moduleName);

    // The drag; points in root-panel coordinates.
    void beginDragFromOutput(ACableOutput* output, std::int32_t x, std::int32_t y);
    void beginDragFromInput(ACableInput* input, std::int32_t x, std::int32_t y);
    void dragTo(std::int32_t x, std::int32_t y);
    // A drop lands only on an enabled plane-1 jack of the other kind.
    void endDrag(std::int32_t x, std::int32_t y);

    // Builds and pops up the jack's menu; null for a jack without one.
    COptionMenu* showInputMenu(ACableInput* input);
    COptionMenu* showOutputMenu(ACableOutput* output);

    // The jack under the root-panel point, of that kind, or null.
    ACableInput* inputAt(std::int32_t x, std::int32_t y);
    ACableOutput* outputAt(std::int32_t x, std::int32_t y);
    void disconnectInput(std::int32_t inputId);
    // Unplugs every plane-1 input fed by the output.
    void disconnectOutput(std::int32_t outputId);
    // The first plane-1 input (in id order) fed by the output, or -1.
    std::int32_t firstInputFedBy(std::int32_t outputId);
    // The menus are rebuilt the next time they open (modules moved or a layout changed: menus
    // list enabled jacks, and on plane 1 only those shown in the tree).
    void setNeedsRebuild();

    bool isDragging() const { return dragging_; }
    ACableInput* getDragInput() const { return dragInput_; }
    ACableOutput* getDragOutput() const { return dragOutput_; }
    CPoint getStartPoint() const { return start_; }
    CPoint getCurrentPoint() const { return current_; }
    CableCord* getDraggedCord() const { return draggedCord_; }
    std::int64_t getLastRebuildTime() const { return lastRebuild_; }
    ACable* getMenuJack() const { return menuJack_; }

protected:
    InstrumentInterface* getInstrumentInterface() const { return instrument_; }
    // Writes a cable parameter as one edit (begin, set, end), so a host records it.
    void setCable(std::int32_t inputId, std::int32_t value);
    std::int32_t readCable(std::int32_t inputId);

private:
    template <class Jack> using ById = std::map<std::int32_t, Jack*>;
    template <class Jack> using ByModule = std::map<std::string, std::vector<Jack*>>;
    struct Plane {
        ById<ACableOutput> outputs;
        ById<ACableInput> inputs;
        ByModule<ACableOutput> outputsByModule;
        ByModule<ACableInput> inputsByModule;
    };

    void highlightInputs(bool on);
    void highlightOutputs(bool on);
    void setAutoScroll(bool on);
    // The component under the root-panel point when it is a jack of that kind and class.
    template <class Jack> Jack* jackAt(std::int32_t x, std::int32_t y, std::int32_t kind);
    // Enabled and in the tree under the root panel: a jack taken out of its panel (a layout
    // that hides it) or whose module is in no slot has no place to draw a cord from, nor a
    // place in a plane-1 Connect menu.
    bool isShown(const ACable* jack) const;
    // The drop's point becomes the jack's centre.
    void snapTo(ACable* jack);
    // The menu of that tag, made on first use (its rebuild flag set).
    COptionMenu* menu(int index, int tag);
    // When the rebuild flag is set: clears it and builds the fixed part again ("Connect",
    // "-", "Remove connection").
    void rebuildFixedPart(int index, COptionMenu* menu, const Plane& plane, bool output,
                          bool flatOutputs);
    // Pops the menu up below the jack.
    COptionMenu* popUp(COptionMenu* menu, ACable* jack);
    std::string describe(const ACable* jack) const;

    InstrumentInterface* instrument_;
    GuiInterface* gui_;
    Plane plane1_;
    Plane plane2_;
    Plane plane4_;
    bool dragging_ = false;
    ACableInput* dragInput_ = nullptr;
    ACableOutput* dragOutput_ = nullptr;
    CPoint start_{};
    CPoint current_{};
    CableCord* draggedCord_ = nullptr;
    std::int64_t lastRebuild_ = 0;
    bool rebuiltOnce_ = false;
    ACable* menuJack_ = nullptr;
    // Output menu, input menus of planes 1, 2 and 4.
    COptionMenu* menus_[4] = {};
    bool needsRebuild_[4] = {};
    std::int32_t menuInputId_ = -1;
    std::int32_t menuOutputId_ = -1;
};
