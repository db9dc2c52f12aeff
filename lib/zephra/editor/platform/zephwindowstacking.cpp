#include "zephra/editor/platform/zephwindowstacking.h"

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
    int x, y;
};

gboolean OnFirstMap(GtkWidget* widget, GdkEvent*, gpointer data)
{
    const Placement wanted = *static_cast<Placement*>(data);
    // Once only: the data goes with the handler.
    g_signal_handlers_disconnect_by_data(widget, data);
    g_object_set_data(G_OBJECT(widget), kHandlerKey, nullptr);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    if (x != wanted.x || y != wanted.y)
        gtk_window_move(GTK_WINDOW(widget), wanted.x, wanted.y);
    return FALSE;
}

void FreePlacement(gpointer data, GClosure*)
{
    delete static_cast<Placement*>(data);
}

}  // namespace

void ZephPlaceWhenShown(wxTopLevelWindow* window, int x, int y)
{
    GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
    if (widget == nullptr || !GTK_IS_WINDOW(widget) || gtk_widget_get_mapped(widget))
        return;
    // A place asked for again replaces the one asked for before.
    const gulong earlier = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), kHandlerKey));
    if (earlier != 0)
        g_signal_handler_disconnect(widget, earlier);
    const gulong handler = g_signal_connect_data(widget, "map-event", G_CALLBACK(OnFirstMap), new Placement{x, y},
                                                 FreePlacement, static_cast<GConnectFlags>(0));
    g_object_set_data(G_OBJECT(widget), kHandlerKey, GSIZE_TO_POINTER(handler));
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
