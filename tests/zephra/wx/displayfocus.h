#pragma once
// The display server's keyboard focus, moved as a window manager or another
// program moves it, and keys pressed as the user presses them (the X
// server's test extension), which go where the display server sends them.

class wxWindow;
struct _XDisplay;

namespace zephtest {

class DisplayFocus {
public:
    DisplayFocus();
    ~DisplayFocus();
    DisplayFocus(const DisplayFocus&) = delete;
    DisplayFocus& operator=(const DisplayFocus&) = delete;

    // The focus on the window's top-level window (shown).
    void ToWindow(wxWindow* window);
    // The focus on a window of another program: a small window of this
    // connection's own, shown in the screen's corner.
    void ToOtherProgram();
    // The focus on no window: keys go nowhere.
    void ToNothing();

    // A key (its keysym name, "Escape") pressed and released through the X
    // server's test extension.
    void Key(const char* keysymName);
    // The key with a modifier held ("Control_L", "s").
    void KeyWith(const char* modifierName, const char* keysymName);

private:
    _XDisplay* m_Display;
    unsigned long m_Other;
};

}  // namespace zephtest
