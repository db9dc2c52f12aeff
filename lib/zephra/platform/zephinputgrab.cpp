/*
 * Adds the window's GTK widget to the grab stack on construction and removes it on destruction; a
 * null window makes both do nothing.
 */
#include "zephra/platform/zephinputgrab.h"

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
