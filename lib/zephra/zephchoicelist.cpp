/*
 * Maps stored integer codes to translated labels for a drop-down row in a property grid, and back
 * again. AppendRow selects by label and ReadRow turns the row's text into a code, so labels must
 * be distinct within a list.
 */
#include "zephra/zephchoicelist.h"

#include <wx/intl.h>
#include <wx/propgrid/props.h>

#include "zephra/zephgrid.h"

ZephChoiceList::ZephChoiceList(std::vector<std::pair<wxString, int32_t>> entries, int32_t fallback)
    : m_Entries(std::move(entries)), m_Fallback(fallback)
{
}

const wxPGChoices& ZephChoiceList::GetChoices()
{
    // Translated once and then kept, so the locale must be set before the first row is made.
    if (!m_Built) {
        for (const auto& entry : m_Entries)
            m_Choices.Add(wxGetTranslation(entry.first));
        m_Built = true;
    }
    return m_Choices;
}

wxString ZephChoiceList::GetLabel(int32_t code) const
{
    for (const auto& entry : m_Entries) {
        if (entry.second == code)
            return wxGetTranslation(entry.first);
    }
    // An unknown code borrows the fallback's label, so showing and reading back a row replaces
    // that code with the fallback.
    for (const auto& entry : m_Entries) {
        if (entry.second == m_Fallback)
            return wxGetTranslation(entry.first);
    }
    return wxString();
}

int32_t ZephChoiceList::GetCode(const wxString& text) const
{
    for (const auto& entry : m_Entries) {
        if (text == wxGetTranslation(entry.first))
            return entry.second;
    }
    return m_Fallback;
}

void ZephChoiceList::AppendRow(wxPropertyGrid* grid, const wxString& label, const wxString& name, int32_t code,
                               wxPGProperty* parent)
{
    // A local copy, because wxEnumProperty takes its choices by non-const reference.
    wxPGChoices choices = GetChoices();
    wxPGProperty* row = new wxEnumProperty(label, name, choices, 0);
    if (parent != nullptr)
        grid->AppendIn(parent, row);
    else
        grid->Append(row);
    // Set after appending, since the grid finds the row by name.
    grid->SetPropertyValue(name, GetLabel(code));
}

int32_t ZephChoiceList::ReadRow(wxPropertyGrid* grid, const wxString& name) const
{
    return GetCode(ZephGridGetRowText(grid, name));
}
