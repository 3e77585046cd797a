// TarnKeyboardPanel: the playing controls at the bottom of the patch view: on-screen keyboard,
// pitch-bend and modulation wheels, two XY pads with their four connection displays, the two
// output amplifiers' envelopes, the four keyboard followers, voice settings, filter cut-offs
// with their input lamps and the About zone. It also registers the keyboard's six outputs that
// exist only in the connection menus. Its background is the root panel's, seen through.
// Thread: UI; parameterChanged on any thread (it only sets lamp states).
#pragma once

#include "gui/listeners.h"
#include "gui/panel.h"
#include "gui/parameter_receptor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class ACableOutput;
class ADisplay;
class AHitZone;
class AKeyboard;
class ALamp;
class TarnGuiInterface;
class TarnInterface;
struct AJackStyle;
struct AJoystickStyle;
struct AKnobStyle;
struct ADisplayStyle;
struct ASelectStyle;
struct ASliderStyle;
struct ASwitchStyle;

class TarnKeyboardPanel : public APanel, public AParameterReceptor, public AHitZoneListener {
public:
    static constexpr std::int32_t kWidth = 1016;
    static constexpr std::int32_t kHeight = 347;
    // The pad displays are refreshed once every this many idle calls.
    static constexpr std::int32_t kPadDisplayPeriod = 12;

    TarnKeyboardPanel(TarnInterface* facade, TarnGuiInterface* router);
    ~TarnKeyboardPanel() override;

    void idle() override;
    // The cut-off input lamps follow their inputs' cords.
    void parameterChanged(std::int32_t id, float value) override;
    // The About message.
    void hitZoneClicked(std::int32_t zoneId) override;

    ALamp* getInputLamp(std::int32_t filter) const { return lamps_[filter]; }
    AKeyboard* getKeyboard() const { return keyboard_; }
    ADisplay* getPadDisplay(std::int32_t n) const { return displays_[n]; }
    // The note name of a selector entry: "C-2" for 0 ... "G8" for 127.
    static const char* noteLabel(std::int32_t note);
    // The text of the About message.
    static std::string aboutText();

private:
    template <class T> T* place(T* component, std::int32_t x, std::int32_t y);

    TarnInterface* facade_;
    TarnGuiInterface* router_;
    std::int32_t idleCount_ = 0;
    AKeyboard* keyboard_ = nullptr;
    std::array<ALamp*, 3> lamps_{};
    std::array<ADisplay*, 4> displays_{};
    AHitZone* about_ = nullptr;
    // Everything the panel made (a panel deletes none of its children).
    std::vector<std::unique_ptr<AComponent>> children_;
    std::vector<std::unique_ptr<ACableOutput>> outputs_;
    // The panel's own styles.
    std::unique_ptr<AKnobStyle> wheelStyle_;
    std::unique_ptr<AKnobStyle> knobStyle_;
    std::unique_ptr<AJoystickStyle> padStyle_;
    std::unique_ptr<ASliderStyle> envelopeStyle_;
    std::unique_ptr<ASwitchStyle> modeStyle_;
    std::unique_ptr<ASelectStyle> noteStyle_;
    std::unique_ptr<ASelectStyle> voiceStyle_;
    std::unique_ptr<ASwitchStyle> portamentoFollowStyle_;
    std::unique_ptr<ASwitchStyle> pitchBendFollowStyle_;
    std::unique_ptr<ASwitchStyle> legatoStyle_;
    std::unique_ptr<ASwitchStyle> retriggerStyle_;
    std::unique_ptr<ADisplayStyle> displayStyle_;
    std::unique_ptr<ASwitchStyle> lampStyle_;
    std::unique_ptr<ASwitchStyle> portamentoStyle_;
    std::unique_ptr<AJackStyle> jackStyle_;
};
