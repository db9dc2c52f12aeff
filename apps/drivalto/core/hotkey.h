#pragma once
// Hot-key codes of skin-set objects: the modifier bits Ctrl, Alt and Shift
// over a key code from 1 to 68 (0 = none). Key codes: 1-26 letters, 27-36
// digits, 37-48 F1-F12, 49-55 Delete, Backspace, Insert, Home, End, Page Up,
// Page Down, 56-59 Left, Right, Up, Down, 60-63 Space, Tab, Escape, Enter,
// 64-68 "+", "-", "*", "/", "\".

#include <cstdint>

enum : uint32_t {
    HOTKEY_CTRL = 1u << 24,
    HOTKEY_ALT = 1u << 25,
    HOTKEY_SHIFT = 1u << 26,
};

// The hot-key code of a key event given as its toolkit key code (WXK_* or a character) with the
// modifier states; 0 for a key that has no code, whatever the modifiers. The
// keypad's editing, arrow, Enter and operator keys count as their
// main-keyboard twins; the keypad digits have no code.
uint32_t HotKeyFromKeyEvent(int keyCode, bool ctrl, bool alt, bool shift);
