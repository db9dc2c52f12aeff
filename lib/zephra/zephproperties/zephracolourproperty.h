#pragma once
// The colour row of the dashboard objects: the toolkit's system-colour row
// with a colour table of one entry, "Custom", so no system colours are
// offered. Its value is a wxVariant holding a plain wxColour; the row shows
// "(r,g,b)" and opens the colour dialog from its button. Objects keep alpha
// in a separate opacity row, so the colour is always given opaque.

#include <wx/colour.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>

class ZephraColourProperty : public wxSystemColourProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(ZephraColourProperty)
public:
    // An invalid colour becomes white.
    ZephraColourProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                         const wxColour& value = *wxWHITE);
    ~ZephraColourProperty() override;

    wxString ValueToString(wxVariant& value, int argFlags = 0) const override;
    // The table colour of the entry, opaque.
    wxColour GetColour(int index) const override;

protected:
    wxVariant DoTranslateVal(wxColourPropertyValue& v) const override;
};
