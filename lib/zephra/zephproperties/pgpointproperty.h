#pragma once
// Property-grid rows for a point and a size: the value travels in a wxVariant
// (type names "PGPoint" and "PGSize", equal within 2 units in the last place
// per field, convertible to and from wxAny), and the row shows one
// floating-point child per field. Objects read a row back by name with
// grid->GetPropertyValue and the matching RefFromVariant.

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "pgraphics/pgpoint.h"

WX_PG_DECLARE_VARIANT_DATA(PGPoint)
WX_PG_DECLARE_VARIANT_DATA(PGSize)

// Children "X" and "Y"; a text field with a button.
class PGPointProperty : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(PGPointProperty)
public:
    PGPointProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                    const PGPoint& value = PGPoint());
    ~PGPointProperty() override;

    wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
    void RefreshChildren() override;
};

// Children "X" (the width) and "Y" (the height); a text field.
class PGSizeProperty : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(PGSizeProperty)
public:
    PGSizeProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                   const PGSize& value = PGSize());
    ~PGSizeProperty() override;

    wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
    void RefreshChildren() override;
};
