#pragma once
// The property-grid row of a polygon's corner points. The list travels in a
// wxVariant of type "wxArrayPGPoint" (a deep copy per variant); the row
// shows it as "[10, 10]  [15, 5]  [20, 10]", takes such a line typed in
// place, and edits it in the point editor dialog from its button. Objects
// take the list out with wxArrayPGPointRefFromVariant.

#include "zephra/wxarraypgpoint.h"
#include "zephra/zephproperties/zephlistproperty.h"

WX_PG_DECLARE_VARIANT_DATA(wxArrayPGPoint)

class wxArrayPGPointProperty : public ZephListProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(wxArrayPGPointProperty)
public:
    wxArrayPGPointProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                           const wxArrayPGPoint& points = wxArrayPGPoint());
    ~wxArrayPGPointProperty() override;

    // True, with the new list in variant, only when the whole text reads
    // and gives another list than the row holds. Runs of "[", "]", "," and
    // blanks separate the numbers, taken two by two as x and y (a missing y
    // is 0). A token that is no number refuses the whole text.
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    // The button opens the "Point Editor".
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;

protected:
    void FormatListValue(const wxVariant& value, wxString& target, int precision, bool trimZeros) const override;
};
