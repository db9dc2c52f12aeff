#pragma once
// A property-grid row holding an image (a picture, a brush's image pattern).
// Its value is a wxVariant of the toolkit's wxImage; the row paints a
// thumbnail where other rows show text, and its text field stays blank.

#include <wx/image.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

class wxImageProperty : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(wxImageProperty)
public:
    wxImageProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                    const wxImage& image = wxImage());
    ~wxImageProperty() override;

    // A valid image becomes the 64 x 64 thumbnail (stretched); an invalid
    // one leaves the previous thumbnail.
    void OnSetValue() override;
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    // The grid's default size for a value image.
    wxSize OnMeasureImage(int item) const override;
    // The thumbnail stretched over the cell, or a white box without one.
    void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& paintData) override;

protected:
    wxImage m_Thumbnail;
};
