/*
 * Draws five octaves and a top C from key pictures and plays notes from mouse presses. Key indices
 * count semitones from kLowestNote, with 12 to an octave. Lighting and playing are separate:
 * setKeyState fills the table that draw reads, while mouseDown and mouseUp only send notes and
 * remember the pressed key. keyAt maps a point to a key with the same black key positions that
 * draw uses.
 */
#include "gui/controls/keyboard.h"

#include "gui/bitmap_cache.h"
#include "gui/instrument_interface.h"
#include "platform/gui/bitmap.h"

namespace {

constexpr std::int32_t kWhiteWidth = 22;
constexpr std::int32_t kBlackWidth = 19;
constexpr std::int32_t kBlackTop = 1;
constexpr std::int32_t kBlackHeight = 73;
// Five octaves of 12 keys come before it.
constexpr std::int32_t kTopCKey = 60;
constexpr std::int32_t kTopCX = 755;

// The white keys' semitones by r / 22.
constexpr std::int32_t kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// The black keys: x in the octave and semitone.
constexpr std::int32_t kBlackX[5] = {14, 38, 79, 102, 125};
constexpr std::int32_t kBlackSemitones[5] = {1, 3, 6, 8, 10};

} // namespace

AKeyboard::AKeyboard(InstrumentInterface* instrument)
    : instrument_(instrument), background_(getCachedBitmap(7010)) {
    setBounds(0, 0, kWidth, kHeight);
    for (std::int32_t i = 0; i < 10; ++i)
        keys_[static_cast<std::size_t>(i)] = getCachedBitmap(7000 + i);
    // These two are the pictures that draw passes to drawTransparent; the two places must agree.
    keys_[0]->setTransparentColor(CColor{0, 255, 0, 0});
    keys_[5]->setTransparentColor(CColor{0, 255, 0, 0});
}

void AKeyboard::setKeyState(std::int32_t note, std::int32_t state) {
    const std::int32_t key = note - kLowestNote;
    if (key >= 0 && key < kKeys) {
        // One atomic per key lets draw read the table while it is being written. A note outside
        // the keyboard changes no key.
        keyStates_[static_cast<std::size_t>(key)].store(state != 0 ? 1 : 0,
                                                        std::memory_order_relaxed);
    }
    invalidate();
}

bool AKeyboard::isKeyLit(std::int32_t key) const {
    if (key < 0 || key >= kKeys) return false;
    return keyStates_[static_cast<std::size_t>(key)].load(std::memory_order_relaxed) != 0;
}

std::int32_t AKeyboard::downOffset(std::int32_t key, std::int32_t neighbour,
                                   std::int32_t height) const {
    if (!isKeyLit(key)) return 0;
    // A white key's picture holds three frames: up, down, and down with the next lower white key
    // also down. At height 48 they start at 0, 48 and 96.
    return isKeyLit(neighbour) ? 2 * height : height;
}

void AKeyboard::draw(CDrawContext* context, std::int32_t x, std::int32_t y) {
    if (background_ != nullptr) background_->draw(context, rectAt(x, y));
    // Pictures with the transparent colour set (the lowest C and F) leave their cut-outs.
    auto picture = [&](std::int32_t index, std::int32_t px, std::int32_t py, std::int32_t w,
                       std::int32_t h, std::int32_t offset) {
        CBitmap* bitmap = keys_[static_cast<std::size_t>(index)];
        const CRect rect(px, py, px + w, py + h);
        if (index == 0 || index == 5) {
            bitmap->drawTransparent(context, rect, CPoint(0, offset));
        } else {
            bitmap->draw(context, rect, CPoint(0, offset));
        }
    };
    for (std::int32_t o = 0; o < 5; ++o) {
        const std::int32_t x0 = x + kOctaveWidth * o;
        const std::int32_t k = 12 * o;
        const std::int32_t lower = y + kBlackKeyBottom;
        // The lowest C has no key below it.
        const std::int32_t cOffset = o == 0 ? (isKeyLit(k) ? 122 : 0) : downOffset(k, k - 1, 122);
        picture(o == 0 ? 0 : 1, x0, y, 21, 122, cOffset);
        // Only the C and F pictures start at the top; the other white keys are drawn from
        // kBlackKeyBottom down.
        picture(3, x0 + 21, lower, 21, 48, downOffset(k + 2, k, 48));
        picture(4, x0 + 43, lower, 21, 48, downOffset(k + 4, k + 2, 48));
        picture(5, x0 + 64, y, 21, 122, downOffset(k + 5, k + 4, 122));
        picture(6, x0 + 86, lower, 21, 48, downOffset(k + 7, k + 5, 48));
        picture(7, x0 + 107, lower, 21, 48, downOffset(k + 9, k + 7, 48));
        picture(8, x0 + 129, lower, 21, 48, downOffset(k + 11, k + 9, 48));
        // The black keys come after the white ones because they overlap them: the first starts at
        // 14, while the C picture reaches to 21.
        for (std::int32_t b = 0; b < 5; ++b) {
            picture(9, x0 + kBlackX[b], y + kBlackTop, kBlackWidth, kBlackHeight,
                    isKeyLit(k + kBlackSemitones[b]) ? kBlackHeight : 0);
        }
    }
    picture(2, x + kTopCX, y, 20, 122, downOffset(kTopCKey, kTopCKey - 1, 122));
}

std::int32_t AKeyboard::keyAt(std::int32_t x, std::int32_t y) {
    if (x < 0) return -1;
    const std::int32_t o = x / kOctaveWidth;
    const std::int32_t r = x % kOctaveWidth;
    // Past the fifth octave only the top C's own width counts, and no black key is looked for.
    if (o == 5) return r < kWhiteWidth ? kTopCKey : -1;
    if (o > 5) return -1;
    if (y >= kBlackTop && y < kBlackTop + kBlackHeight) {
        // Black keys are tested first because they lie over the white ones. In the first octave, x
        // 40 and y 10 hits the one starting at 38 and gives key 3; at y 100 the same x gives 40 /
        // 22 = 1, key 2.
        for (std::int32_t b = 0; b < 5; ++b) {
            if (r >= kBlackX[b] && r < kBlackX[b] + kBlackWidth) {
                return 12 * o + kBlackSemitones[b];
            }
        }
    }
    // kOctaveWidth must not exceed 7 * 22 = 154, or this index would leave the table.
    return 12 * o + kWhiteSemitones[r / kWhiteWidth];
}

bool AKeyboard::mouseDown(std::int32_t x, std::int32_t y, std::int32_t) {
    if (!isEnabled()) return false;
    const std::int32_t key = keyAt(x, y);
    if (key >= 0) {
        instrument_->noteOn(kLowestNote + key, 64, 0);
        // Remembered so that the release ends this same note wherever the pointer is by then.
        pressedKey_ = key;
    }
    return true;
}

bool AKeyboard::mouseUp(std::int32_t, std::int32_t) {
    if (pressedKey_ >= 0 && pressedKey_ < kKeys) {
        instrument_->noteOff(kLowestNote + pressedKey_, 0);
        // Cleared so that a further release sends no second noteOff.
        pressedKey_ = -1;
    }
    return true;
}

bool AKeyboard::mouseMoved(std::int32_t, std::int32_t) {
    return isEnabled();
}

// A drag does not move to another key: the first note sounds on until mouseUp.
bool AKeyboard::mouseDragged(std::int32_t, std::int32_t) {
    return isEnabled();
}
