#pragma once
// Input for one window while the editor waits on the user's hand.
//
// ZephInputGrab: while a modal dialog holds the toolkit's grab, GTK hands
// every click and key of the application to the modal dialog unless the
// window is on top of its grab stack. The editor picks a point from inside a
// property editor's dialog, so for the life of the object the picking
// window is there; it is taken off again when the object goes.
//
// ZephKeyboardGrab: the display server's keyboard for the window's top-level
// window, so that a key reaches it wherever the keyboard focus is (another
// of the editor's windows, a dialog's field, another program): Escape must
// end a point pick or a drag however the focus was left. Within the window
// the key goes to its focused control as usual. Another program holding the
// keyboard refuses the grab; then the keys go where the focus is. Only the
// keyboard is grabbed and released: the pointer's capture stays the
// toolkit's.
//
// UI thread only.

class wxWindow;

class ZephInputGrab {
public:
    explicit ZephInputGrab(wxWindow* window);
    ~ZephInputGrab();
    ZephInputGrab(const ZephInputGrab&) = delete;
    ZephInputGrab& operator=(const ZephInputGrab&) = delete;

private:
    void* m_Widget;
};

class ZephKeyboardGrab {
public:
    explicit ZephKeyboardGrab(wxWindow* window);
    ~ZephKeyboardGrab();
    ZephKeyboardGrab(const ZephKeyboardGrab&) = delete;
    ZephKeyboardGrab& operator=(const ZephKeyboardGrab&) = delete;

    // Whether the display server gave the keyboard.
    bool IsHeld() const { return m_Keyboard != nullptr; }

private:
    void* m_Keyboard;
};

// Whether the display server has granted this program's grab of the
// pointer (a window's mouse capture): a grab can be refused while another
// program, a window manager, holds the pointer.
bool ZephIsPointerGrabbed();
