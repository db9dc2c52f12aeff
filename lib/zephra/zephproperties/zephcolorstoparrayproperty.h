#pragma once
// The property-grid row of a gradient's colour stops. The list travels in a
// wxVariant of type "ZephColorStopArray" (a deep copy per variant); the row
// shows it as one line, "[50, (255, 0, 0), 128]  [100, (0, 0, 0), 255]"
// (offset, red, green, blue, opacity per stop), takes such a line typed in
// place, and edits it in the colour-stop editor dialog from its button.
// Objects take the list out with ZephColorStopArrayRefFromVariant.

#include "zephra/zephcolorstop.h"
#include "zephra/zephproperties/zephlistproperty.h"

WX_PG_DECLARE_VARIANT_DATA(ZephColorStopArray)

class ZephColorStopArrayProperty : public ZephListProperty {
    WX_PG_DECLARE_PROPERTY_CLASS(ZephColorStopArrayProperty)
public:
    ZephColorStopArrayProperty(const wxString& label = wxPG_LABEL, const wxString& name = wxPG_LABEL,
                               const ZephColorStopArray& stops = ZephColorStopArray());
    ~ZephColorStopArrayProperty() override;

    // True, with the new list in variant, only when the whole text reads
    // and gives another list than the row holds. Runs of "[", "]", "(",
    // ")", "," and blanks separate the numbers; each stop is an offset, then
    // red, green, blue and opacity, of which the ones the text runs out of
    // keep a new colour's values (black, opaque). A colour number keeps its
    // low eight bits (300 is 44, -1 is 255). A token that is no number
    // refuses the whole text.
    bool StringToValue(wxVariant& variant, const wxString& text, int argFlags = 0) const override;
    // The button opens the "Color Stop Editor".
    bool OnEvent(wxPropertyGrid* propgrid, wxWindow* primary, wxEvent& event) override;

protected:
    // Offsets as numbers, colour bytes with "%d".
    void FormatListValue(const wxVariant& value, wxString& target, int precision, bool trimZeros) const override;
};
