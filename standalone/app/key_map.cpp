/*
 * Translates keys in two table-driven steps, from Qt to Windows virtual keys and from those to VST
 * ones, with modifiers converted separately. Consecutive codes are handled by arithmetic and the
 * rest by searching small tables. Nothing is stored between calls, and 0 stands for a key without
 * a counterpart.
 */
#include "standalone/app/key_map.h"

#include <array>
#include <utility>

namespace standalone::app {
namespace {

constexpr std::array<std::pair<int, int>, 22> kQtToWindows{{
    {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},       {Qt::Key_Clear, 12},       {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},    {Qt::Key_Pause, 19},    {Qt::Key_Escape, 27},      {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},   {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},         {Qt::Key_Home, 36},
    {Qt::Key_Select, 41},   {Qt::Key_Print, 44},    {Qt::Key_Insert, 45},      {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},     {Qt::Key_NumLock, 144}, {Qt::Key_ScrollLock, 145}, {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},  {Qt::Key_Alt, 18},
}};

constexpr std::array<std::pair<int, int>, 8> kKeypadToWindows{{
    {Qt::Key_Asterisk, 106},
    {Qt::Key_Plus, 107},
    {Qt::Key_Comma, 108},
    {Qt::Key_Minus, 109},
    {Qt::Key_Period, 110},
    {Qt::Key_Slash, 111},
    {Qt::Key_Enter, 13},
    {Qt::Key_Return, 13},
}};

// Windows virtual key -> VST virtual key, for the keys that are not in a run.
constexpr std::array<std::pair<int, int>, 24> kWindowsToVst{{
    {8, 1},    {9, 2},    {12, 3},   {13, 4},   {19, 5},   {27, 6},   {32, 7},   {34, 8},
    {35, 9},   {36, 10},  {41, 17},  {42, 18},  {44, 20},  {45, 21},  {46, 22},  {47, 23},
    {106, 34}, {107, 35}, {108, 36}, {109, 37}, {110, 38}, {111, 39}, {144, 52}, {145, 53},
}};

} // namespace

// The keypad is tried first because its digits share Qt codes with the top row: keypad 5 gives 96
// + 5 = 101, the other 5 gives 53. Keypad keys not matched there, such as the arrows, fall through
// to the common rules.
int windowsVirtualKey(int qtKey, bool keypad) {
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 96 + (qtKey - Qt::Key_0);
        for (auto [qt, windows] : kKeypadToWindows)
            if (qt == qtKey) return windows;
    }
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes as the Windows keys
    if (qtKey >= Qt::Key_Left && qtKey <= Qt::Key_Down) {
        // Qt orders left, up, right, down like Windows.
        return 37 + (qtKey - Qt::Key_Left);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
    for (auto [qt, windows] : kQtToWindows)
        if (qt == qtKey) return windows;
    return 0;
}

// Three runs are shifted as blocks: Left 37 becomes 11, keypad 5 goes from 101 to 29, and F1 goes
// from 112 to 40. Letters and top-row digits have no entry and give 0, which tells the caller to
// send a character instead.
int vstVirtualKey(int windowsKey) {
    if (windowsKey >= 37 && windowsKey <= 40) return 11 + (windowsKey - 37);
    if (windowsKey >= 96 && windowsKey <= 105) return 24 + (windowsKey - 96);
    if (windowsKey >= 112 && windowsKey <= 123) return 40 + (windowsKey - 112);
    if (windowsKey == 16) return 54;
    if (windowsKey == 17) return 55;
    for (auto [windows, vst] : kWindowsToVst)
        if (windows == windowsKey) return vst;
    return 0;
}

// The bits add up, so Shift with Control gives 1 + 8 = 9.
int vstModifiers(Qt::KeyboardModifiers modifiers) {
    int bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= 1;
    if (modifiers & Qt::AltModifier) bits |= 2;
    if (modifiers & Qt::ControlModifier) bits |= 8;
    return bits;
}

} // namespace standalone::app
