#include "zephra/zephproperties/zephcolorstoparrayproperty.h"

#include "zephra/zephproperties/listtokens.h"
#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephproperties/variantvalue.h"

WX_PG_IMPLEMENT_VARIANT_DATA_EXPORTED_NO_EQ_NO_GETTER(ZephColorStopArray, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_GETTER(ZephColorStopArray, wxEMPTY_PARAMETER_VALUE)

bool ZephColorStopArrayVariantData::Eq(wxVariantData& data) const
{
    wxASSERT(GetType() == data.GetType());
    return static_cast<ZephColorStopArrayVariantData&>(data).m_value.IsEqual(m_value);
}

namespace {

// A colour byte from its token: an empty token keeps the byte, a whole
// number gives its low eight bits, anything else refuses the text.
bool ReadColourByte(const wxString& token, uint8_t& byte)
{
    if (token.empty())
        return true;
    long number = 0;
    if (!token.ToLong(&number, 10))
        return false;
    byte = static_cast<uint8_t>(static_cast<unsigned long>(number) & 0xFF);
    return true;
}

}  // namespace

wxPG_IMPLEMENT_PROPERTY_CLASS(ZephColorStopArrayProperty, wxPGProperty, TextCtrlAndButton)

ZephColorStopArrayProperty::ZephColorStopArrayProperty(const wxString& label, const wxString& name,
                                                       const ZephColorStopArray& stops)
    : ZephListProperty(label, name)
{
    SetValue(WXVARIANT(stops));
}

ZephColorStopArrayProperty::~ZephColorStopArrayProperty() = default;

bool ZephColorStopArrayProperty::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    ZephColorStopArray stops;
    ZephListTokens tokens(text, wxS("[](), "));
    while (tokens.HasMore()) {
        // Numbers are read with a decimal point whatever the locale, as the
        // row writes them.
        double offset = 0.0;
        if (!tokens.Next().ToCDouble(&offset))
            return false;
        PGColor color;
        if (!ReadColourByte(tokens.Next(), color.m_Red) || !ReadColourByte(tokens.Next(), color.m_Green) ||
            !ReadColourByte(tokens.Next(), color.m_Blue) || !ReadColourByte(tokens.Next(), color.m_Alpha))
            return false;
        stops.AddCopy(ZephColorStop(offset, color));
    }
    if (stops.IsEqual(VariantValueOr<ZephColorStopArray>(m_value, ZephColorStopArray_VariantType)))
        return false;
    variant = WXVARIANT(stops);
    return true;
}

void ZephColorStopArrayProperty::FormatListText(wxString& target, int precision, bool trimZeros) const
{
    target.clear();
    ZephColorStopArray stops = VariantValueOr<ZephColorStopArray>(m_value, ZephColorStopArray_VariantType);
    wxString formatCache;
    wxString number;
    for (uint32_t i = 0; i < stops.GetCount(); i++) {
        const ZephColorStop* stop = stops.GetItem(i);
        if (i > 0)
            target += wxS("  ");
        FormatPropertyNumber(number, stop->m_Offset, precision, trimZeros, &formatCache);
        target += wxS("[") + number + wxS(", ");
        target += wxString::Format(wxS("(%d, %d, %d)"), stop->m_Color.m_Red, stop->m_Color.m_Green,
                                   stop->m_Color.m_Blue);
        target += wxString::Format(wxS(", %d]"), stop->m_Color.m_Alpha);
    }
}
