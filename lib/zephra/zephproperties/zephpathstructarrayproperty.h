#pragma once
// The property-grid row of a path's items. The list travels in a wxVariant
// of type "ZephPathStructArray" (a deep copy per variant); the row shows it
// as "move_to(50, 30);  line_to(70, 70);  close_path();", takes such a line
// typed in place, and edits it in the path editor dialog from its button.
// Objects take the list out with ZephPathStructArrayRefFromVariant.

#include "zephra/zephpathstruct.h"
#include "zephra/zephproperties/zephlistproperty.h"

WX_PG_DECLARE_VARIANT_DATA(ZephPathStructArray)

class ZephPathStructArrayProperty : public ZephListProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(ZephPathStructArrayProperty)
public:
    ZephPathStructArrayProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                                const ZephPathStructArray& items = ZephPathStructArray());
    ~ZephPathStructArrayProperty() override;

    // True, with the new list in variant, only when the whole text reads
    // and gives another list than the row holds. Runs of "(", ")", ",", ";"
    // and blanks separate the tokens. A keyword (any letter case) starts an
    // item and the numbers its kind carries follow (arc_to: the radii, the
    // rotation, the two flags, the end point); numbers the text runs out of
    // are 0, and a token where a keyword belongs that is none is skipped
    // ("line_to(1, 2, 3)" is the line to (1, 2)). A number that does not
    // read refuses the whole text.
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    // The button opens the "Path Editor".
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;

protected:
    // Each item as its keyword and numbers, "keyword(n, n);"; an item of an
    // unknown kind is written ");". Arc flags are written "1" (1 or more) or
    // "0".
    void FormatListValue(const wxVariant& value, wxString& target, int precision, bool trimZeros) const override;
};
