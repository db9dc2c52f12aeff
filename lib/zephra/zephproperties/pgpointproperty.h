#pragma once
// Property-grid rows for a point, a size and a rectangle: the value travels
// in a wxVariant (type names "PGPoint", "PGSize" and "PGRect", equal within
// 2 units in the last place per field, convertible to and from wxAny), and
// the row shows one floating-point child per field. Objects read a row back
// by name with grid->GetPropertyValue and the matching RefFromVariant.

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "pgraphics/pgpoint.h"

WX_PG_DECLARE_VARIANT_DATA(PGPoint)
WX_PG_DECLARE_VARIANT_DATA(PGSize)
WX_PG_DECLARE_VARIANT_DATA(PGRect)

// Children "X" and "Y"; a text field with a button that picks the point on
// the open editor's dashboard.
class PGPointProperty : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(PGPointProperty)
public:
    PGPointProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                    const PGPoint& value = PGPoint());
    ~PGPointProperty() override;

    wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
    void RefreshChildren() override;
    // The button: the user picks a point in the editor's view. The point is
    // taken into the coordinates of the selected object's parent (the view
    // shows design units) and becomes the row's value when it differs from
    // the one held; true then. Every other event, a cancelled pick and an
    // unchanged point give false.
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;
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

// Children "X", "Y", "Width" and "Height"; a text field.
class PGRectProperty : public wxPGProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(PGRectProperty)
public:
    PGRectProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                   const PGRect& value = PGRect());
    ~PGRectProperty() override;

    wxVariant ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const override;
    void RefreshChildren() override;
};
