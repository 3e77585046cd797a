/*
 * Translates a keysym in two steps: canonical folds keys that mean the same into one keysym, then
 * vstKeyFromKeysym looks that up in kVirtualKeys and falls back to printable Latin-1. The
 * modifiers come from the X11 state alone, whichever way the key was found.
 */
#include "platform/gui/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace tw::gui {

namespace {

// Special keys and the virtual key each stands for.
constexpr std::array<std::pair<std::uint32_t, unsigned char>, 56> kVirtualKeys{{
    {XK_BackSpace, VKEY_BACK},
    {XK_Tab, VKEY_TAB},
    {XK_ISO_Left_Tab, VKEY_TAB},
    {XK_Clear, VKEY_CLEAR},
    {XK_Return, VKEY_RETURN},
    {XK_Pause, VKEY_PAUSE},
    {XK_Escape, VKEY_ESCAPE},
    {XK_space, VKEY_SPACE},
    {XK_Next, VKEY_NEXT},
    {XK_End, VKEY_END},
    {XK_Home, VKEY_HOME},
    {XK_Left, VKEY_LEFT},
    {XK_Up, VKEY_UP},
    {XK_Right, VKEY_RIGHT},
    {XK_Down, VKEY_DOWN},
    {XK_Prior, VKEY_PAGEUP},
    {XK_Select, VKEY_SELECT},
    {XK_Print, VKEY_PRINT},
    {XK_KP_Enter, VKEY_ENTER},
    {XK_Insert, VKEY_INSERT},
    {XK_Delete, VKEY_DELETE},
    {XK_Help, VKEY_HELP},
    {XK_KP_0, VKEY_NUMPAD0},
    {XK_KP_1, VKEY_NUMPAD1},
    {XK_KP_2, VKEY_NUMPAD2},
    {XK_KP_3, VKEY_NUMPAD3},
    {XK_KP_4, VKEY_NUMPAD4},
    {XK_KP_5, VKEY_NUMPAD5},
    {XK_KP_6, VKEY_NUMPAD6},
    {XK_KP_7, VKEY_NUMPAD7},
    {XK_KP_8, VKEY_NUMPAD8},
    {XK_KP_9, VKEY_NUMPAD9},
    {XK_KP_Multiply, VKEY_MULTIPLY},
    {XK_KP_Add, VKEY_ADD},
    {XK_KP_Separator, VKEY_SEPARATOR},
    {XK_KP_Subtract, VKEY_SUBTRACT},
    {XK_KP_Decimal, VKEY_DECIMAL},
    {XK_KP_Divide, VKEY_DIVIDE},
    {XK_F1, VKEY_F1},
    {XK_F2, VKEY_F2},
    {XK_F3, VKEY_F3},
    {XK_F4, VKEY_F4},
    {XK_F5, VKEY_F5},
    {XK_F6, VKEY_F6},
    {XK_F7, VKEY_F7},
    {XK_F8, VKEY_F8},
    {XK_F9, VKEY_F9},
    {XK_F10, VKEY_F10},
    {XK_F11, VKEY_F11},
    {XK_F12, VKEY_F12},
    {XK_Num_Lock, VKEY_NUMLOCK},
    {XK_Scroll_Lock, VKEY_SCROLL},
    {XK_Shift_L, VKEY_SHIFT},
    {XK_Control_L, VKEY_CONTROL},
    {XK_Alt_L, VKEY_ALT},
    {XK_KP_Equal, VKEY_EQUALS},
}};

// The right-hand modifiers and the keypad keys read without Num Lock mean the same keys.
std::uint32_t canonical(std::uint32_t keysym) {
    // Folding here lets the table keep one row per meaning: right Shift becomes XK_Shift_L and is
    // found as VKEY_SHIFT. Keypad digits and keypad Enter are not folded, because they have
    // virtual keys of their own.
    switch (keysym) {
    case XK_Shift_R:
        return XK_Shift_L;
    case XK_Control_R:
        return XK_Control_L;
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return XK_Alt_L;
    case XK_KP_Space:
        return XK_space;
    case XK_KP_Tab:
        return XK_Tab;
    case XK_KP_Home:
        return XK_Home;
    case XK_KP_Left:
        return XK_Left;
    case XK_KP_Up:
        return XK_Up;
    case XK_KP_Right:
        return XK_Right;
    case XK_KP_Down:
        return XK_Down;
    case XK_KP_Prior:
        return XK_Prior;
    case XK_KP_Next:
        return XK_Next;
    case XK_KP_End:
        return XK_End;
    case XK_KP_Insert:
        return XK_Insert;
    case XK_KP_Delete:
        return XK_Delete;
    default:
        return keysym;
    }
}

} // namespace

bool vstKeyFromKeysym(std::uint32_t keysym, unsigned int x11State, VstKeyCode& key) {
    const std::uint32_t k = canonical(keysym);
    // Built apart from key, so that the caller's record is untouched when the result is false.
    VstKeyCode out{0, 0, 0};
    // A virt of 0 afterwards means no row matched, so no row may map to 0. XK_ISO_Left_Tab, which
    // X sends for Shift+Tab, has a row of its own and yields VKEY_TAB, with Shift added below from
    // the state.
    for (const auto& [sym, virt] : kVirtualKeys)
        if (sym == k) out.virt = virt;
    // Space is the one key given both a virtual key and a character; keypad space gets the same
    // through canonical.
    if (k == XK_space) out.character = ' ';
    // The ranges leave out the control codes 0x7f to 0x9f. XK_A, 0x41, gives character 65 and virt
    // 0; a keysym outside both ranges, and without a row, is refused.
    if (out.virt == 0) {
        // Printable Latin-1: the keysym is the character.
        if ((k >= 0x21 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff))
            out.character = static_cast<VstInt32>(k);
        else
            return false;
    }
    if ((x11State & ShiftMask) != 0) out.modifier |= MODIFIER_SHIFT;
    if ((x11State & ControlMask) != 0) out.modifier |= MODIFIER_CONTROL;
    if ((x11State & Mod1Mask) != 0) out.modifier |= MODIFIER_ALTERNATE;
    key = out;
    return true;
}

} // namespace tw::gui
