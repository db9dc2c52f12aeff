#include "core/hotkey.h"

#include <wx/defs.h>

namespace {

uint32_t KeyCodeOf(int key)
{
    if (key >= 'a' && key <= 'z')
        return 1 + static_cast<uint32_t>(key - 'a');
    if (key >= 'A' && key <= 'Z')
        return 1 + static_cast<uint32_t>(key - 'A');
    if (key >= '0' && key <= '9')
        return 27 + static_cast<uint32_t>(key - '0');
    if (key >= WXK_F1 && key <= WXK_F12)
        return 37 + static_cast<uint32_t>(key - WXK_F1);
    switch (key) {
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
        return 49;
    case WXK_BACK:
        return 50;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
        return 51;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        return 52;
    case WXK_END:
    case WXK_NUMPAD_END:
        return 53;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        return 54;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        return 55;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        return 56;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        return 57;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        return 58;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        return 59;
    case WXK_SPACE:
        return 60;
    case WXK_TAB:
        return 61;
    case WXK_ESCAPE:
        return 62;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        return 63;
    case '+':
    case WXK_ADD:
    case WXK_NUMPAD_ADD:
        return 64;
    case '-':
    case WXK_SUBTRACT:
    case WXK_NUMPAD_SUBTRACT:
        return 65;
    case '*':
    case WXK_MULTIPLY:
    case WXK_NUMPAD_MULTIPLY:
        return 66;
    case '/':
    case WXK_DIVIDE:
    case WXK_NUMPAD_DIVIDE:
        return 67;
    case '\\':
        return 68;
    default:
        return 0;
    }
}

}  // namespace

uint32_t HotKeyFromKeyEvent(int keyCode, bool ctrl, bool alt, bool shift)
{
    uint32_t code = KeyCodeOf(keyCode);
    if (code == 0)
        return 0;
    if (ctrl)
        code |= HOTKEY_CTRL;
    if (alt)
        code |= HOTKEY_ALT;
    if (shift)
        code |= HOTKEY_SHIFT;
    return code;
}
