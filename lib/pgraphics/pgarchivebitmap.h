#pragma once
// Pictures carried inside a program as one zip archive of PNG files (the
// user-interface and editor pictures), looked up by entry path
// ("images/gears_32x32.png"; backslashes count as slashes). Nothing is
// cached: every call opens the archive and searches it from the start.
// Toolkit code: built into pgraphics_wx. UI thread only.

#include <cstddef>
#include <cstdint>

#include <wx/bitmap.h>
#include <wx/icon.h>

// The picture of the entry, or the null bitmap when the archive holds no
// such entry or it is no valid PNG.
wxBitmap PGLoadArchiveBitmap(const uint8_t* archive, size_t size, const wxString& path);
// The same picture as an icon, or the null icon.
wxIcon PGLoadArchiveIcon(const uint8_t* archive, size_t size, const wxString& path);
