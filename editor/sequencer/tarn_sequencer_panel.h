// TarnSequencerPanel: the top of the patch view, 1002 x 323 at (14, 9) in the root panel: the
// step sequencer (three rows of eight step values, per-step controls, its clock and trigger
// jacks), the fixed filter bank, the stereo delay, the chorus and phaser section and the effect
// sends of both VCAs. Every control is bound to a parameter; the panel adds three behaviours:
// the effect section shows the chorus or the phaser controls as parameter 403 says, eight lamps
// show the sequencer's current step, and a lamp beside the clock blinks at each completed cycle
// of LFO 2.
//
// A change of 403 reported on another thread is only stored; the panel swaps the section at its
// next idle. The panel owns its controls and styles.
// Thread: UI (parameterChanged any thread).
#pragma once

#include "gui/controls/receptor_registrations.h"
#include "gui/panel.h"
#include "gui/parameter_receptor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class AHighlightCadre;
class ALamp;
class CBitmap;
class TarnInterface;
struct AJackStyle;
struct AKnobStyle;
struct ASelectStyle;
struct ASwitchStyle;

class TarnSequencerPanel : public APanel, public AParameterReceptor {
public:
    static constexpr std::int32_t kX = 14;
    static constexpr std::int32_t kY = 9;
    static constexpr std::int32_t kWidth = 1002;
    static constexpr std::int32_t kHeight = 323;
    static constexpr std::int32_t kEffectSelect = 403;

    explicit TarnSequencerPanel(TarnInterface* facade);
    ~TarnSequencerPanel() override;

    void parameterChanged(std::int32_t id, float value) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    void drawBackground(CDrawContext* context, const CRect& area, const CPoint& offset,
                        std::int32_t alpha) override;
    // Step and cycle lamps, then the children.
    void idle() override;

    // -1 before the first, 0 chorus, 1 phaser.
    std::int32_t getEffectState() const { return effectState_; }
    ALamp* getStepLamp(std::int32_t step) const;
    ALamp* getCycleLamp() const { return cycleLamp_.get(); }
    std::int32_t getLitStep() const { return litStep_; }
    AHighlightCadre* getSelectorFrame() const { return selectorFrame_.get(); }

private:
    static constexpr std::int32_t kNothingWanted = -1;
    void showEffect(std::int32_t state);
    void buildSteps();
    void buildClock();
    void buildFilterBank();
    void buildDelay();
    void buildEffects();
    // Creates a control, places it, and adds it to the panel or keeps it in a group.
    template <class T, class... Args>
    T* make(std::vector<std::unique_ptr<AComponent>>* group, std::int32_t x, std::int32_t y,
            Args&&... args);

    TarnInterface* facade_;
    CBitmap* chorusSection_;
    CBitmap* phaserSection_;
    std::int32_t effectState_ = -1;
    std::atomic<std::int32_t> wantedState_{kNothingWanted};
    std::thread::id uiThread_;

    std::unique_ptr<AKnobStyle> knobA_, knobB_, knobC_;
    std::unique_ptr<ASwitchStyle> send1Style_, send2Style_, syncStyle_, chorusTypeStyle_,
        phaserTypeStyle_, smallOffStyle_, smallOnStyle_, lampStyle_;
    std::unique_ptr<AJackStyle> jackStyle_;
    std::unique_ptr<ASelectStyle> select4020_, select4021_;

    std::vector<std::unique_ptr<AComponent>> controls_; // added to the panel
    std::vector<std::unique_ptr<AComponent>> chorus_;
    std::vector<std::unique_ptr<AComponent>> phaser_;
    std::vector<std::unique_ptr<AComponent>> triggerOutputs_; // registered, never added
    std::array<std::unique_ptr<ALamp>, 8> stepLamps_;
    std::int32_t litStep_ = 0;
    std::unique_ptr<ALamp> cycleLamp_;
    std::unique_ptr<AHighlightCadre> selectorFrame_;
    ReceptorRegistrations registrations_{this};
};
