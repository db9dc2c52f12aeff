/*
 * Both loaders look entries up by path in the same embedded archive, one picture per lookup.
 */
#include "zephra/editor/zepheditorimages.h"

#include "ZephEditorArchive.h"
#include "pgraphics/pgarchivebitmap.h"

wxBitmap ZephLoadEditorBitmap(const wxString& path)
{
    return PGLoadArchiveBitmap(ZephEditorArchive, ZephEditorArchiveSize, path);
}

wxIconBundle ZephLoadEditorIcons(const wxString& small, const wxString& large)
{
    wxIconBundle icons;
    for (const wxString& path : {small, large}) {
        wxIcon icon = PGLoadArchiveIcon(ZephEditorArchive, ZephEditorArchiveSize, path);
        // If neither entry loads, the bundle returned is empty rather than an error.
        if (icon.IsOk())
            icons.AddIcon(icon);
    }
    return icons;
}
