#include "zephra/zephproperties/zephpathstructarrayproperty.h"

#include <wx/intl.h>

#include "zephra/zephproperties/zephlisttext.h"
#include "zephra/zephproperties/zephpropertyeditors.h"

WX_PG_IMPLEMENT_VARIANT_DATA_EXPORTED_NO_EQ_NO_GETTER(ZephPathStructArray, wxEMPTY_PARAMETER_VALUE)
WX_PG_IMPLEMENT_VARIANT_DATA_GETTER(ZephPathStructArray, wxEMPTY_PARAMETER_VALUE)

bool ZephPathStructArrayVariantData::Eq(wxVariantData& data) const
{
    wxASSERT(GetType() == data.GetType());
    return static_cast<ZephPathStructArrayVariantData&>(data).m_value.IsEqual(m_value);
}

wxPG_IMPLEMENT_PROPERTY_CLASS(ZephPathStructArrayProperty, wxPGProperty, TextCtrlAndButton)

ZephPathStructArrayProperty::ZephPathStructArrayProperty(const wxString& label, const wxString& name,
                                                         const ZephPathStructArray& items)
    : ZephListProperty(label, name)
{
    SetValue(WXVARIANT(items));
}

ZephPathStructArrayProperty::~ZephPathStructArrayProperty() = default;

bool ZephPathStructArrayProperty::StringToValue(wxVariant& variant, const wxString& text, int) const
{
    ZephPathStructArray items;
    if (!ZephReadPathText(text, items))
        return false;
    if (items.IsEqual(VariantRefOr(m_value, ZephPathStructArray_VariantType, ZephPathStructArrayRefFromVariant,
                                   ZephPathStructArray())))
        return false;
    variant = WXVARIANT(items);
    return true;
}

bool ZephPathStructArrayProperty::OnEvent(wxPropertyGrid* propgrid, wxWindow*, wxEvent& event)
{
    return EditInDialog<ZephPathStructArray>(propgrid, event, _("Path Editor"), ZephPathStructArray_VariantType,
                                             ZephGetPropertyEditors().editPathItems);
}

void ZephPathStructArrayProperty::FormatListValue(const wxVariant& value, wxString& target, int precision,
                                                  bool trimZeros) const
{
    target.clear();
    const ZephPathStructArray empty;
    const ZephPathStructArray& items =
        VariantRefOr(value, ZephPathStructArray_VariantType, ZephPathStructArrayRefFromVariant, empty);
    wxString formatCache;
    wxString entry;
    for (uint32_t i = 0; i < items.GetCount(); i++) {
        if (i > 0)
            target += wxS("  ");
        ZephFormatPathItem(entry, *items.GetItem(i), precision, trimZeros, &formatCache);
        target += entry;
    }
}
