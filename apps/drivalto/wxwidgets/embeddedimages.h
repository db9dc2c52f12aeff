#pragma once
// The user-interface pictures the program carries inside itself: one zip
// archive of PNG files, looked up by entry path ("images/gears_32x32.png";
// backslashes count as slashes). Nothing is cached: every call opens the
// archive and searches it from the start. UI thread only.

#include <wx/bitmap.h>
#include <wx/icon.h>

// The picture of the entry, or the null bitmap when there is no such entry
// or it is no valid PNG.
wxBitmap LoadEmbeddedBitmap(const wxString& path);
// The same picture as an icon, or the null icon.
wxIcon LoadEmbeddedIcon(const wxString& path);
