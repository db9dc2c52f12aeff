/*
 * Converts a gradient's colour stops to one line of text and back for their grid row. The helpers
 * ZephReadColorStop and ZephFormatColorStop handle a single stop, while the methods here loop over
 * the list, separate the entries and detect an unchanged list. Typed text and the dialog both
 * start from the value held in the row.
 */
#include "zephra/zephproperties/zephcolorstoparrayproperty.h"

#include <wx/intl.h>

#include "zephra/zephproperties/zephlisttext.h"
#include "zephra/zephproperties/zephpropertyeditors.h"

WX_PG_IMPLEMENT_VARIANT_DATA_EXPORTED_NO_EQ_NO_GETTER(ZephColorStopArray, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_GETTER(ZephColorStopArray, wxEMPTY_PARAMETER_VALUE)

bool ZephColorStopArrayVariantData::Eq(wxVariantData& data) const
{
    // The cast below needs data of this same type on both sides.
    wxASSERT(GetType() == data.GetType());
    return static_cast<ZephColorStopArrayVariantData&>(data).m_value.IsEqual(m_value);
}

wxPG_IMPLEMENT_PROPERTY_CLASS(ZephColorStopArrayProperty, wxPGProperty, TextCtrlAndButton)

ZephColorStopArrayProperty::ZephColorStopArrayProperty(const wxString& label, const wxString& name,
                                                       const ZephColorStopArray& stops)
    : ZephListProperty(label, name)
{
    // The base's OnSetValue formats the list through this class's FormatListValue, so the value is
    // set in this constructor's body.
    SetValue(WXVARIANT(stops));
}

ZephColorStopArrayProperty::~ZephColorStopArrayProperty() = default;

bool ZephColorStopArrayProperty::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    ZephColorStopArray stops;
    ZephListTokens tokens(text, kZephColorStopDelimiters);
    while (tokens.HasMore()) {
        // A new stop each round, so parts missing at the end come from the defaults and not from
        // the stop before: "50 255" gives offset 50 and red 255, with green and blue 0 and opacity
        // 255.
        ZephColorStop stop;
        if (!ZephReadColorStop(tokens, stop))
            return false;
        stops.AddCopy(stop);
    }
    // An emptied row counts as an empty list, so blank text there is no change.
    if (stops.IsEqual(VariantRefOr(m_value, ZephColorStopArray_VariantType, ZephColorStopArrayRefFromVariant,
                                   ZephColorStopArray())))
        return false;
    variant = WXVARIANT(stops);
    return true;
}

bool ZephColorStopArrayProperty::OnEvent(wxPropertyGrid* propgrid, wxWindow*, wxEvent& event)
{
    return EditInDialog<ZephColorStopArray>(propgrid, event, _("Color Stop Editor"), ZephColorStopArray_VariantType,
                                            ZephGetPropertyEditors().editColorStops);
}

void ZephColorStopArrayProperty::FormatListValue(const wxVariant& value, wxString& target, int precision,
                                                 bool trimZeros) const
{
    target.clear();
    // Declared as a variable because stops may refer to it throughout the loop.
    const ZephColorStopArray empty;
    const ZephColorStopArray& stops =
        VariantRefOr(value, ZephColorStopArray_VariantType, ZephColorStopArrayRefFromVariant, empty);
    wxString formatCache;
    wxString entry;
    for (uint32_t i = 0; i < stops.GetCount(); i++) {
        // Two blanks go between entries only; on reading they merge with the brackets into one run
        // of separators.
        if (i > 0)
            target += wxS("  ");
        ZephFormatColorStop(entry, *stops.GetItem(i), precision, trimZeros, &formatCache);
        target += entry;
    }
}
