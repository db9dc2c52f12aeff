#include "pgraphics/pgarchivebitmap.h"

#include <memory>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

namespace {

// Leaves the zip stream positioned on the entry whose internal name is the
// path's; false when the archive holds none.
bool FindZipEntry(wxZipInputStream& zip, const wxString& path)
{
    // The DOS form takes both separators, so either slash finds the entry.
    const wxString wanted = wxZipEntry::GetInternalName(path, wxPATH_DOS);
    std::unique_ptr<wxZipEntry> entry;
    while (entry.reset(zip.GetNextEntry()), entry) {
        if (entry->GetInternalName() == wanted)
            return true;
    }
    return false;
}

}  // namespace

wxBitmap PGLoadArchiveBitmap(const uint8_t* archive, size_t size, const wxString& path)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream memory(archive, size);
    wxZipInputStream zip(memory);
    if (!FindZipEntry(zip, path))
        return wxNullBitmap;
    wxImage image;
    // The image reader complains through the toolkit's log for bad data;
    // a damaged entry is an ordinary null picture here.
    wxLogNull quiet;
    if (!image.LoadFile(zip, wxBITMAP_TYPE_PNG) || !image.IsOk())
        return wxNullBitmap;
    return wxBitmap(image);
}

wxIcon PGLoadArchiveIcon(const uint8_t* archive, size_t size, const wxString& path)
{
    wxBitmap bitmap = PGLoadArchiveBitmap(archive, size, path);
    if (!bitmap.IsOk())
        return wxNullIcon;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    return icon;
}
