/*
 * Binds the general archive picture loaders to the program's own interface archive, so callers
 * pass only an entry path.
 */
#include "wxwidgets/embeddedimages.h"

#include "DrivaltoUiArchive.h"
#include "pgraphics/pgarchivebitmap.h"

wxBitmap LoadEmbeddedBitmap(const wxString& path)
{
    return PGLoadArchiveBitmap(DrivaltoUiArchive, DrivaltoUiArchiveSize, path);
}

wxIcon LoadEmbeddedIcon(const wxString& path)
{
    return PGLoadArchiveIcon(DrivaltoUiArchive, DrivaltoUiArchiveSize, path);
}
