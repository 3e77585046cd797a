// The six two-unit module panels (115 x 237) of Rack2U: the three multimode filters, LFO 1, the
// frequency shifter and the formant filter. The filter panel changes its layout (knobs, the jack
// beside the first frequency modulation input, background) with its filter type parameter; a
// layout that arrives through the parameter path writes nothing, and a change reported on
// another thread is only stored and laid out at the rack's next idle. A click on the type strip
// is the user's gesture: the jack the new layout hides is unplugged, then the type is written.
// Thread: UI (parameterChanged any thread).
#pragma once

#include "editor/racks/module_panel.h"
#include "gui/controls/receptor_registrations.h"
#include "gui/parameter_receptor.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>

class ALamp;
class ASelect;
class ASwitch;
struct ASelectStyle;
struct ASwitchStyle;

class Panel2UBode : public Panel2U {
public:
    Panel2UBode(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel2UBode() override;

private:
    std::unique_ptr<AKnobStyle> knobStyle_;
};

class Panel2UFormant : public Panel2U {
public:
    Panel2UFormant(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel2UFormant() override;
};

class Panel2ULFO : public Panel2U {
public:
    Panel2ULFO(TarnInterface* facade, const char* name, ModifiableRack* rack);
    ~Panel2ULFO() override;
    // The cycle lamp blinks when the plug-in reports a completed cycle of LFO 1.
    void idle() override;
    ALamp* getLamp() const { return lamp_.get(); }

private:
    std::unique_ptr<AKnobStyle> knobStyle_;
    std::unique_ptr<AKnobStyle> rateStyle_;
    std::unique_ptr<ASwitchStyle> syncStyle_;
    std::unique_ptr<ASwitchStyle> lampStyle_;
    std::unique_ptr<ASwitch> sync_;
    std::unique_ptr<ALamp> lamp_;
};

class TarnFilterPanel : public Panel2U, public AParameterReceptor {
public:
    TarnFilterPanel(TarnInterface* facade, const char* name, ModifiableRack* rack,
                    std::int32_t number);
    ~TarnFilterPanel() override;

    // Shows the layout of type 0..3 (any other: the four permanent jacks only); unplugs the
    // one of the two jacks at the shared place that the layout hides, when it is plugged.
    void setFilterType(std::int32_t type);
    std::int32_t getFilterType() const { return type_; }
    void parameterChanged(std::int32_t id, float value) override;

    void applyPending() override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseLeft() override;
    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    void drawRect(CDrawContext* context, std::int32_t x, std::int32_t y,
                  const CRect& area) override;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;

    AKnob* getCutoffKnob() const { return cutoff_.get(); }
    AKnob* getResonanceKnob() const { return resonance_.get(); }
    AKnob* getGainKnob() const { return gain_.get(); }
    AKnob* getModeKnob() const { return mode_.get(); }

    // trunc(value x 3 + 0.5), or -1 for a value no int holds.
    static std::int32_t typeOf(float value);

private:
    static constexpr std::int32_t kNothingWanted = INT32_MIN;
    void removeLayout();

    std::int32_t number_;
    std::int32_t type_ = -1;
    std::array<CBitmap*, 4> backgrounds_{};
    CBitmap* title_ = nullptr;
    bool chooserHover_ = false;
    bool typeHover_ = false;
    std::unique_ptr<AKnobStyle> cutoffStyle_;
    std::unique_ptr<AKnobStyle> resonanceStyle_;
    std::unique_ptr<AKnobStyle> sevenModeStyle_;
    std::unique_ptr<AKnobStyle> twoModeStyle_;
    std::unique_ptr<AKnobStyle> gainStyle_;
    std::unique_ptr<AJackStyle> jackStyle_;
    std::unique_ptr<AJackStyle> modulationStyle_;
    std::unique_ptr<ASelectStyle> selectStyle_;
    std::unique_ptr<AKnob> cutoff_;
    std::unique_ptr<AKnob> resonance_;
    std::unique_ptr<AKnob> mode_;
    std::unique_ptr<AKnob> gain_;
    std::unique_ptr<ASelect> keyboardSelect_;
    std::unique_ptr<ASelect> sequencerSelect_;
    std::unique_ptr<AHighlightCadre> typeCadre_;
    ACableInput* input_ = nullptr;
    ACableInput* fm1_ = nullptr;
    ACableInput* fm2_ = nullptr;
    ACableInput* fm3_ = nullptr;
    ACableInput* rm_ = nullptr;
    ACableOutput* output_ = nullptr;
    std::atomic<std::int32_t> wanted_{kNothingWanted};
    std::thread::id uiThread_;
    ReceptorRegistrations registrations_{this};
};
