#include "pwidgets/pwworkarea.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

namespace {

// The part of rect (x, y, width, height) moved and shrunk into area; true
// when anything changed.
bool ClampInto(const wxRect& area, wxRect& rect)
{
    const wxRect before = rect;
    rect.width = std::min(rect.width, area.width);
    rect.height = std::min(rect.height, area.height);
    // Right and bottom edges first, so that the title's corner wins when the
    // window is as large as the area.
    rect.x = std::max(area.x, std::min(rect.x, area.GetRight() + 1 - rect.width));
    rect.y = std::max(area.y, std::min(rect.y, area.GetBottom() + 1 - rect.height));
    return rect != before;
}

// GTK's file chooser and message box take their size when they map (from a
// saved size, the font, the text), unknown to the toolkit, whose idea of
// them stays their creation size: once shown, each is measured and fitted
// through GTK itself, with what a window manager put around it.
void FitShownGtkWindow(GtkWidget* widget, const wxWindow* window)
{
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr)
        return;
    GtkWindow* top = GTK_WINDOW(widget);
    wxRect client;
    gtk_window_get_size(top, &client.width, &client.height);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    // The frame's rectangle, kept in the area; the window inside it.
    wxRect rect(frame.x, frame.y, frame.width, frame.height);
    const wxSize decoration(std::max(0, frame.width - client.width), std::max(0, frame.height - client.height));
    if (!ClampInto(GetWorkArea(window), rect))
        return;
    gtk_window_resize(top, std::max(1, rect.width - decoration.x), std::max(1, rect.height - decoration.y));
    gtk_window_move(top, rect.x, rect.y);
}

gboolean FitOnMap(GtkWidget* widget, GdkEvent*, gpointer window)
{
    // Once only.
    g_signal_handlers_disconnect_by_data(widget, window);
    FitShownGtkWindow(widget, static_cast<const wxWindow*>(window));
    return FALSE;
}

// Fitted now when it is shown, else as soon as it is: a window manager
// shows a window only after a round trip of its own.
void FitGtkWindowWhenShown(wxDialog* dialog)
{
    GtkWidget* widget = dialog->GetHandle();
    if (widget == nullptr || !GTK_IS_WINDOW(widget))
        return;
    if (gtk_widget_get_mapped(widget))
        FitShownGtkWindow(widget, dialog);
    else
        g_signal_connect(widget, "map-event", G_CALLBACK(FitOnMap), dialog);
}

}  // namespace

wxRect GetWorkArea(const wxWindow* window)
{
    int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    if (index == wxNOT_FOUND)
        index = 0;
    wxDisplay display(static_cast<unsigned>(index));
    wxRect area = display.GetClientArea();
    // A desktop that reports no work area leaves the whole screen.
    if (area.IsEmpty())
        area = display.GetGeometry();
    return area;
}

wxRect FitRectToWorkArea(const wxRect& rect)
{
    const int index = wxDisplay::GetFromPoint(rect.GetTopLeft());
    wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
    wxRect area = display.GetClientArea();
    if (area.IsEmpty())
        area = display.GetGeometry();
    wxRect fitted = rect;
    ClampInto(area, fitted);
    return fitted;
}

wxSize GetWorkAreaSizeLess(const wxWindow* window, int margin)
{
    const wxSize area = GetWorkArea(window).GetSize();
    return wxSize(std::max(area.x - margin, area.x / 2), std::max(area.y - margin, area.y / 2));
}

bool FitToWorkArea(wxTopLevelWindow* window)
{
    if (!window)
        return false;
    const wxRect area = GetWorkArea(window);
    if (area.IsEmpty())
        return false;
    bool changed = false;
    // The toolkit keeps a window at least its minimum size: a minimum that
    // does not fit is lowered first.
    wxSize minimum = window->GetMinSize();
    if (minimum.x > area.width || minimum.y > area.height) {
        minimum.x = std::min(minimum.x, area.width);
        minimum.y = std::min(minimum.y, area.height);
        window->SetMinSize(minimum);
        changed = true;
    }
    wxRect rect = window->GetRect();
    if (ClampInto(area, rect)) {
        window->SetSize(rect);
        changed = true;
    }
    return changed;
}

int WorkAreaDialogHook::Enter(wxDialog* dialog)
{
    FitToWorkArea(dialog);
    if (dynamic_cast<wxFileDialog*>(dialog) || dynamic_cast<wxMessageDialogBase*>(dialog))
        dialog->CallAfter([dialog] { FitGtkWindowWhenShown(dialog); });
    return wxID_NONE;
}

void WorkAreaDialogHook::Exit(wxDialog*) {}
