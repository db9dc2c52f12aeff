#include "zephra/editor/platform/zephinputgrab.h"

#include <gtk/gtk.h>
#include <wx/window.h>

ZephInputGrab::ZephInputGrab(wxWindow* window) : m_Widget(window != nullptr ? window->GetHandle() : nullptr)
{
    if (m_Widget != nullptr)
        gtk_grab_add(static_cast<GtkWidget*>(m_Widget));
}

ZephInputGrab::~ZephInputGrab()
{
    if (m_Widget != nullptr)
        gtk_grab_remove(static_cast<GtkWidget*>(m_Widget));
}

bool ZephIsPointerGrabbed()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    return pointer != nullptr && gdk_display_device_is_grabbed(display, pointer);
}

// The seat's grab would take the pointer along with the keyboard, and its
// release would end the toolkit's mouse capture too: the keyboard device is
// grabbed and released on its own.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

ZephKeyboardGrab::ZephKeyboardGrab(wxWindow* window) : m_Keyboard(nullptr)
{
    GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
    GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    GdkWindow* target = top != nullptr ? gtk_widget_get_window(top) : nullptr;
    if (target == nullptr)
        return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
    GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
    if (keyboard == nullptr)
        return;
    // Every key reported to the top-level window, which passes it to its
    // focused control.
    const GdkGrabStatus status =
        gdk_device_grab(keyboard, target, GDK_OWNERSHIP_NONE, FALSE,
                        static_cast<GdkEventMask>(GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK), nullptr,
                        GDK_CURRENT_TIME);
    if (status == GDK_GRAB_SUCCESS)
        m_Keyboard = keyboard;
}

ZephKeyboardGrab::~ZephKeyboardGrab()
{
    if (m_Keyboard != nullptr)
        gdk_device_ungrab(static_cast<GdkDevice*>(m_Keyboard), GDK_CURRENT_TIME);
}

G_GNUC_END_IGNORE_DEPRECATIONS
