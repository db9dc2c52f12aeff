#include "zephra/zephproperties/zephlistproperty.h"

ZephListProperty::ZephListProperty(const wxString& label, const wxString& name)
    : wxPGProperty(label, name), m_Precision(-1)
{
}

ZephListProperty::~ZephListProperty() = default;

void ZephListProperty::OnSetValue()
{
    FormatListText(m_DisplayText, m_Precision, true);
}

wxString ZephListProperty::ValueToString(wxVariant&, int argFlags) const
{
    if (!(argFlags & wxPG_FULL_VALUE))
        return m_DisplayText;
    wxString text;
    FormatListText(text, -1, false);
    return text;
}

bool ZephListProperty::OnEvent(wxPropertyGrid*, wxWindow*, wxEvent&)
{
    return false;
}

bool ZephListProperty::DoSetAttribute(const wxString& name, wxVariant& value)
{
    if (name != wxS("Precision"))
        return false;
    m_Precision = static_cast<int>(value.GetLong());
    FormatListText(m_DisplayText, m_Precision, true);
    return true;
}
