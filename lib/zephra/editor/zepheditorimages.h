#pragma once
// The dashboard editor's pictures, carried inside the library as one zip
// archive drawn at build time (data/uiimages/editor.txt):
// "images/gauge16x16.png", "images/gauge32x32.png" (the editor frame's
// icons), "images/paint_tray_16x16.png" and "images/paint_tray_32x32.png"
// (the property window's). UI thread only.

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

// The picture of the entry, or the null bitmap.
wxBitmap ZephLoadEditorBitmap(const wxString& path);
// Pictures of the archive (the 16 and 32 pixel sizes of one drawing) as
// one icon set; entries the archive lacks are left out.
wxIconBundle ZephLoadEditorIcons(const wxString& small, const wxString& large);
