#include "zephra/editor/platform/zephwindowstacking.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/time.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

void ZephKeepAbove(wxTopLevelWindow* window)
{
    GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
    if (widget == nullptr || !GTK_IS_WINDOW(widget))
        return;
    gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
    // Without a window manager nothing keeps it above: it is raised, which
    // a window manager does for a new window anyway.
    if (gtk_widget_get_mapped(widget))
        gdk_window_raise(gtk_widget_get_window(widget));
}

namespace {

const char kHandlerKey[] = "zeph-place-when-shown";

struct Placement {
    wxRect rect;
    bool withSize;
};

gboolean OnFirstMap(GtkWidget* widget, GdkEvent*, gpointer data)
{
    const Placement wanted = *static_cast<Placement*>(data);
    // Once only: the data goes with the handler.
    g_signal_handlers_disconnect_by_data(widget, data);
    g_object_set_data(G_OBJECT(widget), kHandlerKey, nullptr);
    GtkWindow* window = GTK_WINDOW(widget);
    if (wanted.withSize && gtk_window_get_resizable(window)) {
        // The window inside the frame the window manager put around it.
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        const int inner = std::max(1, wanted.rect.width - std::max(0, frame.width - width));
        const int innerHeight = std::max(1, wanted.rect.height - std::max(0, frame.height - height));
        if (inner != width || innerHeight != height)
            gtk_window_resize(window, inner, innerHeight);
    }
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    if (x != wanted.rect.x || y != wanted.rect.y)
        gtk_window_move(window, wanted.rect.x, wanted.rect.y);
    return FALSE;
}

void FreePlacement(gpointer data, GClosure*)
{
    delete static_cast<Placement*>(data);
}

}  // namespace

void ZephPlaceWhenShown(wxTopLevelWindow* window, const wxRect& rect, bool withSize)
{
    GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
    if (widget == nullptr || !GTK_IS_WINDOW(widget) || ZephIsOnScreen(window))
        return;
    // A place asked for again replaces the one asked for before.
    const gulong earlier = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), kHandlerKey));
    if (earlier != 0)
        g_signal_handler_disconnect(widget, earlier);
    const gulong handler = g_signal_connect_data(widget, "map-event", G_CALLBACK(OnFirstMap),
                                                 new Placement{rect, withSize}, FreePlacement,
                                                 static_cast<GConnectFlags>(0));
    g_object_set_data(G_OBJECT(widget), kHandlerKey, GSIZE_TO_POINTER(handler));
}

bool ZephIsOnScreen(wxTopLevelWindow* window)
{
    // GTK counts a window mapped as it asks the display to show it; the
    // display's answer, and with it the placement, comes later.
    GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
    return widget != nullptr && gtk_widget_get_mapped(widget) &&
           g_object_get_data(G_OBJECT(widget), kHandlerKey) == nullptr;
}

bool ZephWaitUntilOnScreen(wxTopLevelWindow* window, int timeoutMs)
{
    GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
    if (widget == nullptr)
        return false;
    const wxLongLong end = wxGetLocalTimeMillis() + timeoutMs;
    while (!gtk_widget_get_mapped(widget) || gdk_window_is_viewable(gtk_widget_get_window(widget)) == FALSE) {
        if (wxGetLocalTimeMillis() >= end)
            return false;
        // The events that show it; the loop rests between them.
        if (!wxTheApp->Yield(true))
            wxMilliSleep(1);
    }
    return true;
}
