#pragma once
// A property-grid row holding an image (a picture, a brush's image pattern).
// Its value is a wxVariant of the toolkit's wxImage; the row paints a
// thumbnail where other rows show text, its text field stays blank, and its
// button loads an image file.

#include <wx/image.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

// The file chooser's filter made from the toolkit's image handlers, in the
// order they were added: all their extensions first, then one entry per
// handler, then all files.
wxString ZephImageFileFilter();

class wxImageProperty : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(wxImageProperty)
public:
    wxImageProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                    const wxImage& image = wxImage());
    ~wxImageProperty() override;

    // A valid image becomes the 64 x 64 thumbnail (stretched); an invalid
    // one clears it, as the object then has no picture either.
    void OnSetValue() override;
    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    // The grid's default size for a value image.
    wxSize OnMeasureImage(int item) const override;
    // The button: "Load Image File", an existing file of any image type.
    // True, with the loaded image handed to the grid as the new value, when
    // a file was chosen (a file that is no image gives an invalid image);
    // false when the chooser was cancelled and for every other event.
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;
    // The thumbnail stretched over the cell, or a white box without one.
    void OnCustomPaint(wxDC& dc, const wxRect& rect, wxPGPaintData& paintData) override;

protected:
    wxImage m_Thumbnail;
};
