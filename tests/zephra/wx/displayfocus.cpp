/*
 * Moves the X server's keyboard focus and sends key presses over a connection of its own, apart
 * from the toolkit's, so they reach the toolkit as if from outside. Each focus move or key press
 * ends with XSync, which returns once the server has processed the requests; the toolkit still has
 * to run its events to notice them. The window made by ToOtherProgram is kept for later calls and
 * destroyed with the object.
 */
#include "displayfocus.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

namespace zephtest {

DisplayFocus::DisplayFocus() : m_Display(XOpenDisplay(nullptr)), m_Other(0)
{
    EXPECT_NE(m_Display, nullptr) << "no display";
}

DisplayFocus::~DisplayFocus()
{
    if (m_Display == nullptr)
        return;
    if (m_Other != 0)
        XDestroyWindow(m_Display, m_Other);
    // The focus is the server's state and outlasts this connection, so it is handed back: with
    // PointerRoot, keys go to the window under the pointer.
    XSetInputFocus(m_Display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(m_Display);
}

void DisplayFocus::ToWindow(wxWindow* window)
{
    GtkWidget* top = gtk_widget_get_toplevel(window->GetHandle());
    GdkWindow* gdk = top != nullptr ? gtk_widget_get_window(top) : nullptr;
    ASSERT_NE(gdk, nullptr);
    ASSERT_TRUE(window->IsShownOnScreen());
    XSetInputFocus(m_Display, gdk_x11_window_get_xid(gdk), RevertToPointerRoot, CurrentTime);
    XSync(m_Display, False);
}

void DisplayFocus::ToOtherProgram()
{
    ASSERT_NE(m_Display, nullptr);
    if (m_Other == 0) {
        const int screen = DefaultScreen(m_Display);
        m_Other = XCreateSimpleWindow(m_Display, RootWindow(m_Display, screen), 0, 0, 8, 8, 0,
                                      BlackPixel(m_Display, screen), WhitePixel(m_Display, screen));
        // Selected before mapping, or the MapNotify awaited below could be missed and the loop
        // would wait forever.
        XSelectInput(m_Display, m_Other, StructureNotifyMask);
        XMapWindow(m_Display, m_Other);
        // Only a window that is shown can have the focus.
        XEvent event;
        do
            XWindowEvent(m_Display, m_Other, StructureNotifyMask, &event);
        while (event.type != MapNotify);
    }
    XSetInputFocus(m_Display, m_Other, RevertToPointerRoot, CurrentTime);
    XSync(m_Display, False);
}

void DisplayFocus::ToNothing()
{
    ASSERT_NE(m_Display, nullptr);
    XSetInputFocus(m_Display, None, RevertToNone, CurrentTime);
    XSync(m_Display, False);
}

void DisplayFocus::Key(const char* keysymName)
{
    ASSERT_NE(m_Display, nullptr);
    const KeyCode code = XKeysymToKeycode(m_Display, XStringToKeysym(keysymName));
    // XKeysymToKeycode gives 0 for a symbol that the keyboard map lacks.
    ASSERT_NE(code, 0) << keysymName;
    XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, False, CurrentTime);
    XSync(m_Display, False);
}

void DisplayFocus::KeyWith(const char* modifierName, const char* keysymName)
{
    ASSERT_NE(m_Display, nullptr);
    const KeyCode modifier = XKeysymToKeycode(m_Display, XStringToKeysym(modifierName));
    const KeyCode code = XKeysymToKeycode(m_Display, XStringToKeysym(keysymName));
    ASSERT_NE(modifier, 0) << modifierName;
    ASSERT_NE(code, 0) << keysymName;
    // The modifier goes down first and up last, so the key falls inside the hold; left down, it
    // would alter later keys.
    XTestFakeKeyEvent(m_Display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_Display, code, False, CurrentTime);
    XTestFakeKeyEvent(m_Display, modifier, False, CurrentTime);
    XSync(m_Display, False);
}

}  // namespace zephtest
