/*
 * Keeps an image as a row's value, loads a new one from a file and paints a small copy in the
 * cell. A newly set value passes through OnSetValue, which makes the thumbnail, and OnCustomPaint
 * draws from that thumbnail alone. The button only hands the loaded image to the grid, so it
 * reaches the thumbnail by the same path.
 */
#include "zephra/zephproperties/wximageproperty.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/filedlg.h>
#include <wx/intl.h>

wxString ZephImageFileFilter()
{
    wxString all = _("All Image Files|");
    wxString each;
    // Builds two texts in one pass: a handler with extension "png" adds "*.png;" to the common
    // pattern and "PNG files (*.PNG)|*.png|" to the single entries.
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node; node = node->GetNext()) {
        const wxImageHandler* handler = static_cast<const wxImageHandler*>(node->GetData());
        const wxString extension = handler->GetExtension();
        all << wxS("*.") << extension << wxS(";");
        each << extension.Upper() << wxS(" files (*.") << extension.Upper() << wxS(")|*.") << extension << wxS("|");
    }
    // A filter is pairs of label and pattern split by "|". The single entries already end with
    // one, so the last pair follows directly.
    return all + wxS("|") + each + wxS("All Files (*.*)|*.*");
}

wxPG_IMPLEMENT_PROPERTY_CLASS(wxImageProperty, wxPGProperty, TextCtrlAndButton)

wxImageProperty::wxImageProperty(const wxString& label, const wxString& name, const wxImage& image)
    : wxPGProperty(label, name)
{
    wxVariant value;
    value << image;
    SetValue(value);
}

wxImageProperty::~wxImageProperty() = default;

void wxImageProperty::OnSetValue()
{
    wxImage image;
    // An emptied row holds no wxImage, so the type is checked before reading; image then stays
    // invalid and the thumbnail is cleared.
    if (m_value.GetType() == wxS("wxImage"))
        image << m_value;
    // Only the thumbnail is scaled; the value keeps the image at its full size.
    if (image.IsOk())
        m_Thumbnail = image.Scale(64, 64, wxIMAGE_QUALITY_NORMAL);
    else
        m_Thumbnail = wxImage();
}

wxString wxImageProperty::ValueToString(wxVariant&, int) const
{
    return wxString();
}

wxSize wxImageProperty::OnMeasureImage(int) const
{
    return wxSize(-1, -1);
}

bool wxImageProperty::OnEvent(wxPropertyGrid* propgrid, wxWindow*, wxEvent& event)
{
    if (propgrid == nullptr || !propgrid->IsMainButtonEvent(event))
        return false;
    wxFileDialog dialog(propgrid, _("Load Image File"), wxEmptyString, wxEmptyString, ZephImageFileFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, wxFileDialogNameStr);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // The type is recognised from the file's contents; one that is no image
    // leaves the image invalid, which the object takes as no picture.
    wxImage image;
    image.LoadFile(dialog.GetPath(), wxBITMAP_TYPE_ANY, -1);
    wxVariant value;
    value << image;
    SetValueInEvent(value);
    return true;
}

void wxImageProperty::OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& paintData)
{
    if (!m_Thumbnail.IsOk()) {
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(rect);
        return;
    }
    // The toolkit refuses to scale to an empty size.
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // Scale returns a new image, so m_Thumbnail keeps its 64 x 64 pixels and painting at changing
    // cell sizes does not degrade it.
    wxBitmap bitmap(m_Thumbnail.Scale(rect.width, rect.height, wxIMAGE_QUALITY_NORMAL));
    dc.DrawBitmap(bitmap, rect.x, rect.y, false);
    // Tells the grid how much width the picture took.
    paintData.m_drawnWidth = rect.width;
}
