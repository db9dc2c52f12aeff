#include "zephra/zephproperties/wximageproperty.h"

#include <wx/bitmap.h>
#include <wx/dc.h>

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
    if (m_value.GetType() != wxS("wxImage"))
        return;
    wxImage image;
    image << m_value;
    if (image.IsOk())
        m_Thumbnail = image.Scale(64, 64, wxIMAGE_QUALITY_NORMAL);
}

wxString wxImageProperty::ValueToString(wxVariant&, int) const
{
    return wxString();
}

wxSize wxImageProperty::OnMeasureImage(int) const
{
    return wxSize(-1, -1);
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
    wxBitmap bitmap(m_Thumbnail.Scale(rect.width, rect.height, wxIMAGE_QUALITY_NORMAL));
    dc.DrawBitmap(bitmap, rect.x, rect.y, false);
    paintData.m_drawnWidth = rect.width;
}
