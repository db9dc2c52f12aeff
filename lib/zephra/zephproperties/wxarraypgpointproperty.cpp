/*
 * Converts a list of points to one line of text and back for its grid row. The brackets, commas
 * and blanks that FormatListValue writes are the separators StringToValue skips, so a shown line
 * can be typed back in. The base class keeps the display text and calls FormatListValue whenever
 * it must be rebuilt; the button leads to the same list through a dialog.
 */
#include "zephra/zephproperties/wxarraypgpointproperty.h"

#include <wx/intl.h>

#include "zephra/zephproperties/listtokens.h"
#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephproperties/zephpropertyeditors.h"

// Equality is left out of the macro and written below, so that lists are compared with IsEqual.
WX_PG_IMPLEMENT_VARIANT_DATA_EXPORTED_NO_EQ_NO_GETTER(wxArrayPGPoint, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_GETTER(wxArrayPGPoint, wxEMPTY_PARAMETER_VALUE)

bool wxArrayPGPointVariantData::Eq(wxVariantData& data) const
{
    // Both sides must hold this type, as the cast relies on it.
    wxASSERT(GetType() == data.GetType());
    return static_cast<wxArrayPGPointVariantData&>(data).m_value.IsEqual(m_value);
}

wxPG_IMPLEMENT_PROPERTY_CLASS(wxArrayPGPointProperty, wxPGProperty, TextCtrlAndButton)

wxArrayPGPointProperty::wxArrayPGPointProperty(const wxString& label, const wxString& name,
                                               const wxArrayPGPoint& points)
    : ZephListProperty(label, name)
{
    // Set here and not in the base constructor: only now does the virtual FormatListValue resolve
    // to this class, which OnSetValue needs to build the display text.
    SetValue(WXVARIANT(points));
}

wxArrayPGPointProperty::~wxArrayPGPointProperty() = default;

bool wxArrayPGPointProperty::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    wxArrayPGPoint points;
    ZephListTokens tokens(text, wxS("[], "));
    while (tokens.HasMore()) {
        PGPoint point;
        // "[10, 10] 15" gives (10, 10) and (15, 0). A refusal leaves variant untouched, since it
        // is written only at the end.
        if (!tokens.NextNumber(point.x) || !tokens.NextNumber(point.y))
            return false;
        points.AppendCopy(point);
    }
    // The temporary fallback list lives until the whole condition is evaluated, long enough for
    // the reference to it.
    if (points.IsEqual(VariantRefOr(m_value, wxArrayPGPoint_VariantType, wxArrayPGPointRefFromVariant,
                                    wxArrayPGPoint())))
        return false;
    variant = WXVARIANT(points);
    return true;
}

bool wxArrayPGPointProperty::OnEvent(wxPropertyGrid* propgrid, wxWindow*, wxEvent& event)
{
    return EditInDialog<wxArrayPGPoint>(propgrid, event, _("Point Editor"), wxArrayPGPoint_VariantType,
                                        ZephGetPropertyEditors().editPoints);
}

void wxArrayPGPointProperty::FormatListValue(const wxVariant& value, wxString& target, int precision,
                                             bool trimZeros) const
{
    target.clear();
    // Must outlive points, which refers to it when the variant holds another type.
    const wxArrayPGPoint empty;
    const wxArrayPGPoint& points = VariantRefOr(value, wxArrayPGPoint_VariantType, wxArrayPGPointRefFromVariant, empty);
    // Precision is the same for the whole list, so the format is built once and shared by x and y.
    wxString formatCache;
    wxString x, y;
    for (uint32_t i = 0; i < points.GetCount(); i++) {
        const PGPoint* p = points.GetItem(i);
        if (i > 0)
            target += wxS("  ");
        FormatPropertyNumber(x, p->x, precision, trimZeros, &formatCache);
        FormatPropertyNumber(y, p->y, precision, trimZeros, &formatCache);
        target << wxS("[") << x << wxS(", ") << y << wxS("]");
    }
}
