#include "zephra/zephproperties/parrayproperty.h"

#include <cerrno>

#include <wx/tokenzr.h>

#include "foundation/pnumber.h"
#include "foundation/pstring.h"
#include "zephra/zephproperties/propertynumber.h"

WX_PG_IMPLEMENT_VARIANT_DATA_EXPORTED_NO_EQ_NO_GETTER(PArrayUint32, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_GETTER(PArrayUint32, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_EXPORTED_NO_EQ_NO_GETTER(PArrayFloat64, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_GETTER(PArrayFloat64, wxEMPTY_PARAMETER_VALUE)

bool PArrayUint32VariantData::Eq(wxVariantData& data) const
{
    wxASSERT(GetType() == data.GetType());
    return static_cast<PArrayUint32VariantData&>(data).m_value.IsEqual(m_value);
}

bool PArrayFloat64VariantData::Eq(wxVariantData& data) const
{
    wxASSERT(GetType() == data.GetType());
    return static_cast<PArrayFloat64VariantData&>(data).m_value.IsEqual(m_value);
}

namespace {

// The list a variant holds; an empty or foreign value shows as no values.
template <class Array>
Array ListOf(const wxVariant& variant, const char* typeName)
{
    Array list;
    if (variant.GetType() == typeName)
        list << variant;
    return list;
}

// The typed text's tokens: runs of commas and blanks separate them.
wxArrayString ListTokens(const wxString& text)
{
    wxArrayString tokens;
    wxStringTokenizer tokenizer(text, wxS(", "), wxTOKEN_STRTOK);
    while (tokenizer.HasMoreTokens()) {
        wxString token = tokenizer.GetNextToken();
        token.Trim(true).Trim(false);
        if (!token.empty())
            tokens.Add(token);
    }
    return tokens;
}

// The leading whole number as atoi reads it, kept as its 32-bit pattern
// ("-1" is 4294967295).
uint32_t LeadingUnsigned(const wxString& token)
{
    return static_cast<uint32_t>(WStrToInt64Decimal(PString(token).GetText()));
}

// The leading number as strtod reads it in the C locale; none, or one out
// of range, gives 0.
double LeadingReal(const wxString& token)
{
    errno = 0;
    double value = PString(token).ToDouble();
    return errno == ERANGE ? 0.0 : value;
}

}  // namespace

// ---- unsigned list ----

wxPG_IMPLEMENT_PROPERTY_CLASS(PArrayUint32Property, wxPGProperty, TextCtrl)

PArrayUint32Property::PArrayUint32Property(const wxString& label, const wxString& name, const PArrayUint32& array)
    : wxPGProperty(label, name)
{
    SetValue(WXVARIANT(array));
}

PArrayUint32Property::~PArrayUint32Property() = default;

void PArrayUint32Property::OnSetValue()
{
    FormatListText(m_DisplayText);
}

bool PArrayUint32Property::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    PArrayUint32 list;
    wxArrayString tokens = ListTokens(text);
    for (const wxString& token : tokens)
        list.Add(LeadingUnsigned(token));
    if (list.IsEqual(ListOf<PArrayUint32>(m_value, PArrayUint32_VariantType)))
        return false;
    variant = WXVARIANT(list);
    return true;
}

wxString PArrayUint32Property::ValueToString(wxVariant&, int argFlags) const
{
    if (!(argFlags & wxPG_FULL_VALUE))
        return m_DisplayText;
    wxString text;
    FormatListText(text);
    return text;
}

bool PArrayUint32Property::OnEvent(wxPropertyGrid*, wxWindow*, wxEvent&)
{
    return false;
}

bool PArrayUint32Property::DoSetAttribute(const wxString&, wxVariant&)
{
    return false;
}

void PArrayUint32Property::FormatListText(wxString& target) const
{
    target.clear();
    PArrayUint32 list = ListOf<PArrayUint32>(m_value, PArrayUint32_VariantType);
    for (uint32_t i = 0; i < list.GetCount(); i++) {
        if (i > 0)
            target += wxS(",");
        target += wxString::Format(wxS("%u"), list[i]);
    }
}

// ---- real list ----

wxPG_IMPLEMENT_PROPERTY_CLASS(PArrayFloat64Property, wxPGProperty, TextCtrl)

PArrayFloat64Property::PArrayFloat64Property(const wxString& label, const wxString& name,
                                             const PArrayFloat64& array)
    : wxPGProperty(label, name)
{
    SetValue(WXVARIANT(array));
}

PArrayFloat64Property::~PArrayFloat64Property() = default;

void PArrayFloat64Property::OnSetValue()
{
    FormatListText(m_DisplayText);
}

bool PArrayFloat64Property::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    PArrayFloat64 list;
    wxArrayString tokens = ListTokens(text);
    for (const wxString& token : tokens)
        list.Add(LeadingReal(token));
    if (list.IsEqual(ListOf<PArrayFloat64>(m_value, PArrayFloat64_VariantType)))
        return false;
    variant = WXVARIANT(list);
    return true;
}

wxString PArrayFloat64Property::ValueToString(wxVariant&, int argFlags) const
{
    if (!(argFlags & wxPG_FULL_VALUE))
        return m_DisplayText;
    wxString text;
    FormatListText(text);
    return text;
}

bool PArrayFloat64Property::OnEvent(wxPropertyGrid*, wxWindow*, wxEvent&)
{
    return false;
}

bool PArrayFloat64Property::DoSetAttribute(const wxString&, wxVariant&)
{
    return false;
}

void PArrayFloat64Property::FormatListText(wxString& target) const
{
    target.clear();
    PArrayFloat64 list = ListOf<PArrayFloat64>(m_value, PArrayFloat64_VariantType);
    for (uint32_t i = 0; i < list.GetCount(); i++) {
        if (i > 0)
            target += wxS(",");
        target += FormatPropertyReal(wxS("%g"), list[i]);
    }
}
