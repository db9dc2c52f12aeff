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

wxString ZephListProperty::ValueToString(wxVariant& value, int argFlags) const
{
    // The grid passes the row's own value when it draws the row (the same
    // data), and values not yet set when it asks for the text of a change.
    const bool pending = value.GetData() != m_value.GetData() && value.GetType() == m_value.GetType();
    wxString text;
    if (argFlags & wxPG_FULL_VALUE)
        FormatListValue(pending ? value : m_value, text, -1, false);
    else if (pending)
        FormatListValue(value, text, m_Precision, true);
    else
        text = m_DisplayText;
    return text;
}

bool ZephListProperty::DoSetAttribute(const wxString& name, wxVariant& value)
{
    if (name != wxS("Precision"))
        return false;
    m_Precision = static_cast<int>(value.GetLong());
    FormatListText(m_DisplayText, m_Precision, true);
    return true;
}

void ZephListProperty::FormatListText(wxString& target, int precision, bool trimZeros) const
{
    FormatListValue(m_value, target, precision, trimZeros);
}
