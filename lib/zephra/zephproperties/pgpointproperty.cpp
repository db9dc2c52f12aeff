#include "zephra/zephproperties/pgpointproperty.h"

#include "zephra/zephproperties/variantvalue.h"

WX_PG_IMPLEMENT_VARIANT_DATA(PGPoint)
WX_PG_IMPLEMENT_VARIANT_DATA(PGSize)

namespace {

// Points and sizes share the field layout (x, y), so one pair of functions
// serves both rows.
template <class T>
void AddFieldChildren(wxPGProperty* parent, const T& value)
{
    parent->AddPrivateChild(new wxFloatProperty(_("X"), wxPG_LABEL, value.x));
    parent->AddPrivateChild(new wxFloatProperty(_("Y"), wxPG_LABEL, value.y));
}

template <class T>
void ShowFields(wxPGProperty* parent, const wxVariant& variant, const char* typeName)
{
    if (parent->GetChildCount() < 2)
        return;
    T value = VariantValueOr<T>(variant, typeName);
    parent->Item(0)->SetValue(value.x);
    parent->Item(1)->SetValue(value.y);
}

template <class T>
wxVariant ChangeField(wxVariant& thisValue, int childIndex, wxVariant& childValue, const char* typeName)
{
    T value = VariantValueOr<T>(thisValue, typeName);
    double field = 0.0;
    // A child left empty has no number: the field keeps its value.
    if (childValue.Convert(&field)) {
        if (childIndex == 0)
            value.x = field;
        else if (childIndex == 1)
            value.y = field;
    }
    wxVariant result;
    result << value;
    return result;
}

}  // namespace

wxPG_IMPLEMENT_PROPERTY_CLASS(PGPointProperty, wxPGProperty, TextCtrlAndButton)

PGPointProperty::PGPointProperty(const wxString& label, const wxString& name, const PGPoint& value)
    : wxPGProperty(label, name)
{
    SetValue(WXVARIANT(value));
    AddFieldChildren(this, value);
}

PGPointProperty::~PGPointProperty() = default;

wxVariant PGPointProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const
{
    return ChangeField<PGPoint>(thisValue, childIndex, childValue, PGPoint_VariantType);
}

void PGPointProperty::RefreshChildren()
{
    ShowFields<PGPoint>(this, m_value, PGPoint_VariantType);
}

wxPG_IMPLEMENT_PROPERTY_CLASS(PGSizeProperty, wxPGProperty, TextCtrl)

PGSizeProperty::PGSizeProperty(const wxString& label, const wxString& name, const PGSize& value)
    : wxPGProperty(label, name)
{
    SetValue(WXVARIANT(value));
    AddFieldChildren(this, value);
}

PGSizeProperty::~PGSizeProperty() = default;

wxVariant PGSizeProperty::ChildChanged(wxVariant& thisValue, int childIndex, wxVariant& childValue) const
{
    return ChangeField<PGSize>(thisValue, childIndex, childValue, PGSize_VariantType);
}

void PGSizeProperty::RefreshChildren()
{
    ShowFields<PGSize>(this, m_value, PGSize_VariantType);
}
