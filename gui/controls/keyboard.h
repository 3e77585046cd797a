// AKeyboard: the on-screen keyboard of 61 keys (MIDI notes 36 to 96) drawn from the keyboard
// bitmaps. A press plays the key under the pointer through the instrument interface (velocity
// 64) and the release stops it; a key lights only when the plug-in reports the note back
// (setKeyState). A black key plays only inside its drawn rectangle; elsewhere the white key
// under the pointer plays. Moves and drags do not glide from key to key.
// Thread: GUI; setKeyState: any (the plug-in's note notices come from its audio thread). The
// key states are atomics; setKeyState only stores and invalidates.
#pragma once

#include "gui/component.h"

#include <array>
#include <atomic>
#include <cstdint>

class CBitmap;
class InstrumentInterface;

class AKeyboard : public AComponent {
public:
    static constexpr std::int32_t kKeys = 61;
    static constexpr std::int32_t kLowestNote = 36;
    static constexpr std::int32_t kOctaveWidth = 151;
    // The keyboard's size: the picture of the keyboard at rest.
    static constexpr std::int32_t kWidth = 776;
    static constexpr std::int32_t kHeight = 122;
    // Where the white keys' lower parts begin.
    static constexpr std::int32_t kBlackKeyBottom = 74;

    // The bitmaps come from the bitmap cache; the keyboard is kWidth x kHeight from the start.
    explicit AKeyboard(InstrumentInterface* instrument);

    // Notes 36 to 96: 0 up, other lit; redraws in every case.
    void setKeyState(std::int32_t note, std::int32_t state);
    bool isKeyLit(std::int32_t key) const;
    // The key (0..60) at keyboard-local (x, y), -1 for none.
    static std::int32_t keyAt(std::int32_t x, std::int32_t y);

    void draw(CDrawContext* context, std::int32_t x, std::int32_t y) override;
    bool mouseDown(std::int32_t x, std::int32_t y, std::int32_t buttons) override;
    bool mouseUp(std::int32_t x, std::int32_t y) override;
    bool mouseMoved(std::int32_t x, std::int32_t y) override;
    bool mouseDragged(std::int32_t x, std::int32_t y) override;
    bool mouseLeft() override { return true; }

private:
    // The strip of key picture k down at offset (down, or down with its neighbour n down).
    std::int32_t downOffset(std::int32_t key, std::int32_t neighbour, std::int32_t height) const;

    InstrumentInterface* instrument_;
    std::array<std::atomic<std::uint8_t>, kKeys> keyStates_{};
    CBitmap* background_;
    std::array<CBitmap*, 10> keys_{};
    std::int32_t pressedKey_ = -1;
};
