// Jacks: the widgets at either end of a patch cable. An output jack stands for an engine output
// port (its id); an input jack for a cable parameter, whose value is the output id feeding it
// (-1 unplugged, -2 default connection bypassed). Jacks hold no connection of their own: they
// draw from the parameter, light up as drop targets, and hand presses to the connection manager,
// which runs the drag and the menus and writes the parameter.
//
// Connection planes: 1 is the main patch (dragged, drawn as cords); 2 and 4 are further layers
// patched only through the menus. An input belongs to one plane; an output may carry several
// plane bits. Component kind: 1 for inputs, 2 for outputs.
//
// Mouse points handed to the manager are in root-panel coordinates (independent of scrolling).
// Thread: GUI; parameterChanged on the thread the plug-in reports from (it only stores and
// invalidates).
#pragma once

#include "gui/component.h"
#include "gui/controls/receptor_registrations.h"
#include "gui/parameter_receptor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class AControlPopup;
class CBitmap;
class CableConnectionManager;
class InstrumentInterface;

struct AJackStyle {
    // Sets the bitmap's transparent colour to pure green; frame count 1.
    AJackStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height, bool transparent);
    AJackStyle(CBitmap* bitmap, std::int32_t width, std::int32_t height, bool transparent,
               std::int32_t frameCount);

    CBitmap* bitmap;
    CBitmap* bypassOverlay = nullptr; // drawn over a bypassed input
    std::int32_t width;
    std::int32_t height;
    bool transparent;
    std::int32_t frameCount; // frames stacked vertically; read by modulation inputs
    bool lamp = false;       // a connected input draws the second frame
};

class ACable : public AComponent {
public:
    ACable(AJackStyle* style, InstrumentInterface* instrument, std::int32_t id, std::string name,
           std::int32_t planes);

    // The cable drag follows the pointer and drops on release (root-panel points).
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;

    virtual void setHighlight(bool on);
    bool isHighlighted() const { return highlighted_; }
    void setModuleName(std::string name) { moduleName_ = std::move(name); }
    const std::string& getModuleName() const { return moduleName_; }
    const std::string& getName() const { return name_; }
    std::int32_t getJackId() const { return id_; }
    std::int32_t getPlanes() const { return planes_; }
    AJackStyle* getStyle() const { return style_; }
    InstrumentInterface* getInstrumentInterface() const { return instrument_; }
    CableConnectionManager* getConnectionManager() const { return manager_; }
    // The centre in root-panel coordinates (halves truncated).
    std::int32_t centreX() { return getGlobalX(false) + getWidth() / 2; }
    std::int32_t centreY() { return getGlobalY(false) + getHeight() / 2; }

protected:
    // The parent's background under the jack, then the given frame of the style's bitmap.
    void drawJack(CDrawContext* context, std::int32_t x, std::int32_t y, std::int32_t frame);
    void drawBitmap(CBitmap* bitmap, CDrawContext* context, std::int32_t x, std::int32_t y,
                    std::int32_t frame);
    // The drop-target outline when highlighted.
    void drawHighlight(CDrawContext* context, std::int32_t x, std::int32_t y);
    std::int32_t rootX(std::int32_t x) { return x + getGlobalX(false); }
    std::int32_t rootY(std::int32_t y) { return y + getGlobalY(false); }
    static bool menuButtons(std::int32_t buttons) { return (buttons & 0x0C) != 0; }

private:
    InstrumentInterface* instrument_;
    CableConnectionManager* manager_;
    AJackStyle* style_;
    std::int32_t id_;
    std::string name_;
    std::string moduleName_;
    std::int32_t planes_;
    std::atomic<bool> highlighted_{false};
};

class ACableInput : public ACable, public AParameterReceptor {
public:
    // Registers with the instrument's GUI interface as receptor of parameterId.
    ACableInput(AJackStyle* style, InstrumentInterface* instrument, std::int32_t parameterId,
                std::string name, std::int32_t planes);

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    void parameterChanged(std::int32_t id, float value) override;

    // The parameter := -1, as one edit.
    void disconnect();
    // Only inputs whose style has a bypass overlay offer "Bypass default connection".
    bool canBypassDefault() const { return getStyle()->bypassOverlay != nullptr; }
    bool isBypassMarked() const { return bypassMarked_.load(std::memory_order_acquire); }
    // The source feeding it, truncated: an output id, -1 or -2.
    std::int32_t getSource();

protected:
    // Removed again when the jack is destroyed (a rack slot replaces its module's jacks while
    // the editor stays open).
    ReceptorRegistrations registrations_{this};

    // The menu for right button, Shift or a plane other than 1; else the cable drag.
    void cableGesture(std::int32_t x, std::int32_t y, std::int32_t buttons);

private:
    std::atomic<bool> bypassMarked_{false};
};

class AModulationInput : public ACableInput {
public:
    AModulationInput(AJackStyle* style, InstrumentInterface* instrument, std::int32_t parameterId,
                     std::int32_t amountId, std::string name, std::int32_t planes);
    ~AModulationInput() override;

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    void parameterChanged(std::int32_t id, float value) override;

    float readAmount();
    void setAmount(float value);
    std::int32_t getAmountId() const { return amountId_; }
    // 0 none, 1 cable gesture, 2 amount drag.
    std::int32_t getPressMode() const { return pressMode_; }
    AControlPopup* getValuePopup() const { return popup_.get(); }

private:
    std::int32_t amountId_;
    std::int32_t pressMode_ = 0;
    std::int32_t pressX_ = 0;
    std::int32_t pressY_ = 0;
    double amountAtPress_ = 0.0;
    std::unique_ptr<AControlPopup> popup_;
    double pixelsPerRange_ = 128.0;
};

class ACableOutput : public ACable, public AParameterReceptor {
public:
    ACableOutput(AJackStyle* style, InstrumentInterface* instrument, std::int32_t outputId,
                 std::string name, std::int32_t planes);

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    void parameterChanged(std::int32_t, float) override {}

    // 1 to 5: the colour its cords take (5 by default).
    void setColourKind(std::int32_t kind) { colourKind_ = kind; }
    std::int32_t getColourKind() const { return colourKind_; }

private:
    std::int32_t colourKind_ = 5;
};
