// The module panels that the racks move between their slots. ModulePanel holds what both sizes
// share: the module bitmap (the empty-slot picture until a module sets its own), an optional
// title bitmap over the title strip, the back pointer to the owning rack, the slot parameter id
// of the slot that shows it (-1 while in none), the name the chooser lists, and the panel's
// knobs, input jacks and output jacks (owned). A press on the title strip opens the rack's
// module chooser.
//
// Panel1U is 55 x 237, Panel2U 115 x 237; a bare one is a slot's "Empty" placeholder.
//
// The helpers build controls the way every module panel does: created, placed at their
// top-left corner, added, and jacks registered with the connection manager under a module
// name. Outputs of plane 2 are registered only, never placed.
// Thread: UI.
#pragma once

#include "gui/panel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ACableInput;
class ACableOutput;
class AHighlightCadre;
class AKnob;
class CBitmap;
class ModifiableRack;
class TarnInterface;
struct AJackStyle;
struct AKnobStyle;

class ModulePanel : public APanel {
public:
    static constexpr std::int32_t kHeight = 237;

    // cadre: the title strip's highlight frame.
    ModulePanel(TarnInterface* facade, const char* name, ModifiableRack* rack, std::int32_t width,
                const CRect& cadre);
    ~ModulePanel() override;

    // Every input jack disconnected, and every input fed by one of its plane 1 outputs (the
    // connection manager writes the cable parameters).
    virtual void unplugAll();
    // Removes, deletes and forgets every knob, input and output.
    virtual void freeControls();
    // Input and output jacks only.
    virtual void enableJacks(bool enabled);
    // Applies what another thread asked for; the rack calls it at each idle for every module,
    // in a slot or not (nothing in the base).
    virtual void applyPending() {}

    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;

    const char* getName() const { return name_; }
    std::int32_t getSlotParameter() const { return slotParameter_; }
    void setSlotParameter(std::int32_t id) { slotParameter_ = id; }
    ModifiableRack* getRack() const { return rack_; }
    const std::vector<std::unique_ptr<AKnob>>& getKnobs() const { return knobs_; }
    const std::vector<std::unique_ptr<ACableInput>>& getInputs() const { return inputs_; }
    const std::vector<std::unique_ptr<ACableOutput>>& getOutputs() const { return outputs_; }
    // The jack of that id (input parameter or output port) among the panel's, or null.
    ACableInput* findInput(std::int32_t id) const;
    ACableOutput* findOutput(std::int32_t port) const;

protected:
    // The right edge of the title strip that opens the chooser (x 11..this, y 0..17).
    virtual std::int32_t chooserStripRight() const = 0;
    // Where the title bitmap goes, relative to the drawn area's top-left corner.
    virtual CRect titleRect(const CRect& area) const = 0;

    void setModuleBitmap(std::int32_t resourceId);
    void setTitleBitmap(std::int32_t resourceId);

    AKnob* addKnob(AKnobStyle* style, std::int32_t id, std::int32_t x, std::int32_t y);
    // module: the name registered under (null: not registered).
    ACableInput* addInput(AJackStyle* style, std::int32_t id, const char* name, std::int32_t plane,
                          std::int32_t x, std::int32_t y, const char* module);
    ACableInput* addModulationInput(AJackStyle* style, std::int32_t id, std::int32_t amountId,
                                    const char* name, std::int32_t x, std::int32_t y,
                                    const char* module);
    // Plane 2 outputs are registered but not placed (x and y are ignored).
    ACableOutput* addOutput(AJackStyle* style, std::int32_t port, const char* name,
                            std::int32_t plane, std::int32_t x, std::int32_t y, const char* module,
                            std::int32_t colourKind);
    void place(AComponent* control, std::int32_t x, std::int32_t y);
    void registerInput(ACableInput* input, const char* module);

    TarnInterface* facade_;

private:
    CBitmap* moduleBitmap_ = nullptr;
    CBitmap* titleBitmap_ = nullptr;
    ModifiableRack* rack_;
    std::int32_t slotParameter_ = -1;
    const char* name_;
    std::unique_ptr<AHighlightCadre> cadre_;
    std::vector<std::unique_ptr<AKnob>> knobs_;
    std::vector<std::unique_ptr<ACableInput>> inputs_;
    std::vector<std::unique_ptr<ACableOutput>> outputs_;
};

class Panel1U : public ModulePanel {
public:
    static constexpr std::int32_t kWidth = 55;
    Panel1U(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel1U() override;

protected:
    std::int32_t chooserStripRight() const override { return 49; }
    CRect titleRect(const CRect& area) const override;
};

class Panel2U : public ModulePanel {
public:
    static constexpr std::int32_t kWidth = 115;
    Panel2U(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel2U() override;

protected:
    std::int32_t chooserStripRight() const override { return 101; }
    CRect titleRect(const CRect& area) const override;
};
