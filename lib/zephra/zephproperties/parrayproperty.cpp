/*
 * Two property grid rows that show a list of numbers as comma-separated text and read it back, one
 * for 32-bit unsigned values and one for reals. Both are thin shells over ParseList and FormatList
 * and differ in the functions that read and write one element. The list lives in the row's
 * variant, while m_DisplayText caches its text and is rebuilt when a value is set. Typed text goes
 * through StringToValue, which hands out a new variant only if the list changed.
 */
#include "zephra/zephproperties/parrayproperty.h"

#include <cerrno>

#include <wx/tokenzr.h>

#include "foundation/pnumber.h"
#include "foundation/pstring.h"
#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephproperties/variantvalue.h"

// The NO_EQ form leaves out the generated comparison, so the two Eq methods below have to be
// supplied by hand.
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
    // strtod sets errno on failure but never clears it, so an ERANGE left by an earlier call would
    // turn a good number into 0.
    errno = 0;
    double value = PString(token).ToDouble();
    return errno == ERANGE ? 0.0 : value;
}

wxString UnsignedText(uint32_t value)
{
    return wxString::Format(wxS("%u"), value);
}

wxString RealText(double value)
{
    // %g keeps six significant digits, so 1234567 shows as 1.23457e+06 while the stored value is
    // untouched.
    return FormatPropertyReal(wxS("%g"), value);
}

// The list a typed text gives: runs of commas and blanks separate the
// tokens, and each token gives one element. True, with the list in variant,
// when it differs from the current one.
template <class Array, class Element>
bool ParseList(const wxVariant& current, const char* typeName, const wxString& text, Element (*leading)(const wxString&),
               wxVariant& variant)
{
    Array list;
    // wxTOKEN_STRTOK drops empty tokens, so "1, 2,,3" gives three elements and blank text an empty
    // list. The comma separates in every locale: "1,5" is the two elements 1 and 5.
    wxStringTokenizer tokenizer(text, wxS(", "), wxTOKEN_STRTOK);
    while (tokenizer.HasMoreTokens()) {
        wxString token = tokenizer.GetNextToken();
        token.Trim(true).Trim(false);
        if (!token.empty())
            list.Add(leading(token));
    }
    // False tells the grid that nothing changed, and variant stays as it was.
    if (list.IsEqual(VariantValueOr<Array>(current, typeName)))
        return false;
    variant = WXVARIANT(list);
    return true;
}

template <class Array, class Element>
void FormatList(const wxVariant& current, const char* typeName, wxString (*write)(Element), wxString& target)
{
    target.clear();
    Array list = VariantValueOr<Array>(current, typeName);
    for (uint32_t i = 0; i < list.GetCount(); i++) {
        // The comma goes before each element but the first, giving "1,2,3", which ParseList can
        // split again.
        if (i > 0)
            target += wxS(",");
        target += write(list[i]);
    }
}

}  // namespace

// ---- unsigned list ----

wxPG_IMPLEMENT_PROPERTY_CLASS(PArrayUint32Property, wxPGProperty, TextCtrl)

PArrayUint32Property::PArrayUint32Property(const wxString& label, const wxString& name, const PArrayUint32& array)
    : wxPGProperty(label, name)
{
    // SetValue calls OnSetValue, so m_DisplayText is filled from the start.
    SetValue(WXVARIANT(array));
}

PArrayUint32Property::~PArrayUint32Property() = default;

void PArrayUint32Property::OnSetValue()
{
    FormatListText(m_DisplayText);
}

bool PArrayUint32Property::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    return ParseList<PArrayUint32>(m_value, PArrayUint32_VariantType, text, LeadingUnsigned, variant);
}

// The variant passed in is ignored: both answers come from the row's own value. The plain display
// gets the cached text, and a request for the full value is formatted afresh.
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
    // False marks the attribute as not handled here, which leaves it to the property grid.
    return false;
}

void PArrayUint32Property::FormatListText(wxString& target) const
{
    FormatList<PArrayUint32>(m_value, PArrayUint32_VariantType, UnsignedText, target);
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
    // A token with no leading number still counts as an element: "1.5 abc 2" gives 1.5, 0 and 2.
    return ParseList<PArrayFloat64>(m_value, PArrayFloat64_VariantType, text, LeadingReal, variant);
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
    FormatList<PArrayFloat64>(m_value, PArrayFloat64_VariantType, RealText, target);
}
